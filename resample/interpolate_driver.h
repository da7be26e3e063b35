#pragma once
// The interpolating driver, written once for every processor class: a class
// is a type naming the kernel table its requests run (kKernels) and the
// Lanczos weight builder (kLanczosWeights, with the sample table as fourth
// argument). Everything here has internal linkage, so a copy compiled for a
// newer processor never stands in for the baseline's. What the driver does is
// described at gResizeInterpolate (resample/interpolate.h).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "resample/clamped_conversions.h"
#include "resample/extra/extra_kernels.h"
#include "resample/kernel_table.h"
#include "resample/lanczos_weights.h"
#include "resample/resize_class.h"
#include "resample/work_buffers.h"

namespace
{

constexpr int kQ14One = 16384;

// Fractions stay in their kind's range (and NaN at its low end) before they
// are narrowed to float; only an index held inside the source moves them.
inline double clampFraction(double t, double low, double high)
{
    if (!(t >= low))
        return low;
    return t > high ? high : t;
}

// Every block of one call, freed when the call returns on any path. After
// the first failed allocation no further one is tried, so a runner takes all
// its blocks and asks failed() once.
class WorkBlocks
{
public:
    ~WorkBlocks()
    {
        for (int i = count_ - 1; i >= 0; --i)
            gAlignedFree(blocks_[i]);
    }
    template <typename E> E* take(int n)
    {
        if (failed_)
            return nullptr;
        void* block = sizeof(E) == 2 ? gAlignedAlloc16(n) : gAlignedAlloc32(n);
        if (block)
            blocks_[count_++] = block;
        else
            failed_ = true;
        return static_cast<E*>(block);
    }
    bool failed() const
    {
        return failed_;
    }

private:
    void* blocks_[16];
    int count_ = 0;
    bool failed_ = false;
};

// One direction of the mapping from destination pixels to source positions.
struct Axis
{
    int extent;   // clipped rectangle extent
    int origin;   // rectangle origin in the whole source
    int whole;    // whole source extent
    int count;    // destination pixels
    double first; // position of destination pixel 0, relative to the rectangle
    double step;  // position increment per destination pixel
};

// Visits every destination pixel with its source index relative to the
// rectangle (kept inside the whole source) and its position.
template <typename Visit> void walkAxis(const Axis& axis, Visit visit)
{
    double p = axis.first;
    for (int d = 0; d < axis.count; ++d, p += axis.step)
    {
        int64_t absolute = axis.origin + gClampToInt64(p + kResizeEpsilon);
        if (absolute < 0)
            absolute = 0;
        if (absolute > axis.whole - 1)
            absolute = axis.whole - 1;
        visit(d, static_cast<int>(absolute - axis.origin), static_cast<int>(absolute), p);
    }
}

// Linear edge rule: the last source pixel moves the index back by one with
// the full weight on the second tap. The weight is the share of tap i + 1.
template <typename Visit> void linearAxis(const Axis& axis, Visit visit)
{
    walkAxis(axis, [&](int d, int i, int absolute, double p) {
        double share;
        if (absolute == axis.whole - 1)
        {
            --i;
            share = 1.0;
        }
        else
        {
            share = p - i;
        }
        if (!(share >= 0.0))
            share = 0.0;
        if (share > 1.0)
            share = 1.0;
        visit(d, i, share);
    });
}

inline int16_t q14Weight(double share)
{
    if (share >= 1.0)
        return kQ14One;
    int w = static_cast<int>(share * 16384.0 + kResizeEpsilon);
    return static_cast<int16_t>(w < 0 ? 0 : w > kQ14One ? kQ14One : w);
}

// Cubic edge rule: keep the four taps (i - 1 .. i + 2) inside the source.
template <typename Visit> void cubicAxis(const Axis& axis, Visit visit)
{
    walkAxis(axis, [&](int d, int i, int absolute, double p) {
        const int last = axis.whole - 1;
        float t;
        if (absolute == last)
        {
            i -= 2;
            t = 2.0f;
        }
        else
        {
            if (absolute == 0)
                ++i;
            else if (absolute == last - 1)
                --i;
            t = static_cast<float>(clampFraction(p - i, -1.0, 2.0));
        }
        visit(d, i, t);
    });
}

// Destination extent under the size rule, 0 for an empty result.
int destinationExtent(int extent, double factor, double shift, int requested, int sizeRule)
{
    if (sizeRule)
    {
        const double t = extent * factor + kResizeEpsilon;
        const int64_t n = gClampToInt64(std::trunc(t));
        if (n >= requested)
            return requested;
        if (n > 0)
            return static_cast<int>(n);
        return t < 0.5 ? 0 : 1;
    }
    const int64_t covered = gClampToInt64(std::floor((extent - 1 - shift) / factor + kResizeEpsilon)) + 1;
    if (covered <= 0)
        return 0;
    return covered < requested ? static_cast<int>(covered) : requested;
}

Axis makeAxis(int extent, int origin, int whole, int count, double factor, double shift, int kind, int sizeRule)
{
    Axis axis{extent, origin, whole, count, shift, 0.0};
    if (!sizeRule)
    {
        axis.step = factor;
    }
    else if (kind == ResizeNearest)
    {
        axis.step = 1.0 / factor;
        axis.first = 0.5 / factor + shift;
    }
    else
    {
        const double scaled = extent * factor;
        axis.step = scaled > 1.0 ? (extent - 1) / (scaled - 1.0) : 0.0;
    }
    return axis;
}

struct Request
{
    const void* const* sources; // one per call of the kernel
    void* const* targets;
    int calls;
    int srcStep, dstStep; // samples
    int width, height;
    int samplesPerPixel, channels;
    bool oneChannel;
    bool planar;
    int rectX, rectY, remainingWidth, remainingHeight;
    bool verticalStep;

    int32_t rowOffset(int i) const
    {
        return static_cast<int32_t>(static_cast<int64_t>(i) * srcStep);
    }
    int32_t colOffset(int i) const
    {
        return oneChannel ? i : i * samplesPerPixel;
    }
    // The layout arguments of a kernel call: the image's, or zeros for the
    // kernel calls of a planar image, one per plane.
    int kernelSamplesPerPixel() const
    {
        return planar ? 0 : samplesPerPixel;
    }
    int kernelChannels() const
    {
        return planar ? 0 : channels;
    }
};

// The tables every interpolating kernel but nearest reads: the source offset
// of each destination row and column, with the row's and the column's values
// (weights or fractions, valuesPerColumn of them per column).
template <typename E> struct PositionTables
{
    PositionTables(WorkBlocks& blocks, const Request& q, int valuesPerColumn)
        : rowOffsets(blocks.take<int32_t>(q.height)), colOffsets(blocks.take<int32_t>(q.width)),
          rowValues(blocks.take<E>(q.height)), colValues(blocks.take<E>(valuesPerColumn * q.width))
    {
    }
    int32_t* rowOffsets;
    int32_t* colOffsets;
    E* rowValues;
    E* colValues;
};

template <typename T>
gResizeStatus runLinear(const Request& q, const Axis& xs, const Axis& ys, WorkBlocks& blocks,
                        const gResizeKernel* table, int slot, int bufferLength)
{
    typedef typename gLinearTraits<T>::Weight Weight;
    typedef typename gLinearTraits<T>::Buffer Buffer;
    constexpr bool kFloat = std::is_same<T, float>::value;
    const PositionTables<Weight> tables(blocks, q, kFloat ? 1 : 2);
    Buffer* buffer1 = blocks.take<Buffer>(bufferLength);
    Buffer* buffer2 = blocks.take<Buffer>(bufferLength);
    if (blocks.failed())
        return ResizeErrMemory;

    linearAxis(ys, [&](int d, int i, double share) {
        tables.rowOffsets[d] = q.rowOffset(i);
        if constexpr (kFloat)
            tables.rowValues[d] = static_cast<float>(share);
        else
            tables.rowValues[d] = q14Weight(share);
    });
    linearAxis(xs, [&](int d, int i, double share) {
        tables.colOffsets[d] = q.colOffset(i);
        if constexpr (kFloat)
        {
            tables.colValues[d] = static_cast<float>(share);
        }
        else
        {
            const int16_t w1 = q14Weight(share);
            tables.colValues[2 * d] = static_cast<int16_t>(kQ14One - w1);
            tables.colValues[2 * d + 1] = w1;
        }
    });
    gLinearKernel<T>* kernel = gResizeKernelAs<gLinearKernel<T>>(table, slot);
    for (int c = 0; c < q.calls; ++c)
        kernel(static_cast<const T*>(q.sources[c]), static_cast<T*>(q.targets[c]), q.srcStep, q.dstStep, q.width,
               q.height, tables.rowOffsets, tables.colOffsets, tables.rowValues, tables.colValues, buffer1, buffer2,
               q.kernelSamplesPerPixel(), q.kernelChannels());
    return ResizeOk;
}

template <typename T>
gResizeStatus runNearest(const Request& q, const Axis& xs, const Axis& ys, WorkBlocks& blocks,
                         const gResizeKernel* table, int slot)
{
    int32_t* rowOffsets = blocks.take<int32_t>(q.height);
    int32_t* colOffsets = blocks.take<int32_t>(q.width);
    if (blocks.failed())
        return ResizeErrMemory;
    walkAxis(ys, [&](int d, int i, int, double) { rowOffsets[d] = q.rowOffset(i); });
    walkAxis(xs, [&](int d, int i, int, double) { colOffsets[d] = q.colOffset(i); });
    gNearestKernel* kernel = gResizeKernelAs<gNearestKernel>(table, slot);
    for (int c = 0; c < q.calls; ++c)
        kernel(q.sources[c], q.targets[c], q.dstStep, q.width, q.height, rowOffsets, colOffsets,
               q.kernelSamplesPerPixel());
    return ResizeOk;
}

template <typename T>
gResizeStatus runCubic(const Request& q, const Axis& xs, const Axis& ys, WorkBlocks& blocks, const gResizeKernel* table,
                       int slot, int bufferLength)
{
    const PositionTables<float> tables(blocks, q, 1);
    float* buffers[4];
    for (float*& buffer : buffers)
        buffer = blocks.take<float>(bufferLength);
    if (blocks.failed())
        return ResizeErrMemory;
    cubicAxis(ys, [&](int d, int i, float t) {
        tables.rowOffsets[d] = q.rowOffset(i);
        tables.rowValues[d] = t;
    });
    cubicAxis(xs, [&](int d, int i, float t) {
        tables.colOffsets[d] = q.colOffset(i);
        tables.colValues[d] = t;
    });
    gCubicKernel<T>* kernel = gResizeKernelAs<gCubicKernel<T>>(table, slot);
    for (int c = 0; c < q.calls; ++c)
        kernel(static_cast<const T*>(q.sources[c]), static_cast<T*>(q.targets[c]), q.srcStep, q.dstStep, q.width,
               q.height, tables.rowOffsets, tables.colOffsets, tables.rowValues, tables.colValues, buffers[0],
               buffers[1], buffers[2], buffers[3], q.kernelSamplesPerPixel(), q.kernelChannels());
    return ResizeOk;
}

template <typename Class, typename T>
gResizeStatus runLanczos(const Request& q, const Axis& xs, const Axis& ys, WorkBlocks& blocks,
                         const gResizeKernel* table, int slot, int bufferLength)
{
    const PositionTables<float> fractions(blocks, q, 1);
    float* colWeights = blocks.take<float>(6 * q.width);
    float* rowWeights = blocks.take<float>(6 * q.height);
    float* buffers[6];
    for (float*& buffer : buffers)
        buffer = blocks.take<float>(bufferLength);
    if (blocks.failed())
        return ResizeErrMemory;
    const auto fraction = [](double p, int i) { return static_cast<float>(clampFraction(p - i, -1.0, 1.0)); };
    walkAxis(ys, [&](int d, int i, int, double p) {
        fractions.rowOffsets[d] = q.rowOffset(i);
        fractions.rowValues[d] = fraction(p, i);
    });
    walkAxis(xs, [&](int d, int i, int, double p) {
        fractions.colOffsets[d] = q.colOffset(i);
        fractions.colValues[d] = fraction(p, i);
    });
    Class::kLanczosWeights(fractions.colValues, static_cast<uint32_t>(q.width), colWeights, gLanczos3Table);
    Class::kLanczosWeights(fractions.rowValues, static_cast<uint32_t>(q.height), rowWeights, gLanczos3Table);
    gLanczosKernel<T>* kernel = gResizeKernelAs<gLanczosKernel<T>>(table, slot);
    for (int c = 0; c < q.calls; ++c)
        kernel(static_cast<const T*>(q.sources[c]), static_cast<T*>(q.targets[c]), q.srcStep, q.dstStep, q.width,
               q.height, fractions.rowOffsets, fractions.colOffsets, rowWeights, colWeights, buffers[0], buffers[1],
               buffers[2], buffers[3], buffers[4], buffers[5], q.rectX, q.rectY, q.remainingWidth, q.remainingHeight,
               q.verticalStep ? 1 : 0, q.kernelSamplesPerPixel(), q.kernelChannels());
    return ResizeOk;
}

template <typename Class, typename T>
gResizeStatus runKind(int kind, const Request& q, const Axis& xs, const Axis& ys, const gResizeKernel* table, int slot,
                      int bufferLength)
{
    WorkBlocks blocks;
    switch (kind)
    {
    case ResizeNearest:
        return runNearest<T>(q, xs, ys, blocks, table, slot);
    case ResizeLinear:
        return runLinear<T>(q, xs, ys, blocks, table, slot, bufferLength);
    default:
        if constexpr (std::is_same<T, int16_t>::value)
        {
            return ResizeErrInterpolation;
        }
        else if (kind == ResizeCubic)
        {
            return runCubic<T>(q, xs, ys, blocks, table, slot, bufferLength);
        }
        else
        {
            return runLanczos<Class, T>(q, xs, ys, blocks, table, slot, bufferLength);
        }
    }
}

// The slot of a request, or -1 when no kernel serves it.
int kernelSlot(int kind, gSampleType type, bool oneChannel, int channels)
{
    const bool noSigned = type == SampleS16 && (kind == ResizeCubic || kind == ResizeLanczos);
    if (noSigned)
        return -1;
    switch (kind)
    {
    case ResizeNearest:
        return (oneChannel ? kSlotNearestC1 : channels == 4 ? kSlotNearestC4 : kSlotNearestC3) + type;
    case ResizeLinear:
        return (oneChannel ? kSlotLinearC1 : kSlotLinearCn) + type;
    case ResizeCubic:
        return (oneChannel ? kSlotCubicC1 : kSlotCubicCn) + type;
    default:
        return (oneChannel ? kSlotLanczosC1 : kSlotLanczosCn) + type;
    }
}

bool knownLayout(int samplesPerPixel, int channels, int planar)
{
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    if (planar)
        return true;
    if (channels == 1)
        return samplesPerPixel >= 1;
    if (channels == 3)
        return samplesPerPixel == 3 || samplesPerPixel == 4;
    return samplesPerPixel == 4;
}

template <typename Class>
gResizeStatus interpolateDriver(const void* src, int srcWidth, int srcHeight, int srcStep, const gResizeRect* rect,
                                void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                double xShift, double yShift, int samplesPerPixel, int channels, gSampleType sampleType,
                                int planar, gResizeInterpolation interpolation, int sizeRule)
{
    if (!src || !dst || !rect)
        return ResizeErrNullPointer;
    if (srcWidth <= 0 || srcHeight <= 0)
        return ResizeErrSize;
    const gResizeRect r = *rect;
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0)
        return ResizeErrSize;
    if (r.x >= srcWidth || r.y >= srcHeight)
        return ResizeWarnNoIntersection;
    if (dstSize.width <= 0 || dstSize.height <= 0)
        return ResizeErrSize;
    if (xFactor <= 0.0 || yFactor <= 0.0)
        return ResizeErrFactor;
    int kind = interpolation;
    if (kind != ResizeNearest && kind != ResizeLinear && kind != ResizeCubic && kind != ResizeLanczos)
        return ResizeErrInterpolation;
    // After the kind, so that a supersampling request with a NaN factor, which
    // the entries send here, is answered as a supersampling request.
    if (!std::isfinite(xFactor) || !std::isfinite(yFactor))
        return ResizeErrFactor;

    // Small sources lower the kind, judged on the whole source.
    if ((srcWidth < 8 || srcHeight < 8) && kind == ResizeLanczos)
        kind = ResizeCubic;
    if ((srcWidth < 4 || srcHeight < 4) && kind == ResizeCubic)
        kind = ResizeLinear;
    if (srcWidth < 2 || srcHeight < 2)
        kind = ResizeNearest;

    if (sampleType < SampleU8 || sampleType > SampleS16 || !knownLayout(samplesPerPixel, channels, planar))
        return ResizeErrInterpolation;
    const bool oneChannel = planar || channels == 1;
    const int slot = kernelSlot(kind, sampleType, oneChannel, channels);
    if (slot < 0 || !Class::kKernels[slot])
        return ResizeErrInterpolation;

    const int w = r.width < srcWidth - r.x ? r.width : srcWidth - r.x;
    const int h = r.height < srcHeight - r.y ? r.height : srcHeight - r.y;
    const int width = destinationExtent(w, xFactor, xShift, dstSize.width, sizeRule);
    if (width == 0)
        return ResizeErrEmptyResult;
    const int height = destinationExtent(h, yFactor, yShift, dstSize.height, sizeRule);
    if (height == 0)
        return ResizeErrEmptyResult;

    const int size = gSampleBytes(sampleType);
    const int srcStepSamples = srcStep / size;
    const int dstStepSamples = dstStep / size;
    // Offsets reach the kernels as 32-bit sample counts.
    const int64_t rowReach =
        static_cast<int64_t>(srcHeight) * (srcStepSamples < 0 ? -int64_t{srcStepSamples} : srcStepSamples);
    const int64_t colReach = static_cast<int64_t>(srcWidth) * (oneChannel ? 1 : samplesPerPixel);
    if (rowReach > INT32_MAX || colReach > INT32_MAX)
        return ResizeErrSize;
    const int64_t perRow = oneChannel      ? int64_t{width} + 4
                           : channels == 3 ? 3 * int64_t{width} + 12
                                           : 4 * int64_t{width} + 16;
    if (perRow > INT32_MAX / 4)
        return ResizeErrMemory;

    const void* sources[4];
    void* targets[4];
    int calls = 1;
    if (!planar)
    {
        sources[0] = static_cast<const char*>(src) + static_cast<ptrdiff_t>(r.y) * srcStep +
                     static_cast<ptrdiff_t>(r.x) * samplesPerPixel * size;
        targets[0] = dst;
    }
    else
    {
        calls = channels == 4 ? 4 : 3;
        const void* const* planes = static_cast<const void* const*>(src);
        void* const* outputs = static_cast<void* const*>(dst);
        for (int c = 0; c < calls; ++c)
        {
            sources[c] = static_cast<const char*>(planes[c]) + static_cast<ptrdiff_t>(r.y) * srcStep +
                         static_cast<ptrdiff_t>(r.x) * size;
            targets[c] = outputs[c];
        }
    }

    // Whether consecutive destination rows move at most one source row on,
    // which lets the Lanczos kernels keep their rows in a sliding window.
    const bool advancesByOneRowAtMost = sizeRule ? yFactor >= 1.0 : yFactor < 1.0;
    const Request q{sources,
                    targets,
                    calls,
                    srcStepSamples,
                    dstStepSamples,
                    width,
                    height,
                    samplesPerPixel,
                    channels,
                    oneChannel,
                    planar != 0,
                    r.x,
                    r.y,
                    srcWidth - r.x,
                    srcHeight - r.y,
                    advancesByOneRowAtMost};
    const Axis xs = makeAxis(w, r.x, srcWidth, width, xFactor, xShift, kind, sizeRule);
    const Axis ys = makeAxis(h, r.y, srcHeight, height, yFactor, yShift, kind, sizeRule);
    const int bufferLength = static_cast<int>(perRow);
    const gResizeKernel* table = Class::kKernels;
    switch (sampleType)
    {
    case SampleU8:
        return runKind<Class, uint8_t>(kind, q, xs, ys, table, slot, bufferLength);
    case SampleU16:
        return runKind<Class, uint16_t>(kind, q, xs, ys, table, slot, bufferLength);
    case SampleF32:
        return runKind<Class, float>(kind, q, xs, ys, table, slot, bufferLength);
    default:
        return runKind<Class, int16_t>(kind, q, xs, ys, table, slot, bufferLength);
    }
}

} // namespace
