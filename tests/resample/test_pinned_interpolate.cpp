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
    switch (std::uniform_int_distribution<int>(0, 5)(rng))
    {
    case 0:
    case 1:
        return std::uniform_real_distribution<double>(0.2, 4.0)(rng);
    case 2:
    case 3:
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
    Case c{};
    pinned::InterpolateRequest& q = c.request;
    const int least = kind == ResizeLanczos ? 8 : kind == ResizeCubic ? 4 : 2;
    const bool small = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
    std::uniform_int_distribution<int> extent(small ? 1 : least, small ? least : 36);
    q.srcWidth = extent(rng);
    q.srcHeight = extent(rng);
    q.rect.x = std::uniform_int_distribution<int>(0, q.srcWidth - 1)(rng);
    q.rect.y = std::uniform_int_distribution<int>(0, q.srcHeight - 1)(rng);
    q.rect.width = std::uniform_int_distribution<int>(1, q.srcWidth - q.rect.x + 2)(rng);
    q.rect.height = std::uniform_int_distribution<int>(1, q.srcHeight - q.rect.y + 2)(rng);
    const int w = std::min(q.rect.width, q.srcWidth - q.rect.x);
    const int h = std::min(q.rect.height, q.srcHeight - q.rect.y);
    q.xFactor = randomFactor(rng, w);
    q.yFactor = randomFactor(rng, h);
    const int coveredWidth = std::max(1, static_cast<int>(w * q.xFactor + 1e-7));
    const int coveredHeight = std::max(1, static_cast<int>(h * q.yFactor + 1e-7));
    q.dstSize.width = std::uniform_int_distribution<int>(1, coveredWidth + 2)(rng);
    q.dstSize.height = std::uniform_int_distribution<int>(1, coveredHeight + 2)(rng);
    q.samplesPerPixel = layout.samplesPerPixel;
    q.channels = layout.channels;
    q.planar = layout.planar;
    q.kind = kind;
    c.padding = std::uniform_int_distribution<int>(0, 5)(rng);
    c.bottomUp = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    return c;
}

template <typename T> constexpr gSampleType sampleTypeOf()
{
    return std::is_same<T, uint8_t>::value    ? SampleU8
           : std::is_same<T, uint16_t>::value ? SampleU16
           : std::is_same<T, float>::value    ? SampleF32
                                              : SampleS16;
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
    const int planes = layout.planar ? (layout.channels == 4 ? 4 : 3) : 1;
    const int spp = layout.planar ? 1 : layout.samplesPerPixel;
    const bool oneChannel = layout.planar || layout.channels == 1;
    const int used = oneChannel ? 1 : layout.channels;
    const int readStride = oneChannel ? 1 : layout.channels == 4 ? 4 : spp;
    std::vector<Plane<T>> sources, targets;
    for (int p = 0; p < planes; ++p)
    {
        sources.emplace_back(q.srcWidth, q.srcHeight, spp, c.padding, c.bottomUp);
        pinned::fill(sources.back().data, rng);
        targets.emplace_back(q.dstSize.width, q.dstSize.height, spp, 3, false);
        pinned::fill(targets.back().data, rng);
    }
    std::vector<Plane<T>> expected = targets;
    for (int p = 0; p < planes; ++p)
    {
        const pinned::SourceView<T> view{sources[p].top() + static_cast<ptrdiff_t>(q.rect.y) * sources[p].step() +
                                             static_cast<ptrdiff_t>(q.rect.x) * spp,
                                         sources[p].step(), readStride};
        const pinned::TargetView<T> out{expected[p].top(), expected[p].step(), oneChannel ? 1 : spp};
        if (!pinned::interpolateReference(q, view, out, used))
            return false;
    }
    const void* srcPointers[4];
    void* dstPointers[4];
    for (int p = 0; p < planes; ++p)
    {
        srcPointers[p] = sources[p].top();
        dstPointers[p] = targets[p].top();
    }
    const gResizeStatus status = gResizeInterpolate(
        layout.planar ? static_cast<const void*>(srcPointers) : srcPointers[0], q.srcWidth, q.srcHeight,
        sources[0].stepBytes(), &q.rect, layout.planar ? static_cast<void*>(dstPointers) : dstPointers[0],
        targets[0].stepBytes(), q.dstSize, q.xFactor, q.yFactor, 0.0, 0.0, layout.samplesPerPixel, layout.channels,
        sampleTypeOf<T>(), layout.planar ? 1 : 0, q.kind, 1);
    EXPECT_EQ(status, ResizeOk) << "case " << index;
    for (int p = 0; p < planes; ++p)
    {
        const std::string difference = pinned::firstDifference(targets[p].data, expected[p].data);
        if (!difference.empty() && ++*failures <= 5)
            ADD_FAILURE() << kindName(q.kind) << ", " << layout.name << " case " << index << " plane " << p
                          << ": source " << q.srcWidth << "x" << q.srcHeight << " rect " << q.rect.x << "," << q.rect.y
                          << " " << q.rect.width << "x" << q.rect.height << " factors " << q.xFactor << ", "
                          << q.yFactor << (c.bottomUp ? " bottom-up" : "") << ": " << difference;
    }
    return true;
}

template <typename T> void checkKind(int kind, unsigned seed, int cases)
{
    for (const Layout& layout : kLayouts)
    {
        std::mt19937 rng(seed);
        int failures = 0;
        for (int i = 0; i < cases; ++i)
            checkDriverCase<T>(randomCase(rng, kind, layout), layout, rng, i, &failures);
        EXPECT_EQ(failures, 0) << kindName(kind) << ", " << layout.name;
    }
}

template <typename T> void checkEveryKind(unsigned seed, int cases)
{
    checkKind<T>(ResizeNearest, seed, cases);
    checkKind<T>(ResizeLinear, seed + 1, cases);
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
            q.dstSize = {wide ? 50000 : 8, wide ? 8 : 50000};
            q.samplesPerPixel = q.channels = 1;
            q.kind = kind;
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
            Plane<T> expected = target;
            const pinned::SourceView<T> view{source.top() + static_cast<ptrdiff_t>(q.rect.y) * source.step() +
                                                 q.rect.x * kSamples,
                                             source.step(), kSamples};
            if (!pinned::interpolateReference(q, view, pinned::TargetView<T>{expected.top(), expected.step(), kSamples},
                                              kSamples))
                continue;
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
    for (int k = 0; k < 304; ++k)
        EXPECT_EQ(gLanczos3Table[k], table[k]) << "entry " << k;

    std::mt19937 rng(55u);
    std::vector<float> fractions = {0.0f, -1e-8f, 0.5f, 0.25f, 0.999999f, 1.0f / 3.0f};
    for (int i = 0; i < 400; ++i)
        fractions.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
    std::vector<float> weights(6 * fractions.size(), -7.0f);
    gLanczosWeights(fractions.data(), static_cast<int>(fractions.size()), weights.data());
    std::vector<float> expected(weights.size());
    for (size_t i = 0; i < fractions.size(); ++i)
        pinned::lanczosWeights(fractions[i], &expected[6 * i]);
    EXPECT_EQ(pinned::firstDifference(weights, expected), "");
}

} // namespace
