// Supersampling pinned bit for bit against the plain reference, over random
// sizes, rectangles, factors, sample types and layouts, through the driver and
// through the entry points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "reference_common.h"
#include "reference_supersample.h"
#include "resample/resize.h"
#include "resample/supersample.h"

namespace
{

using pinned::kLayouts;
using pinned::Layout;
using pinned::Plane;

// Reduction factors of every kind the driver meets: whole ratios (mode 0),
// ratios of pixel counts, arbitrary values, long footprints (eight columns and
// more, where the one-channel runs split), and inverses a hair above a whole
// number on either side of the 1e-7 mode threshold.
double randomFactor(std::mt19937& rng, int extent)
{
    std::uniform_int_distribution<int> pick(0, 9);
    switch (pick(rng))
    {
    case 0:
    case 1:
        return 1.0 / std::uniform_int_distribution<int>(1, 12)(rng);
    case 2:
    case 3: {
        const int target = std::uniform_int_distribution<int>(1, extent)(rng);
        return static_cast<double>(target) / extent;
    }
    case 4:
        return std::uniform_real_distribution<double>(0.05, 1.0)(rng);
    case 5:
    case 6:
        return std::uniform_real_distribution<double>(1.0 / 20.0, 1.0 / 8.0)(rng);
    case 7: {
        const double fractions[] = {0.5, 0.25, 0.75, 1.0 / 3.0, 0.3, 0.9};
        return 1.0 / (std::uniform_int_distribution<int>(1, 10)(rng) +
                      fractions[std::uniform_int_distribution<int>(0, 5)(rng)]);
    }
    case 8:
        return 1.0 / (std::uniform_int_distribution<int>(1, 10)(rng) + 5e-8);
    default:
        return 1.0 / (std::uniform_int_distribution<int>(1, 10)(rng) + 5e-7);
    }
}

typedef pinned::RandomCall Case;

Case randomCase(std::mt19937& rng, int maxWidth, int maxHeight)
{
    return pinned::randomCall(rng, 1, maxWidth, 1, maxHeight, randomFactor);
}

enum Outcome
{
    Empty,    // the rectangle covers less than half a destination pixel
    Open,     // the formulas leave this case to the implementer
    Compared, // every destination byte compared
};

// Runs the driver on one case and compares every destination byte with the
// reference.
template <typename T>
Outcome checkDriverCase(const Case& c, const Layout& layout, std::mt19937& rng, int index, int* failures)
{
    pinned::SuperGeometry g;
    if (!pinned::superGeometry(c.srcWidth, c.srcHeight, c.rect, c.dstSize, c.xFactor, c.yFactor, g))
        return Empty;
    const int used = layout.planar ? 1 : layout.channels;
    pinned::DriverBuffers<T> buffers(layout, {c.srcWidth, c.srcHeight}, c.dstSize, c.padding, c.bottomUp, rng);
    for (int p = 0; p < layout.planes(); ++p)
        if (!pinned::superSampleReference(buffers.origin(p, c.rect), buffers.sources[p].step(), g, used,
                                          layout.pixelSamples(), buffers.expected[p].top(), buffers.expected[p].step()))
            return Open;
    const gResizeStatus status =
        gResizeSuperSample(buffers.source(), {c.srcWidth, c.srcHeight}, buffers.sources[0].stepBytes(), &c.rect,
                           buffers.target(), buffers.targets[0].stepBytes(), c.dstSize, c.xFactor, c.yFactor,
                           layout.samplesPerPixel, layout.channels, pinned::sampleTypeOf<T>(), layout.planar ? 1 : 0);
    EXPECT_EQ(status, ResizeOk) << "case " << index;
    const std::string difference = buffers.difference();
    if (!difference.empty() && ++*failures <= 5)
        ADD_FAILURE() << layout.name << " case " << index << ": source " << c.srcWidth << "x" << c.srcHeight << " rect "
                      << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height << " factors "
                      << c.xFactor << ", " << c.yFactor << " mode " << g.mode << ": " << difference;
    return Compared;
}

template <typename T> void checkDriver(unsigned seed, int cases, int maxWidth, int maxHeight)
{
    for (const Layout& layout : kLayouts)
    {
        std::mt19937 rng(seed);
        int failures = 0, outcomes[3] = {};
        for (int i = 0; i < cases; ++i)
            ++outcomes[checkDriverCase<T>(randomCase(rng, maxWidth, maxHeight), layout, rng, i, &failures)];
        EXPECT_EQ(failures, 0) << layout.name;
        // Cases the reference leaves open are rare; the others are compared.
        EXPECT_GT(outcomes[Compared], 10 * outcomes[Open]) << layout.name;
    }
}

TEST(PinnedSuperSample, EightBitMatchesTheReferenceInEveryLayout)
{
    checkDriver<uint8_t>(101u, 150, 160, 40);
}

TEST(PinnedSuperSample, SixteenBitMatchesTheReferenceInEveryLayout)
{
    checkDriver<uint16_t>(202u, 150, 160, 40);
}

TEST(PinnedSuperSample, FloatMatchesTheReferenceInEveryLayout)
{
    checkDriver<float>(303u, 200, 200, 40);
}

// Footprints too large for exact 32-bit sums of 16-bit samples are summed in
// single precision, long one-channel runs in the split order.
TEST(PinnedSuperSample, LargeWholeFootprintsOfSixteenBitSamplesMatchTheReference)
{
    std::mt19937 rng(404u);
    int failures = 0;
    for (int i = 0; i < 6; ++i)
    {
        Case c{};
        c.srcWidth = 300 + i * 7;
        c.srcHeight = 300;
        c.rect = {i, 0, c.srcWidth - i, 300};
        c.xFactor = 1.0 / (260 + i);
        c.yFactor = 1.0 / 260;
        c.dstSize = {1, 1};
        c.padding = i % 3;
        for (const Layout& layout : {kLayouts[0], kLayouts[1]})
            EXPECT_EQ(checkDriverCase<uint16_t>(c, layout, rng, i, &failures), Compared);
    }
    EXPECT_EQ(failures, 0);
}

// The entry points hand reductions to the driver unchanged; their results are
// the reference's too.
template <typename T, int kSamples>
void checkEntry(gResizeStatus (*entry)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize,
                                       double, double, gResizeInterpolation),
                unsigned seed)
{
    std::mt19937 rng(seed);
    int failures = 0, compared = 0, open = 0;
    const int cases = 120;
    for (int i = 0; i < cases; ++i)
    {
        const Case c = randomCase(rng, 120, 40);
        pinned::SuperGeometry g;
        if (!pinned::superGeometry(c.srcWidth, c.srcHeight, c.rect, c.dstSize, c.xFactor, c.yFactor, g))
            continue;
        Plane<T> source(c.srcWidth, c.srcHeight, kSamples, c.padding, c.bottomUp);
        pinned::fill(source.data, rng);
        Plane<T> target(c.dstSize.width, c.dstSize.height, kSamples, 2, false);
        pinned::fill(target.data, rng);
        Plane<T> expected = target;
        const T* origin = source.top() + static_cast<ptrdiff_t>(c.rect.y) * source.step() + c.rect.x * kSamples;
        if (!pinned::superSampleReference(origin, source.step(), g, kSamples, kSamples, expected.top(),
                                          expected.step()))
        {
            ++open;
            continue;
        }
        ++compared;
        const gResizeRect rect = c.rect;
        ASSERT_EQ(entry(source.top(), {c.srcWidth, c.srcHeight}, source.stepBytes(), &rect, target.top(),
                        target.stepBytes(), c.dstSize, c.xFactor, c.yFactor, ResizeSuper),
                  ResizeOk);
        const std::string difference = pinned::firstDifference(target.data, expected.data);
        if (!difference.empty() && ++failures <= 3)
            ADD_FAILURE() << "case " << i << " factors " << c.xFactor << ", " << c.yFactor << ": " << difference;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, 10 * open);
}

TEST(PinnedSuperSample, EntryPointsMatchTheReference)
{
    checkEntry<uint8_t, 1>(gResizeGray8, 11u);
    checkEntry<uint16_t, 1>(gResizeGray16, 12u);
    checkEntry<uint8_t, 4>(gResizeARGB8, 13u);
    checkEntry<uint16_t, 4>(gResizeARGB16, 14u);
}

} // namespace
