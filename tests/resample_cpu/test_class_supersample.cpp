// The supersampling kernel sets of every class: one allocation per call, and
// a destination width of 0 gathers rows but stores nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "class_test_support.h"
#include "resample/resample_test_support.h"

using namespace class_test;
using resample_test::AllocatorScope;

namespace
{

// The class number is the index, so the order of the array must follow the numbering, baseline
// first.
const gSuperSampleKernelSet* setOf(int processorClass)
{
    static const gSuperSampleKernelSet* const sets[kClasses] = {&gSuperSampleKernels, &gSuperSampleKernels_SSE3,
                                                                &gSuperSampleKernels_SSSE3, &gSuperSampleKernels_SSE41};
    return sets[processorClass];
}

// Runs the three kernels of one sample type on a 12 x 6 source reduced by
// the factors of `mode`, into a destination of the given width; answers the
// statuses and whether anything was written.
template <typename T>
void runTriple(const gSuperSampleTriple<T>& kernels, int mode, int dstWidth, int& allocations, bool& wrote,
               std::vector<gResizeStatus>& statuses)
{
    // Bit 1 of mode picks a fractional horizontal factor and bit 0 a fractional vertical one. At
    // the largest factors 4 output columns need 4 * 2.5 = 10 of the 12 source columns, and 3 rows
    // need 3 * 2 = 6 of 6.
    const double sx = (mode & 2) ? 2.5 : 2.0, sy = (mode & 1) ? 1.5 : 2.0;
    // A constant source averages to 9, which differs from the 3 in the destination, so any stored
    // result can be seen.
    std::vector<T> src(12 * 6 * 4, T(9));
    std::vector<T> dst(8 * 4 * 4, T(3));
    const int srcStep = 12 * 4 * int(sizeof(T)), dstStep = 8 * 4 * int(sizeof(T));
    for (int layout = 0; layout < 3; ++layout)
    {
        // A new scope for each kernel starts the count afresh, so one allocation is expected per
        // call and none may remain live after it.
        AllocatorScope scope;
        const gResizeStatus status = layout == 0 ? kernels.c1(src.data(), dst.data(), srcStep, dstStep, 12, dstWidth, 3,
                                                              sx, sy, 1.0 / (sx * sy), mode, 6)
                                     : layout == 1 ? kernels.c4(src.data(), dst.data(), srcStep, dstStep, 12, dstWidth,
                                                                3, sx, sy, 1.0 / (sx * sy), mode, 6)
                                                   : kernels.c3(src.data(), dst.data(), srcStep, dstStep, 12, dstWidth,
                                                                3, sx, sy, 1.0 / (sx * sy), 4, mode, 6);
        statuses.push_back(status);
        allocations = scope.allocations();
        EXPECT_EQ(allocations, 1) << "layout " << layout;
        EXPECT_EQ(scope.live(), 0) << "layout " << layout;
    }
    // The flag is only ever set, never cleared, so it gathers over the calls that share it.
    for (T v : dst)
        wrote = wrote || v != T(3);
}

// At width 0 all nine kernels of a set must leave the destination alone, yet still return ResizeOk
// and allocate once. At width 4 a single write among them is enough for the last check.
TEST(ClassSuperSample, OneAllocationPerCallAndAnEmptyWidthWritesNothing)
{
    std::vector<int> classes = runnableClasses();
    // The baseline is added by hand because this test has no reference run; it must meet the same
    // conditions as the classes.
    classes.insert(classes.begin(), ProcessorClassBaseline);
    for (int c : classes)
    {
        SCOPED_TRACE(className(c));
        const gSuperSampleKernelSet& set = *setOf(c);
        for (int mode = 0; mode < 4; ++mode)
        {
            SCOPED_TRACE(mode);
            for (int dstWidth : {0, 4})
            {
                int allocations = 0;
                bool wrote = false;
                std::vector<gResizeStatus> statuses;
                runTriple(set.u8, mode, dstWidth, allocations, wrote, statuses);
                runTriple(set.u16, mode, dstWidth, allocations, wrote, statuses);
                runTriple(set.f32, mode, dstWidth, allocations, wrote, statuses);
                for (gResizeStatus status : statuses)
                    EXPECT_EQ(status, ResizeOk) << "width " << dstWidth;
                EXPECT_EQ(wrote, dstWidth > 0);
            }
        }
    }
}

} // namespace
