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

using pinned::Plane;

struct Layout
{
    const char* name;
    int samplesPerPixel, channels;
    bool planar;
};

const Layout kLayouts[] = {
    {"one channel", 1, 1, false},   {"four channels", 4, 4, false}, {"three of three", 3, 3, false},
    {"three of four", 4, 3, false}, {"planar three", 1, 3, true},   {"planar four", 1, 4, true},
};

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

struct Case
{
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    int padding;
    bool bottomUp;
};

Case randomCase(std::mt19937& rng, int maxWidth, int maxHeight)
{
    Case c;
    c.srcWidth = std::uniform_int_distribution<int>(1, maxWidth)(rng);
    c.srcHeight = std::uniform_int_distribution<int>(1, maxHeight)(rng);
    c.rect.x = std::uniform_int_distribution<int>(0, c.srcWidth - 1)(rng);
    c.rect.y = std::uniform_int_distribution<int>(0, c.srcHeight - 1)(rng);
    // Now and then a rectangle reaching past the source, which is clipped.
    c.rect.width = std::uniform_int_distribution<int>(1, c.srcWidth - c.rect.x + 2)(rng);
    c.rect.height = std::uniform_int_distribution<int>(1, c.srcHeight - c.rect.y + 2)(rng);
    const int rw = std::min(c.rect.width, c.srcWidth - c.rect.x);
    const int rh = std::min(c.rect.height, c.srcHeight - c.rect.y);
    c.xFactor = randomFactor(rng, rw);
    c.yFactor = randomFactor(rng, rh);
    // Sometimes a destination smaller than the rectangle allows.
    const int coveredWidth = std::max(1, static_cast<int>(rw * c.xFactor + 1e-7));
    const int coveredHeight = std::max(1, static_cast<int>(rh * c.yFactor + 1e-7));
    c.dstSize.width = std::uniform_int_distribution<int>(1, coveredWidth + 2)(rng);
    c.dstSize.height = std::uniform_int_distribution<int>(1, coveredHeight + 2)(rng);
    c.padding = std::uniform_int_distribution<int>(0, 5)(rng);
    c.bottomUp = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    return c;
}

template <typename T> constexpr gSampleType sampleTypeOf()
{
    return std::is_same<T, uint8_t>::value ? SampleU8 : std::is_same<T, uint16_t>::value ? SampleU16 : SampleF32;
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
    const int planes = layout.planar ? (layout.channels == 4 ? 4 : 3) : 1;
    const int spp = layout.planar ? 1 : layout.samplesPerPixel;
    const int used = layout.planar ? 1 : layout.channels;
    std::vector<Plane<T>> sources, targets;
    for (int p = 0; p < planes; ++p)
    {
        sources.emplace_back(c.srcWidth, c.srcHeight, spp, c.padding, c.bottomUp);
        pinned::fill(sources.back().data, rng);
        targets.emplace_back(c.dstSize.width, c.dstSize.height, spp, 3, false);
        pinned::fill(targets.back().data, rng);
    }
    std::vector<Plane<T>> expected = targets;
    for (int p = 0; p < planes; ++p)
    {
        const T* origin = sources[p].top() + static_cast<ptrdiff_t>(c.rect.y) * sources[p].step() +
                          static_cast<ptrdiff_t>(c.rect.x) * spp;
        if (!pinned::superSampleReference(origin, sources[p].step(), g, used, spp, expected[p].top(),
                                          expected[p].step()))
            return Open;
    }

    const void* srcPointers[4];
    void* dstPointers[4];
    for (int p = 0; p < planes; ++p)
    {
        srcPointers[p] = sources[p].top();
        dstPointers[p] = targets[p].top();
    }
    const gResizeStatus status = gResizeSuperSample(
        layout.planar ? static_cast<const void*>(srcPointers) : srcPointers[0], {c.srcWidth, c.srcHeight},
        sources[0].stepBytes(), &c.rect, layout.planar ? static_cast<void*>(dstPointers) : dstPointers[0],
        targets[0].stepBytes(), c.dstSize, c.xFactor, c.yFactor, layout.samplesPerPixel, layout.channels,
        sampleTypeOf<T>(), layout.planar ? 1 : 0);
    EXPECT_EQ(status, ResizeOk) << "case " << index;
    for (int p = 0; p < planes; ++p)
    {
        const std::string difference = pinned::firstDifference(targets[p].data, expected[p].data);
        if (!difference.empty() && ++*failures <= 5)
            ADD_FAILURE() << layout.name << " case " << index << " plane " << p << ": source " << c.srcWidth << "x"
                          << c.srcHeight << " rect " << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                          << c.rect.height << " factors " << c.xFactor << ", " << c.yFactor << " mode " << g.mode
                          << ": " << difference;
    }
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
