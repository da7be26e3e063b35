// The processor classes' bilinear kernels: the class tables' slots 12 to 19
// hold them, each equals the baseline kernel bit for bit on the arguments a
// driver builds (padded steps, a base offset, bottom-up sources, every
// layout), and whole bilinear requests through every class's driver equal the
// baseline's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "class_harness.h"
#include "class_test_support.h"
#include "linear_buffers.h"
#include "resample/cpu/linear_names.h"

using namespace class_test;

namespace
{

// Tests the bilinear kernels on three levels: that each class table holds the right function
// pointers, that a kernel called directly writes the baseline's bytes, and that whole requests
// give the baseline's planes. For the direct calls, positions and weightOf build the offsets and
// weights, and checkKernels passes them first to the baseline, whose output it keeps, and then to
// each runnable class. The slot test walks the table and the kernel list together, so both must
// keep the same order. Direct calls compare whole buffers, padding included, which also catches
// writes outside the image.
TEST(ClassLinearKernels, EveryClassTableHoldsItsOwnBilinearKernels)
{
    const gResizeKernel* const tables[] = {gResizeKernelTable_SSE3, gResizeKernelTable_SSSE3, gResizeKernelTable_SSE41};
    // Starts at the first slot for several channels and moves up by one per list entry; the
    // one-channel kernels must follow directly.
    int slot = kSlotLinearCn;
#define MZ_TEST_SLOT(name, T, oneChannel)                                                                              \
    EXPECT_EQ(tables[0][slot], gResizeKernelOf(&name##_SSE3)) << #name;                                                \
    EXPECT_EQ(tables[1][slot], gResizeKernelOf(&name##_SSSE3)) << #name;                                               \
    EXPECT_EQ(tables[2][slot], gResizeKernelOf(&name##_SSE41)) << #name;                                               \
    ++slot;
    MZ_LINEAR_KERNELS(MZ_TEST_SLOT)
#undef MZ_TEST_SLOT
    EXPECT_EQ(slot, kSlotLinearC1 + 4);
}

// ---- kernels called as a driver calls them -------------------------------------

struct KernelCase
{
    const char* name;
    int srcWidth, srcHeight, dstWidth, dstHeight;
    int srcPad, dstPad; // samples past each row
    // When set, the kernel gets the last stored row as its first and a negative source step.
    bool bottomUp;
};

const KernelCase kKernelCases[] = {
    {"2 x 2 enlarged", 2, 2, 7, 5, 0, 0, false},
    {"odd width, padded steps", 7, 5, 12, 9, 3, 1, false},
    {"reduction skipping rows", 33, 17, 9, 4, 0, 2, false},
    {"bottom-up source", 13, 9, 20, 14, 1, 0, true},
    {"bottom-up reduction", 21, 19, 6, 5, 0, 0, true},
    {"one destination row", 9, 6, 11, 1, 2, 0, false},
    {"all rows on one pair", 5, 2, 4, 8, 0, 0, false},
    {"wide, every block size", 40, 3, 127, 3, 0, 3, false},
};

// The driver's positions: a base index below the last and the share of the
// next one in Q14 or as a float; the last position takes the pair before the
// edge with the full weight.
struct Position
{
    int base;
    double fraction;
};
// Needs at least two source samples, or the edge case would give a base of -1. For 2 samples
// enlarged to 7, output 3 lies at 3.5 x 2 / 7 - 0.5 = 0.5, so base 0 and share 0.5; output 6 lies
// at 1.36, is clamped to 1 and becomes base 0 with share 1.
std::vector<Position> positions(int srcSize, int dstSize)
{
    std::vector<Position> out;
    for (int i = 0; i < dstSize; ++i)
    {
        double p = (i + 0.5) * srcSize / dstSize - 0.5;
        p = std::fmin(std::fmax(p, 0.0), srcSize - 1.0);
        // The small addition keeps a position that should be whole, but came out a hair low, from
        // falling to the sample before. The share can then be a tiny negative number, which
        // weightOf turns into 0 for integer weights.
        const int j = static_cast<int>(p + 0.0000001);
        // Kernels read base and base + 1, so the last sample can't be a base itself.
        if (j >= srcSize - 1)
            out.push_back({srcSize - 2, 1.0});
        else
            out.push_back({j, p - j});
    }
    return out;
}

template <typename W> W weightOf(double fraction)
{
    if (std::is_same<W, float>::value)
        return static_cast<W>(fraction);
    // Q14 means that 16384 stands for 1, so a share of 0.5 becomes 8192. The value is truncated,
    // and the small addition keeps products just below a whole number from losing one.
    return static_cast<W>(static_cast<int>(fraction * 16384.0 + 0.0000001));
}

template <typename T> T sourceSample(std::mt19937& rng)
{
    if (std::is_same<T, float>::value)
    {
        // About one float in seven is a denormal or a negative zero, values on which kernels can
        // differ in bits if one flushes denormals or adds in another order.
        const uint32_t r = rng();
        if (r % 7 == 0)
            return static_cast<T>((r >> 8) % 2 ? 1.0e-40f : -0.0f);
        return static_cast<T>(std::uniform_real_distribution<float>(-1.0f, 2.0f)(rng));
    }
    return static_cast<T>(rng());
}

template <typename T> void checkKernels(const std::vector<int>& classes, int samplesPerPixel, int channels)
{
    typedef typename gLinearTraits<T>::Weight W;
    typedef typename gLinearTraits<T>::Buffer B;
    const bool oneChannel = samplesPerPixel == 1;
    // Each group of slots is ordered by sample type, so the type's number is added to the start of
    // its group.
    const int slot = (oneChannel ? kSlotLinearC1 : kSlotLinearCn) + resample_test::sampleTypeOf<T>();
    std::mt19937 rng(3);
    for (const KernelCase& k : kKernelCases)
    {
        SCOPED_TRACE(testing::Message() << k.name << ", " << samplesPerPixel << " samples, " << channels
                                        << " channels");
        const int rowSamples = k.srcWidth * samplesPerPixel + k.srcPad;
        // A base offset of one sample in front of the first row.
        ExactBuffer<T> source(1 + static_cast<size_t>(rowSamples) * k.srcHeight);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = sourceSample<T>(rng);
        // With 13 x 9 one-channel samples and one of padding, a stored row has 14. Bottom-up, src
        // is at 1 + 14 x 8 = 113 and the step is -14, so row 8 ends up at sample 1.
        const T* src = source.data() + 1 + (k.bottomUp ? static_cast<size_t>(rowSamples) * (k.srcHeight - 1) : 0);
        const int srcStep = k.bottomUp ? -rowSamples : rowSamples;

        const std::vector<Position> rows = positions(k.srcHeight, k.dstHeight);
        const std::vector<Position> cols = positions(k.srcWidth, k.dstWidth);
        ExactBuffer<int32_t> rowOffsets(k.dstHeight), colOffsets(k.dstWidth);
        // Integer kernels read a pair of weights per column, float kernels one, so the column
        // buffer is twice as long for integers.
        ExactBuffer<W> rowWeights(k.dstHeight), colWeights(std::is_same<T, float>::value ? k.dstWidth : 2 * k.dstWidth);
        for (int i = 0; i < k.dstHeight; ++i)
        {
            // Uses the signed step, so the offsets of a bottom-up source are zero or negative,
            // counted from src.
            rowOffsets[i] = rows[i].base * srcStep;
            rowWeights[i] = weightOf<W>(rows[i].fraction);
        }
        for (int i = 0; i < k.dstWidth; ++i)
        {
            colOffsets[i] = cols[i].base * samplesPerPixel;
            const W w = weightOf<W>(cols[i].fraction);
            if (std::is_same<T, float>::value)
                colWeights[i] = w;
            else
            {
                // The pair adds up to exactly 16384, so a flat area keeps its value. Rows store
                // just the share of the next row.
                colWeights[2 * i] = static_cast<W>(16384 - w);
                colWeights[2 * i + 1] = w;
            }
        }
        const int dstStep = k.dstWidth * samplesPerPixel + k.dstPad;
        const size_t dstSamples = static_cast<size_t>(dstStep) * k.dstHeight;
        std::vector<uint8_t> want;
        // Class 0 is the baseline and has to come first, because its output fills want for the
        // classes after it.
        for (int c = 0; c < kClasses; ++c)
        {
            if (c != 0 && std::find(classes.begin(), classes.end(), c) == classes.end())
                continue;
            ExactBuffer<T> dst(dstSamples);
            // Padding after the rows keeps this fill and is compared too, so a write past the
            // row's end shows as a difference.
            std::memset(dst.data(), kUnwritten, dstSamples * sizeof(T));
            const size_t bufferSize = static_cast<size_t>(k.dstWidth + 4) * (oneChannel ? 1 : channels);
            ExactBuffer<B> rowA(bufferSize), rowB(bufferSize);
            // One-channel kernels get 0 for both layout arguments; the others get the samples per
            // pixel and the number of channels to filter.
            gResizeKernelAs<gLinearKernel<T>>(kernelTableOf(c), slot)(
                src, dst.data(), srcStep, dstStep, k.dstWidth, k.dstHeight, rowOffsets.data(), colOffsets.data(),
                rowWeights.data(), colWeights.data(), rowA.data(), rowB.data(), oneChannel ? 0 : samplesPerPixel,
                oneChannel ? 0 : channels);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dst.data());
            if (c == 0)
            {
                want.assign(bytes, bytes + dstSamples * sizeof(T));
                continue;
            }
            for (size_t i = 0; i < dstSamples * sizeof(T); ++i)
                ASSERT_EQ(bytes[i], want[i]) << className(c) << " byte " << i << " (sample " << i / sizeof(T) << ")";
        }
    }
}

template <typename T> void checkAllLayouts(const std::vector<int>& classes)
{
    checkKernels<T>(classes, 1, 1);
    checkKernels<T>(classes, 3, 3);
    // Four samples with three filtered: the fourth sample of the destination has to match the
    // baseline's bytes as well.
    checkKernels<T>(classes, 4, 3);
    checkKernels<T>(classes, 4, 4);
}

TEST(ClassLinearKernels, EveryKernelEqualsTheBaselineKernelBitForBit)
{
    const std::vector<int> classes = runnableClasses();
    checkAllLayouts<uint8_t>(classes);
    checkAllLayouts<uint16_t>(classes);
    checkAllLayouts<float>(classes);
    checkAllLayouts<int16_t>(classes);
}

// ---- whole requests through the drivers -------------------------------------------

TEST(ClassLinearKernels, BilinearRequestsThroughEveryDriverEqualTheBaseline)
{
    const std::vector<int> classes = runnableClasses();
    std::vector<Row> rows;
    const gSampleType types[] = {SampleU8, SampleU16, SampleF32, SampleS16};
    struct Layout
    {
        int samplesPerPixel, channels, planar;
    };
    // The last two are planar: one sample per pixel, with a separate plane for each of three or
    // four channels.
    const Layout layouts[] = {{1, 1, 0}, {3, 3, 0}, {4, 3, 0}, {4, 4, 0}, {1, 3, 1}, {1, 4, 1}};
    for (gSampleType type : types)
        for (const Layout& l : layouts)
        {
            const auto request = [&](const char* name, int width, int height, gResizeRect rect, gResizeSize size,
                                     double factor) {
                return Row{name,       Interpolate, ResizeLinear, type,    l.samplesPerPixel,
                           l.channels, l.planar,    width,        height,  rect,
                           size,       factor,      factor,       ResizeOk};
            };
            rows.push_back(request("enlargement", 11, 7, {0, 0, 11, 7}, {25, 16}, 2.3));
            // The region starts away from the origin, so its offset must reach the kernel; 15 x
            // 0.45 = 6.75 and 11 x 0.45 = 4.95 fit the 6 x 4 destination when rounded down.
            rows.push_back(request("reduction of a region", 19, 14, {3, 2, 15, 11}, {6, 4}, 0.45));
        }
    const auto entry = [](const char* name, Target target, gSampleType type, int samplesPerPixel) {
        return Row{name,         target,   ResizeLinear, type, samplesPerPixel, samplesPerPixel, 0, 9, 8,
                   {0, 0, 9, 8}, {19, 17}, 2.1,          2.1,  ResizeOk};
    };
    rows.push_back(entry("ARGB8 entry", EntryARGB8, SampleU8, 4));
    rows.push_back(entry("Gray16 entry", EntryGray16, SampleU16, 1));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.name << ", type " << row.type << ", " << row.samplesPerPixel << "/"
                                        << row.channels << (row.planar ? " planar" : ""));
        const Outcome baseline = run(row, ProcessorClassBaseline);
        // Stops the test if the baseline fails, since its planes are the reference for each class
        // below.
        ASSERT_EQ(baseline.status, ResizeOk);
        for (int c : classes)
        {
            const Outcome got = run(row, c);
            EXPECT_EQ(got.status, ResizeOk) << className(c);
            // Each plane is compared separately; -1 from firstDifference means that none was
            // found.
            for (size_t p = 0; p < got.planes.size(); ++p)
                EXPECT_EQ(firstDifference(got.planes[p], baseline.planes[p], layoutOf(row).type, false), -1)
                    << className(c) << " plane " << p;
        }
    }
}

} // namespace
