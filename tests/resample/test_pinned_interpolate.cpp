// Nearest, bilinear, cubic and Lanczos resampling pinned bit for bit against
// the plain references, over random sizes, rectangles, factors, sample types
// and layouts, through the interpolating driver and the entry points.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "reference_common.h"
#include "reference_interpolate.h"
#include "resample/interpolate.h"
#include "resample/lanczos_weights.h"
#include "resample/resize.h"

namespace
{

using pinned::kLayouts;
using pinned::Layout;
using pinned::Plane;

// Draws random resampling requests, computes the expected pixels with a plain reference, runs the
// library on the same source and compares the two destinations. One seeded generator supplies both
// the request and the buffer contents, so a reported case index can be reproduced only by
// replaying the draws from the seed. The reference runs first, because it also tells whether a
// request has any result to compare. The driver path works over the shared layouts and sample
// types, and the entry path repeats the comparison on interleaved one- and four-sample pixels.
// Lanczos weights are also compared directly, without resampling an image.
struct Case
{
    pinned::InterpolateRequest request;
    int padding;
    bool bottomUp;
};

// Enlargements and reductions: arbitrary values, ratios of pixel counts (whose
// positions land a hair off whole and half pixels), whole and simple factors.
double randomFactor(std::mt19937& rng, int extent)
{
    // Six equally likely draws: arbitrary values and pixel-count ratios get two each, simple and
    // reciprocal factors one each.
    switch (std::uniform_int_distribution<int>(0, 5)(rng))
    {
    case 0:
    case 1:
        return std::uniform_real_distribution<double>(0.2, 4.0)(rng);
    case 2:
    case 3:
        // A whole destination pixel count over the source extent: for an extent of 10 the factor
        // runs from 1/10 to 32/10.
        return static_cast<double>(std::uniform_int_distribution<int>(1, 3 * extent + 2)(rng)) / extent;
    case 4: {
        const double simple[] = {1.0, 2.0, 3.0, 0.5, 1.5, 0.25};
        return simple[std::uniform_int_distribution<int>(0, 5)(rng)];
    }
    default:
        return 1.0 / std::uniform_int_distribution<int>(1, 6)(rng);
    }
}

// Sources mostly large enough for the kind asked for, sometimes smaller, so
// that the kind is lowered.
Case randomCase(std::mt19937& rng, int kind, const Layout& layout)
{
    // The smallest side drawn for an ordinary case: 8 for Lanczos, 4 for cubic, 2 for linear and
    // nearest.
    const int least = kind == ResizeLanczos ? 8 : kind == ResizeCubic ? 4 : 2;
    const bool small = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
    // One case in ten draws its sides from 1 up to the minimum instead of from the minimum up to
    // 36. For Lanczos that means 1 to 8 rather than 8 to 36.
    const int lo = small ? 1 : least, hi = small ? least : 36;
    const pinned::RandomCall call = pinned::randomCall(rng, lo, hi, lo, hi, randomFactor);
    Case c{};
    // Filled by position, so the values must follow the member order of InterpolateRequest; two
    // neighbouring integers swapped here would still compile.
    c.request = {call.srcWidth, call.srcHeight,         call.rect,       call.dstSize,  call.xFactor,
                 call.yFactor,  layout.samplesPerPixel, layout.channels, layout.planar, kind};
    c.padding = call.padding;
    c.bottomUp = call.bottomUp;
    return c;
}

const char* kindName(int kind)
{
    return kind == ResizeNearest  ? "nearest"
           : kind == ResizeLinear ? "linear"
           : kind == ResizeCubic  ? "cubic"
                                  : "Lanczos";
}

// Runs the driver on one case and compares every destination byte with the
// reference; false when the result is empty.
template <typename T>
bool checkDriverCase(const Case& c, const Layout& layout, std::mt19937& rng, int index, int* failures)
{
    const pinned::InterpolateRequest& q = c.request;
    const bool oneChannel = layout.oneChannel();
    const int spp = layout.pixelSamples();
    // Samples between neighbouring pixels as the reference reads them. A three-channel layout
    // takes the pixel's full sample count, so a fourth, unused sample is stepped over.
    const int readStride = oneChannel ? 1 : layout.channels == 4 ? 4 : spp;
    pinned::DriverBuffers<T> buffers(layout, {q.srcWidth, q.srcHeight}, q.dstSize, c.padding, c.bottomUp, rng);
    for (int p = 0; p < layout.planes(); ++p)
    {
        // The reference view starts at the rectangle's corner and steps in samples, while the
        // driver below gets the whole image, the rectangle and steps in bytes.
        const pinned::SourceView<T> view{buffers.origin(p, q.rect), buffers.sources[p].step(), readStride};
        const pinned::TargetView<T> out{buffers.expected[p].top(), buffers.expected[p].step(), oneChannel ? 1 : spp};
        // An empty result leaves before the driver is called, so its status for such a request is
        // not checked here.
        if (!pinned::interpolateReference(q, view, out, oneChannel ? 1 : layout.channels))
            return false;
    }
    const gResizeStatus status = gResizeInterpolate(
        buffers.source(), q.srcWidth, q.srcHeight, buffers.sources[0].stepBytes(), &q.rect, buffers.target(),
        buffers.targets[0].stepBytes(), q.dstSize, q.xFactor, q.yFactor, 0.0, 0.0, layout.samplesPerPixel,
        layout.channels, pinned::sampleTypeOf<T>(), layout.planar ? 1 : 0, q.kind, 1);
    // ASSERT_EQ needs a function returning void, so a bad status is recorded and the comparison
    // still runs.
    EXPECT_EQ(status, ResizeOk) << "case " << index;
    const std::string difference = buffers.difference();
    // The counter goes up for each differing case, but only the first five are described; the
    // caller checks the total.
    if (!difference.empty() && ++*failures <= 5)
        ADD_FAILURE() << kindName(q.kind) << ", " << layout.name << " case " << index << ": source " << q.srcWidth
                      << "x" << q.srcHeight << " rect " << q.rect.x << "," << q.rect.y << " " << q.rect.width << "x"
                      << q.rect.height << " factors " << q.xFactor << ", " << q.yFactor
                      << (c.bottomUp ? " bottom-up" : "") << ": " << difference;
    return true;
}

template <typename T> void checkKind(int kind, unsigned seed, int cases)
{
    for (const Layout& layout : kLayouts)
    {
        // Seeding again for each layout keeps its cases independent of how many draws the layouts
        // before it used.
        std::mt19937 rng(seed);
        int failures = 0;
        // The result is ignored: empty cases count towards the number of cases but not as
        // failures.
        for (int i = 0; i < cases; ++i)
            checkDriverCase<T>(randomCase(rng, kind, layout), layout, rng, i, &failures);
        EXPECT_EQ(failures, 0) << kindName(kind) << ", " << layout.name;
    }
}

template <typename T> void checkEveryKind(unsigned seed, int cases)
{
    checkKind<T>(ResizeNearest, seed, cases);
    checkKind<T>(ResizeLinear, seed + 1, cases);
    // For int16_t the cubic and Lanczos calls are dropped at compile time, leaving nearest and
    // linear.
    if constexpr (!std::is_same<T, int16_t>::value)
    {
        checkKind<T>(ResizeCubic, seed + 2, cases);
        checkKind<T>(ResizeLanczos, seed + 3, cases);
    }
}

TEST(PinnedInterpolate, EightBitMatchesTheReferenceForEveryKindAndLayout)
{
    checkEveryKind<uint8_t>(1000u, 80);
}

TEST(PinnedInterpolate, SixteenBitMatchesTheReferenceForEveryKindAndLayout)
{
    checkEveryKind<uint16_t>(2000u, 80);
}

TEST(PinnedInterpolate, FloatMatchesTheReferenceForEveryKindAndLayout)
{
    checkEveryKind<float>(3000u, 80);
}

TEST(PinnedInterpolate, SignedSixteenBitMatchesTheReferenceForNearestAndLinear)
{
    checkEveryKind<int16_t>(4000u, 80);
}

// Positions are accumulated, one step per destination pixel: over a long axis
// the accumulated rounding moves fractions across single-precision rounding
// boundaries, which a position formed by multiplication would not.
TEST(PinnedInterpolate, LongAxesMatchTheReference)
{
    // The request below sets one sample and one channel by hand, while the driver takes those
    // counts from this layout, so the two must agree.
    const Layout layout = kLayouts[0];
    int failures = 0;
    for (int kind : {ResizeLinear, ResizeCubic, ResizeLanczos})
        for (bool wide : {true, false})
        {
            std::mt19937 rng(77u + kind);
            Case c{};
            pinned::InterpolateRequest& q = c.request;
            q.srcWidth = wide ? 6001 : 8;
            q.srcHeight = wide ? 8 : 6001;
            q.rect = {0, 0, q.srcWidth, q.srcHeight};
            q.xFactor = wide ? 7.7 : 1.0;
            q.yFactor = wide ? 1.0 : 7.7;
            // The long axis scales to 6001 * 7.7 = 46207.7 pixels, so 50000 leaves room for its
            // whole length.
            q.dstSize = {wide ? 50000 : 8, wide ? 8 : 50000};
            q.samplesPerPixel = q.channels = 1;
            q.kind = kind;
            // An empty result would compare nothing and leave the failure count at 0, so it has to
            // fail here.
            EXPECT_TRUE(checkDriverCase<float>(c, layout, rng, wide ? 0 : 1, &failures));
        }
    EXPECT_EQ(failures, 0);
}

// The entry points hand every interpolating request to the driver unchanged.
template <typename T, int kSamples>
void checkEntry(gResizeStatus (*entry)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize,
                                       double, double, gResizeInterpolation),
                unsigned seed)
{
    const Layout layout{"entry", kSamples, kSamples, false};
    for (int kind : {ResizeNearest, ResizeLinear, ResizeCubic, ResizeLanczos})
    {
        std::mt19937 rng(seed + kind);
        int failures = 0;
        for (int i = 0; i < 40; ++i)
        {
            const Case c = randomCase(rng, kind, layout);
            const pinned::InterpolateRequest& q = c.request;
            Plane<T> source(q.srcWidth, q.srcHeight, kSamples, c.padding, c.bottomUp);
            pinned::fill(source.data, rng);
            Plane<T> target(q.dstSize.width, q.dstSize.height, kSamples, 2, false);
            pinned::fill(target.data, rng);
            // Copied after the random fill, so samples the reference leaves alone must also be
            // unchanged in the entry point's target.
            Plane<T> expected = target;
            // The row offset is widened before multiplying, and the column is scaled to samples: x
            // = 3 with four samples per pixel starts 12 samples in.
            const pinned::SourceView<T> view{source.top() + static_cast<ptrdiff_t>(q.rect.y) * source.step() +
                                                 q.rect.x * kSamples,
                                             source.step(), kSamples};
            if (!pinned::interpolateReference(q, view, pinned::TargetView<T>{expected.top(), expected.step(), kSamples},
                                              kSamples))
                continue;
            // A bad status returns from this function at once, skipping its remaining cases and
            // kinds; the other entry points are still tested.
            ASSERT_EQ(entry(source.top(), {q.srcWidth, q.srcHeight}, source.stepBytes(), &q.rect, target.top(),
                            target.stepBytes(), q.dstSize, q.xFactor, q.yFactor, kind),
                      ResizeOk);
            const std::string difference = pinned::firstDifference(target.data, expected.data);
            if (!difference.empty() && ++failures <= 3)
                ADD_FAILURE() << kindName(kind) << " case " << i << ": " << difference;
        }
        EXPECT_EQ(failures, 0) << kindName(kind);
    }
}

TEST(PinnedInterpolate, EntryPointsMatchTheReference)
{
    // The entry points take void pointers, so the compiler cannot catch a wrong sample type or
    // count in these template arguments.
    checkEntry<uint8_t, 1>(gResizeGray8, 21u);
    checkEntry<uint16_t, 1>(gResizeGray16, 22u);
    checkEntry<uint8_t, 4>(gResizeARGB8, 23u);
    checkEntry<uint16_t, 4>(gResizeARGB16, 24u);
}

// The weights of many fractions, a hair below 0 to a hair below 1, bit for
// bit; the table they are read from is the kernel's, rounded to single
// precision.
TEST(PinnedLanczosWeights, TableAndWeightsMatchTheReference)
{
    const std::vector<float>& table = pinned::lanczos3Table();
    // EXPECT_EQ compares floats with ==, so there is no tolerance.
    for (int k = 0; k < 304; ++k)
        EXPECT_EQ(gLanczos3Table[k], table[k]) << "entry " << k;

    std::mt19937 rng(55u);
    std::vector<float> fractions = {0.0f, -1e-8f, 0.5f, 0.25f, 0.999999f, 1.0f / 3.0f};
    for (int i = 0; i < 400; ++i)
        fractions.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
    // Six weights per fraction, 2436 for the 406 fractions. The -7 filler makes a weight that was
    // never written show up as a difference.
    std::vector<float> weights(6 * fractions.size(), -7.0f);
    gLanczosWeights(fractions.data(), static_cast<int>(fractions.size()), weights.data());
    std::vector<float> expected(weights.size());
    // The library takes the fractions in one batch, the reference one at a time: fraction 5 fills
    // entries 30 to 35.
    for (size_t i = 0; i < fractions.size(); ++i)
        pinned::lanczosWeights(fractions[i], &expected[6 * i]);
    EXPECT_EQ(pinned::firstDifference(weights, expected), "");
}

} // namespace
