/*
 * Runs one resize request under a chosen processor class and compares the results of two such
 * runs. A row's target and format are first reduced to a plane layout, from which the source
 * planes are filled with a fixed seed and the destination planes with a marker byte. Drivers are
 * then called directly through their class's table, while the public entries are called with the
 * class selected for the length of the call. Because the input depends on the row alone, two runs
 * of one row differ only in the class or in the allocation set to fail, so their planes can be
 * compared one by one.
 */
#pragma once
// The differential harness of the processor classes: a row names an entry or
// a driver with its request; run() performs it under one class on seeded
// input and answers the status, the destination planes and the allocation
// counts; firstDifference() compares two destinations exactly or within a
// Lanczos row's tolerance (one step of the sample type, a relative 1e-5 for
// floats). Later class tests add their own rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "class_test_support.h"
#include "resample/resample_test_support.h"
#include "resample/resize.h"

namespace class_test
{

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first four values index the entry table in run(), so their order must match it, and the two
// drivers must stay behind them.
enum Target
{
    EntryGray16,
    EntryARGB16,
    EntryARGB8,
    EntryGray8,
    Interpolate,
    SuperSample
};

// An entry row must leave planar at 0: layoutOf ignores it for entries, but run() would still hand
// over an array of plane pointers.
struct Row
{
    const char* name;
    Target target;
    gResizeInterpolation kind; // entries and the interpolating driver
    gSampleType type;          // drivers; the entries fix their own
    int samplesPerPixel, channels, planar;
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    gResizeStatus expected;
    bool nullDst = false;
    int sizeRule = 1;
};

// samplesPerPixel counts within one plane, so it is 1 for planar data.
struct Layout
{
    gSampleType type;
    int samplesPerPixel, planes;
};

// A planar row with 4 channels becomes four planes of one sample per pixel; any other channel
// count gives three planes.
inline Layout layoutOf(const Row& row)
{
    switch (row.target)
    {
    case EntryGray16:
        return {SampleU16, 1, 1};
    case EntryARGB16:
        return {SampleU16, 4, 1};
    case EntryARGB8:
        return {SampleU8, 4, 1};
    case EntryGray8:
        return {SampleU8, 1, 1};
    default:
        return {row.type, row.planar ? 1 : row.samplesPerPixel, row.planar ? (row.channels == 4 ? 4 : 3) : 1};
    }
}

// Both 16-bit types, signed and unsigned, fall to the last case.
inline int bytesOf(gSampleType type)
{
    return type == SampleU8 ? 1 : type == SampleF32 ? 4 : 2;
}

// One plane of seeded samples in the type's range (floats in [0, 1]).
inline std::vector<uint8_t> makePlane(gSampleType type, size_t samples, std::mt19937& rng)
{
    std::vector<uint8_t> bytes(samples * bytesOf(type));
    for (size_t i = 0; i < samples; ++i)
    {
        if (type == SampleF32)
        {
            const float v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
            std::memcpy(&bytes[i * 4], &v, 4);
        }
        else if (type == SampleU8)
        {
            bytes[i] = static_cast<uint8_t>(rng());
        }
        else
        {
            const uint16_t v = static_cast<uint16_t>(rng());
            std::memcpy(&bytes[i * 2], &v, 2);
        }
    }
    return bytes;
}

// Fills the destination before the call, so a sample written in one run and left alone in the
// other shows up as a difference.
inline constexpr uint8_t kUnwritten = 0xA5;

struct Outcome
{
    gResizeStatus status;
    std::vector<std::vector<uint8_t>> planes;
    int allocations, live;
};

inline Outcome run(const Row& row, int processorClass, int failAt = -1)
{
    const Layout layout = layoutOf(row);
    const int size = bytesOf(layout.type);
    std::mt19937 rng(1234);
    std::vector<std::vector<uint8_t>> sources;
    for (int p = 0; p < layout.planes; ++p)
        sources.push_back(
            makePlane(layout.type, static_cast<size_t>(row.srcWidth) * row.srcHeight * layout.samplesPerPixel, rng));
    Outcome out;
    // An empty or negative destination size still gets a one-pixel extent, so the buffer and its
    // step are real; the call itself receives dstSize unchanged.
    const int dstW = row.dstSize.width > 0 ? row.dstSize.width : 1;
    const int dstH = row.dstSize.height > 0 ? row.dstSize.height : 1;
    for (int p = 0; p < layout.planes; ++p)
        out.planes.emplace_back(static_cast<size_t>(dstW) * dstH * layout.samplesPerPixel * size, kUnwritten);

    const void* srcPlanes[4];
    void* dstPlanes[4];
    for (int p = 0; p < layout.planes; ++p)
    {
        srcPlanes[p] = sources[p].data();
        dstPlanes[p] = out.planes[p].data();
    }
    const void* src = row.planar ? static_cast<const void*>(srcPlanes) : sources[0].data();
    void* dst = row.nullDst ? nullptr : row.planar ? static_cast<void*>(dstPlanes) : out.planes[0].data();
    // Steps are in bytes and without padding: 10 pixels of 3 U16 samples take 60.
    const int srcStep = row.srcWidth * layout.samplesPerPixel * size;
    const int dstStep = dstW * layout.samplesPerPixel * size;

    // Opened only after the harness has built its own buffers, so that counting and the failure at
    // failAt start with the call under test.
    resample_test::AllocatorScope allocator(failAt);
    switch (row.target)
    {
    case Interpolate:
        out.status = interpolateDriverOf(processorClass)(
            src, row.srcWidth, row.srcHeight, srcStep, &row.rect, dst, dstStep, row.dstSize, row.xFactor, row.yFactor,
            0.0, 0.0, row.samplesPerPixel, row.channels, row.type, row.planar, row.kind, row.sizeRule);
        break;
    case SuperSample:
        out.status = superSampleDriverOf(processorClass)(src, {row.srcWidth, row.srcHeight}, srcStep, &row.rect, dst,
                                                         dstStep, row.dstSize, row.xFactor, row.yFactor,
                                                         row.samplesPerPixel, row.channels, row.type, row.planar);
        break;
    default: {
        static gResizeStatus (*const entries[])(const void*, gResizeSize, int, const gResizeRect*, void*, int,
                                                gResizeSize, double, double, gResizeInterpolation) = {
            gResizeGray16, gResizeARGB16, gResizeARGB8, gResizeGray8};
        // The entries take no class argument, so the class is selected globally until this block
        // ends.
        const ClassScope scope(processorClass);
        out.status = entries[row.target](src, {row.srcWidth, row.srcHeight}, srcStep, &row.rect, dst, dstStep,
                                         row.dstSize, row.xFactor, row.yFactor, row.kind);
    }
    }
    out.allocations = allocator.allocations();
    out.live = allocator.live();
    return out;
}

// Where two destinations differ by more than a Lanczos row allows: the first
// differing sample, or -1.
inline long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, gSampleType type,
                            bool tolerant)
{
    const int size = bytesOf(type);
    for (size_t i = 0; i < a.size(); i += size)
    {
        // Equal bytes pass first, which lets identical NaNs match.
        if (std::memcmp(&a[i], &b[i], size) == 0)
            continue;
        if (!tolerant)
            return static_cast<long>(i / size);
        if (type == SampleF32)
        {
            float x, y;
            std::memcpy(&x, &a[i], 4);
            std::memcpy(&y, &b[i], 4);
            // Written as a negated comparison so that a NaN on one side counts as a difference.
            // For x = 1000 the allowed gap is 0.01.
            if (!(std::fabs(x - y) <= 1e-5f * std::fmax(1.0f, std::fabs(x))))
                return static_cast<long>(i / size);
        }
        else
        {
            // The sign must be restored before subtracting: S16 bytes FF FF and 00 00 are -1 and
            // 0, one step apart, but 65535 apart when read as unsigned.
            const long x =
                size == 1 ? a[i] : (type == SampleS16 ? int16_t(a[i] | a[i + 1] << 8) : a[i] | a[i + 1] << 8);
            const long y =
                size == 1 ? b[i] : (type == SampleS16 ? int16_t(b[i] | b[i + 1] << 8) : b[i] | b[i + 1] << 8);
            if (std::labs(x - y) > 1)
                return static_cast<long>(i / size);
        }
    }
    return -1;
}

} // namespace class_test
