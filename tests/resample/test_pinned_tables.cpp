// The fixed tables of the resampling library (each kernel-table slot, each
// entry's dispatch row) and the supersampling row accumulators, pinned
// against the layout and arithmetic they are defined by.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference_common.h"
#include "resample/cubic_kernels.h"
#include "resample/extra/extra_kernels.h"
#include "resample/kernel_table.h"
#include "resample/linear_kernels.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample.h"

namespace
{

struct Slot
{
    const char* name;
    gResizeKernel kernel;
};

#define MZ_SLOT(name)                                                                                                  \
    {                                                                                                                  \
#name, gResizeKernelOf(&name)                                                                                  \
    }

// Every slot as the table's layout names it: nearest three-, one- and
// four-channel (the 16-bit kernel also in the signed slot), linear
// multi-channel and one-channel, the 4-tap and 6-tap weight-record kernels,
// cubic and Lanczos (unsigned 8-bit, 16-bit and float).
const Slot kSlots[kResizeKernelSlots] = {
    MZ_SLOT(gResizeNearest8C3),  MZ_SLOT(gResizeNearest16C3),  MZ_SLOT(gResizeNearest32C3),
    MZ_SLOT(gResizeNearest16C3), MZ_SLOT(gResizeNearest8C1),   MZ_SLOT(gResizeNearest16C1),
    MZ_SLOT(gResizeNearest32C1), MZ_SLOT(gResizeNearest16C1),  MZ_SLOT(gResizeNearest8C4),
    MZ_SLOT(gResizeNearest16C4), MZ_SLOT(gResizeNearest32C4),  MZ_SLOT(gResizeNearest16C4),
    MZ_SLOT(gResizeLinearU8Cn),  MZ_SLOT(gResizeLinearU16Cn),  MZ_SLOT(gResizeLinearF32Cn),
    MZ_SLOT(gResizeLinearS16Cn), MZ_SLOT(gResizeLinearU8C1),   MZ_SLOT(gResizeLinearU16C1),
    MZ_SLOT(gResizeLinearF32C1), MZ_SLOT(gResizeLinearS16C1),  MZ_SLOT(gResizeTaps4U8Cn),
    MZ_SLOT(gResizeTaps4U16Cn),  MZ_SLOT(gResizeTaps4F32Cn),   MZ_SLOT(gResizeTaps4S16Cn),
    MZ_SLOT(gResizeTaps4U8C1),   MZ_SLOT(gResizeTaps4U16C1),   MZ_SLOT(gResizeTaps4F32C1),
    MZ_SLOT(gResizeTaps4S16C1),  MZ_SLOT(gResizeTaps6U8Cn),    MZ_SLOT(gResizeTaps6U16Cn),
    MZ_SLOT(gResizeTaps6F32Cn),  MZ_SLOT(gResizeTaps6S16Cn),   MZ_SLOT(gResizeTaps6U8C1),
    MZ_SLOT(gResizeTaps6U16C1),  MZ_SLOT(gResizeTaps6F32C1),   MZ_SLOT(gResizeTaps6S16C1),
    MZ_SLOT(gResizeCubicU8Cn),   MZ_SLOT(gResizeCubicU16Cn),   MZ_SLOT(gResizeCubicF32Cn),
    MZ_SLOT(gResizeCubicU8C1),   MZ_SLOT(gResizeCubicU16C1),   MZ_SLOT(gResizeCubicF32C1),
    MZ_SLOT(gResizeLanczosU8Cn), MZ_SLOT(gResizeLanczosU16Cn), MZ_SLOT(gResizeLanczosF32Cn),
    MZ_SLOT(gResizeLanczosU8C1), MZ_SLOT(gResizeLanczosU16C1), MZ_SLOT(gResizeLanczosF32C1),
};
#undef MZ_SLOT

TEST(PinnedTables, EveryKernelSlotHoldsItsNamedKernel)
{
    for (int slot = 0; slot < kResizeKernelSlots; ++slot)
        EXPECT_TRUE(gResizeKernelTable[slot] == kSlots[slot].kernel)
            << "slot " << slot << " should hold " << kSlots[slot].name;
}

// The rows serve gResizeGray16, gResizeARGB16, gResizeARGB8 and gResizeGray8;
// the baseline class reaches the baseline bodies.
TEST(PinnedTables, DispatchRowsHoldTheBaselineBodiesInEntryOrder)
{
    const gResizeEntryBody bodies[kResizeEntryRows] = {gResizeGray16Impl, gResizeARGB16Impl, gResizeARGB8Impl,
                                                       gResizeGray8Impl};
    const char* names[kResizeEntryRows] = {"gResizeGray16Impl", "gResizeARGB16Impl", "gResizeARGB8Impl",
                                           "gResizeGray8Impl"};
    for (int row = 0; row < kResizeEntryRows; ++row)
        EXPECT_TRUE(gResizeDispatchTable[row][ProcessorClassBaseline] == bodies[row])
            << "row " << row << " should hold " << names[row];
    EXPECT_EQ(gProcessorClass.load(), ProcessorClassBaseline);
}

// ---- row accumulators -------------------------------------------------------

// Adds `rows` rows of `used` samples per pixel (pixels `stride` samples apart
// in source and accumulator) into the accumulator, one row after the other:
// integer sums wrap at 32 bits, float sums are single precision.
template <typename T, typename A>
void sumRowsReference(const T* src, int stepSamples, int width, int rows, A* acc, int used, int stride)
{
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < used; ++c)
            {
                const size_t e = static_cast<size_t>(x) * stride + c;
                acc[e] = static_cast<A>(acc[e] + static_cast<A>(src[static_cast<ptrdiff_t>(r) * stepSamples + e]));
            }
}

template <typename A> A randomAccumulator(std::mt19937& rng)
{
    if constexpr (std::is_floating_point<A>::value)
        return std::uniform_real_distribution<float>(-50.0f, 50.0f)(rng);
    else // near the top, so that the sums wrap
        return std::uniform_int_distribution<uint32_t>(0xFFFF0000u, 0xFFFFFFFFu)(rng);
}

template <typename T, typename A>
void checkRowAccumulator(const char* name, int used, void (*sum)(const T*, int, int, int, A*),
                         void (*sumC3)(const T*, int, int, int, A*, int), unsigned seed)
{
    std::mt19937 rng(seed);
    int failures = 0;
    for (int trial = 0; trial < 120; ++trial)
    {
        const int stride = used == 3 ? std::uniform_int_distribution<int>(3, 4)(rng) : used;
        // Widths and row counts of 0 or less add nothing.
        const int width = std::uniform_int_distribution<int>(-1, 40)(rng);
        const int rows = std::uniform_int_distribution<int>(-1, 6)(rng);
        const int pixels = width > 0 ? width : 1, height = rows > 0 ? rows : 1;
        pinned::Plane<T> source(pixels, height, stride, std::uniform_int_distribution<int>(0, 3)(rng), trial % 3 == 0);
        pinned::fill(source.data, rng);
        // Entries past the width (and the fourth of a three-sample pixel) must stay.
        std::vector<A> acc(static_cast<size_t>(pixels + 2) * stride);
        for (A& a : acc)
            a = randomAccumulator<A>(rng);
        std::vector<A> expected = acc;
        sumRowsReference(source.top(), source.step(), width, rows, expected.data(), used, stride);
        if (used == 3)
            sumC3(source.top(), source.stepBytes(), width, rows, acc.data(), stride);
        else
            sum(source.top(), source.stepBytes(), width, rows, acc.data());
        const std::string difference = pinned::firstDifference(acc, expected);
        if (!difference.empty() && ++failures <= 3)
            ADD_FAILURE() << name << " trial " << trial << ": width " << width << " rows " << rows << " stride "
                          << stride << ": " << difference;
    }
}

TEST(PinnedRowAccumulators, AddWholeRowsSampleBySample)
{
    checkRowAccumulator<uint8_t, uint32_t>("gSumRowsU8C1", 1, gSumRowsU8C1, nullptr, 1u);
    checkRowAccumulator<uint8_t, uint32_t>("gSumRowsU8C4", 4, gSumRowsU8C4, nullptr, 2u);
    checkRowAccumulator<uint8_t, uint32_t>("gSumRowsU8C3", 3, nullptr, gSumRowsU8C3, 3u);
    checkRowAccumulator<uint16_t, uint32_t>("gSumRowsU16C1", 1, gSumRowsU16C1, nullptr, 4u);
    checkRowAccumulator<uint16_t, uint32_t>("gSumRowsU16C4", 4, gSumRowsU16C4, nullptr, 5u);
    checkRowAccumulator<uint16_t, uint32_t>("gSumRowsU16C3", 3, nullptr, gSumRowsU16C3, 6u);
    checkRowAccumulator<float, float>("gSumRowsF32C1", 1, gSumRowsF32C1, nullptr, 7u);
    checkRowAccumulator<float, float>("gSumRowsF32C4", 4, gSumRowsF32C4, nullptr, 8u);
    checkRowAccumulator<float, float>("gSumRowsF32C3", 3, nullptr, gSumRowsF32C3, 9u);
}

} // namespace
