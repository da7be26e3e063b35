// The dispatch table, the class kernel tables and supersampling sets, and the
// selection of a class.

#include <gtest/gtest.h>

#include <cstring>

#include "class_test_support.h"
#include "resample/cubic_kernels.h"
#include "resample/extra/extra_kernels.h"
#include "resample/linear_kernels.h"
#include "resample/resize.h"

using namespace class_test;

namespace
{

// Checks the tables of function pointers by address and then the selection of a class by its
// effect on shared state. The first three tests only read the tables, so they pass or fail the
// same way whatever class is selected. The last two change gProcessorClass, which outlives a test,
// and put the baseline back before they end. The final test also needs the baseline selected when
// it starts, because its first call produces the reference picture.
TEST(ClassTables, DispatchRowsHoldEachLayoutsBodiesInClassOrder)
{
    // The column index is the class number itself, 0 to 3. All sixteen bodies share one type, so a
    // swapped row or column in the table would compile and only this comparison shows it.
    const gResizeEntryBody expected[kResizeEntryRows][kResizeProcessorClasses] = {
        {gResizeGray16Impl, gResizeGray16Impl_SSE3, gResizeGray16Impl_SSSE3, gResizeGray16Impl_SSE41},
        {gResizeARGB16Impl, gResizeARGB16Impl_SSE3, gResizeARGB16Impl_SSSE3, gResizeARGB16Impl_SSE41},
        {gResizeARGB8Impl, gResizeARGB8Impl_SSE3, gResizeARGB8Impl_SSSE3, gResizeARGB8Impl_SSE41},
        {gResizeGray8Impl, gResizeGray8Impl_SSE3, gResizeGray8Impl_SSSE3, gResizeGray8Impl_SSE41}};
    for (int row = 0; row < kResizeEntryRows; ++row)
        for (int c = 0; c < kResizeProcessorClasses; ++c)
            EXPECT_EQ(gResizeDispatchTable[row][c], expected[row][c]) << "row " << row << " class " << c;
}

TEST(ClassTables, NearestSlotsFollowTheClassRule)
{
    // The slots run in three groups of four: three, one and four channels, each with 8, 16, 32 and
    // again 16 bits. The 16-bit kernel therefore fills two slots of its group, so slot 3 repeats
    // slot 1.
    const gNearestKernel* const baseline[12] = {gResizeNearest8C3,  gResizeNearest16C3, gResizeNearest32C3,
                                                gResizeNearest16C3, gResizeNearest8C1,  gResizeNearest16C1,
                                                gResizeNearest32C1, gResizeNearest16C1, gResizeNearest8C4,
                                                gResizeNearest16C4, gResizeNearest32C4, gResizeNearest16C4};
    const gNearestKernel* const shared[12] = {
        gResizeNearest8C3_SSSE3, gResizeNearest16C3_SSSE3, gResizeNearest32C3_SSSE3, gResizeNearest16C3_SSSE3,
        gResizeNearest8C1_SSSE3, gResizeNearest16C1_SSSE3, gResizeNearest32C1_SSSE3, gResizeNearest16C1_SSSE3,
        gResizeNearest8C4_SSSE3, gResizeNearest16C4_SSSE3, gResizeNearest32C4_SSSE3, gResizeNearest16C4_SSSE3};
    for (int slot = 0; slot < 12; ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(gResizeKernelTable_SSE3[slot], gResizeKernelOf(baseline[slot]));
        EXPECT_EQ(gResizeKernelTable_SSSE3[slot], gResizeKernelOf(shared[slot]));
        EXPECT_EQ(gResizeKernelTable_SSE41[slot], gResizeKernelOf(shared[slot]));
        // If both names led to one function, the three checks above would pass without telling the
        // class 1 table from the others.
        EXPECT_NE(shared[slot], baseline[slot]);
    }
}

// Every slot from 12 on, and every supersampling kernel, is a class's own:
// none is empty and none is the baseline's; class 3 has no float 4-tap
// kernels of its own and holds class 2's.
TEST(ClassTables, EverySlotBeyondTheNearestHoldsAClassKernel)
{
    for (int c = 1; c < kClasses; ++c)
    {
        SCOPED_TRACE(className(c));
        const gResizeKernel* table = kernelTableOf(c);
        for (int slot = 0; slot < kResizeKernelSlots; ++slot)
        {
            EXPECT_NE(table[slot], nullptr) << slot;
            // Below this slot class 1 shares the baseline's nearest kernels, so only the null
            // check can hold there for every class.
            if (slot >= kSlotLinearCn)
            {
                EXPECT_NE(table[slot], gResizeKernelTable[slot]) << slot;
            }
        }
    }
    // The loop above would also accept separate class 3 kernels here, so the sharing needs its own
    // check.
    EXPECT_EQ(gResizeKernelTable_SSE41[22], gResizeKernelTable_SSSE3[22]);
    EXPECT_EQ(gResizeKernelTable_SSE41[26], gResizeKernelTable_SSSE3[26]);

    const gSuperSampleKernelSet* sets[] = {&gSuperSampleKernels_SSE3, &gSuperSampleKernels_SSSE3,
                                           &gSuperSampleKernels_SSE41};
    for (const gSuperSampleKernelSet* set : sets)
    {
        // Each sample type and each channel layout is compared with the baseline once; the three
        // null checks then take a second layout of each type.
        EXPECT_NE(set->u8.c1, gSuperSampleU8C1);
        EXPECT_NE(set->u16.c4, gSuperSampleU16C4);
        EXPECT_NE(set->f32.c3, gSuperSampleF32C3);
        EXPECT_NE(set->u8.c3, nullptr);
        EXPECT_NE(set->u16.c1, nullptr);
        EXPECT_NE(set->f32.c4, nullptr);
    }
}

TEST(ProcessorClass, CodesSelectTheirClassAndUnknownCodesChangeNothing)
{
    struct Case
    {
        int code;
        gResizeStatus status;
        int processorClass; // after the call, starting from class 1
    };
    // Codes do not rise with the class: 35 selects class 3 but 36 selects class 2, so a range
    // comparison cannot replace the mapping. A rejected code returns 21 and leaves the class as it
    // was.
    const Case cases[] = {{-1, ResizeOk, 0}, {0, ResizeOk, 0},  {96, ResizeOk, 0}, {32, ResizeOk, 1}, {33, ResizeOk, 2},
                          {34, ResizeOk, 2}, {36, ResizeOk, 2}, {67, ResizeOk, 2}, {35, ResizeOk, 3}, {37, ResizeOk, 3},
                          {68, ResizeOk, 3}, {69, ResizeOk, 3}, {64, 21, 1},       {65, 21, 1},       {66, 21, 1},
                          {38, 21, 1},       {-2, 21, 1}};
    for (const Case& c : cases)
    {
        // Starting from class 1 separates a rejected code, which must leave 1, from one that
        // selects the baseline, which must give 0.
        ASSERT_EQ(gSetProcessorClass(32), ResizeOk);
        EXPECT_EQ(gSetProcessorClass(c.code), c.status) << c.code;
        EXPECT_EQ(gProcessorClass.load(), c.processorClass) << c.code;
    }
    // The last case leaves class 1 selected, which later tests in the same process would inherit.
    gSetProcessorClass(0);
}

// A class number outside the table, stored by hand, runs the baseline body
// instead of jumping through a pointer past the dispatch row.
TEST(ProcessorClass, AClassOutsideTheTableRunsTheBaseline)
{
    const uint8_t src[16 * 16] = {10, 20, 30, 40};
    uint8_t expected[8 * 8] = {}, got[8 * 8] = {};
    const gResizeRect rect{0, 0, 16, 16};
    ASSERT_EQ(gResizeGray8(src, {16, 16}, 16, &rect, expected, 8, {8, 8}, 0.5, 0.5, ResizeCubic), ResizeOk);
    // 4 is the first index past the row, -1 catches a check of the upper bound alone, and 1000
    // lies far outside.
    for (int outside : {4, -1, 1000})
    {
        gProcessorClass.store(outside);
        EXPECT_EQ(gResizeGray8(src, {16, 16}, 16, &rect, got, 8, {8, 8}, 0.5, 0.5, ResizeCubic), ResizeOk);
        // The call above is checked without ending the test, so this line runs even when the
        // status is wrong and the bad class number does not leak.
        gProcessorClass.store(ProcessorClassBaseline);
        EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0) << outside;
    }
}

} // namespace
