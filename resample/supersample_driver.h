#pragma once
// The supersampling driver, written once for every processor class: a class
// is a type naming its nine supersampling kernels (kSuperSample). Everything
// here has internal linkage, so a copy compiled for a newer processor never
// stands in for the baseline's. What the driver does is described at
// gResizeSuperSample (resample/supersample.h).

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "resample/clamped_conversions.h"
#include "resample/resize_class.h"

namespace
{

template <typename T> const gSuperSampleTriple<T>& kernelsOf(const gSuperSampleKernelSet& set);
template <> inline const gSuperSampleTriple<uint8_t>& kernelsOf<uint8_t>(const gSuperSampleKernelSet& set)
{
    return set.u8;
}
template <> inline const gSuperSampleTriple<uint16_t>& kernelsOf<uint16_t>(const gSuperSampleKernelSet& set)
{
    return set.u16;
}
template <> inline const gSuperSampleTriple<float>& kernelsOf<float>(const gSuperSampleKernelSet& set)
{
    return set.f32;
}

template <typename T>
gResizeStatus runKernel(const gSuperSampleKernelSet& set, const void* src, void* dst, int srcStep, int dstStep,
                        int width, int dstWidth, int dstHeight, double sx, double sy, double area, int channels,
                        int samplesPerPixel, gSuperSampleMode mode, int sourceRows)
{
    const T* s = static_cast<const T*>(src);
    T* d = static_cast<T*>(dst);
    if (channels == 1)
        return kernelsOf<T>(set).c1(s, d, srcStep, dstStep, width, dstWidth, dstHeight, sx, sy, area, mode, sourceRows);
    if (channels == 4)
        return kernelsOf<T>(set).c4(s, d, srcStep, dstStep, width, dstWidth, dstHeight, sx, sy, area, mode, sourceRows);
    return kernelsOf<T>(set).c3(s, d, srcStep, dstStep, width, dstWidth, dstHeight, sx, sy, area, samplesPerPixel, mode,
                                sourceRows);
}

// The destination extent that `extent` source pixels cover at `factor`:
// rounded down (with 1e-7 of slack), or 1 when that is 0 but at least half a
// pixel; 0 means an empty result.
int coveredExtent(int extent, double factor, int requested)
{
    const double t = extent * factor + kResizeEpsilon;
    const int c = gClampToInt(std::trunc(t));
    if (c >= 1)
        return c < requested ? c : requested;
    return t < 0.5 ? 0 : 1;
}

int superSampleMode(double sx, double sy)
{
    const auto fractional = [](double s) {
        const double fraction = s - std::trunc(s);
        return fraction >= kResizeEpsilon;
    };
    return (fractional(sy) ? 1 : 0) | (fractional(sx) ? 2 : 0);
}

// What the driver hands its kernel runner: everything a kernel takes but the
// source, destination and channel count.
struct SuperSampleCall
{
    int srcStep, dstStep, sourceWidth, dstWidth, dstHeight;
    double sx, sy, area;
    int samplesPerPixel;
    gSuperSampleMode mode;
    int sourceRows;
    gSampleType sampleType;
};

// The driver's checks and footprint, with the kernel run by
// run(call, origin, target, kernelChannels).
template <typename Run>
gResizeStatus superSampleDriverWith(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect,
                                    void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                    int samplesPerPixel, int channels, gSampleType sampleType, int planar,
                                    const Run& runCall)
{
    if (!src || !dst || !rect)
        return ResizeErrNullPointer;
    if (srcSize.width <= 0 || srcSize.height <= 0)
        return ResizeErrSize;
    const gResizeRect r = *rect;
    if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0)
        return ResizeErrSize;
    if (r.x >= srcSize.width || r.y >= srcSize.height)
        return ResizeWarnNoIntersection;
    if (dstSize.width <= 0 || dstSize.height <= 0)
        return ResizeErrSize;
    if (!(xFactor > 0.0) || !(yFactor > 0.0) || !std::isfinite(xFactor) || !std::isfinite(yFactor))
        return ResizeErrFactor;

    const int rw = r.width < srcSize.width - r.x ? r.width : srcSize.width - r.x;
    const int rh = r.height < srcSize.height - r.y ? r.height : srcSize.height - r.y;
    const int dw = coveredExtent(rw, xFactor, dstSize.width);
    if (dw == 0)
        return ResizeErrEmptyResult;
    const int dh = coveredExtent(rh, yFactor, dstSize.height);
    if (dh == 0)
        return ResizeErrEmptyResult;

    const double sx = 1.0 / xFactor;
    const double sy = 1.0 / yFactor;
    const double area = xFactor * yFactor;
    // The columns that dw footprints and one more can reach, at most the
    // rectangle's (the count passes through single precision).
    const int64_t reach =
        static_cast<int64_t>(gClampToInt(std::trunc(static_cast<double>(static_cast<float>(dw + 1)) * sx))) + 1;
    const int sourceWidth = reach < rw ? static_cast<int>(reach) : rw;
    const gSuperSampleMode mode = superSampleMode(sx, sy);

    if (sampleType != SampleU8 && sampleType != SampleU16 && sampleType != SampleF32)
        return ResizeOk;
    const int size = gSampleBytes(sampleType);
    // A pixel must hold the samples its kernel reads.
    if (!planar && ((channels == 4 && samplesPerPixel != 4) ||
                    (channels != 1 && channels != 4 && samplesPerPixel < 3) || samplesPerPixel < 1))
        return ResizeErrInterpolation;

    const SuperSampleCall call{srcStep, dstStep, sourceWidth,     dw,   dh, sx,
                               sy,      area,    samplesPerPixel, mode, rh, sampleType};
    const auto run = [&](const void* origin, void* target, int kernelChannels) {
        return runCall(call, origin, target, kernelChannels);
    };

    if (!planar)
    {
        const ptrdiff_t offset =
            static_cast<ptrdiff_t>(r.y) * srcStep + static_cast<ptrdiff_t>(r.x) * samplesPerPixel * size;
        return run(static_cast<const char*>(src) + offset, dst, channels);
    }
    const void* const* planes = static_cast<const void* const*>(src);
    void* const* targets = static_cast<void* const*>(dst);
    const int count = channels == 4 ? 4 : 3;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(r.y) * srcStep + static_cast<ptrdiff_t>(r.x) * size;
    // A plane whose kernel fails ends the call with that kernel's status: the
    // later planes would succeed and hide the failure.
    gResizeStatus status = ResizeOk;
    for (int plane = 0; plane < count && status == ResizeOk; ++plane)
        status = run(static_cast<const char*>(planes[plane]) + offset, targets[plane], 1);
    return status;
}

template <typename Class>
gResizeStatus superSampleDriver(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                                int dstStep, gResizeSize dstSize, double xFactor, double yFactor, int samplesPerPixel,
                                int channels, gSampleType sampleType, int planar)
{
    const gSuperSampleKernelSet& set = *Class::kSuperSample;
    const auto run = [&](const SuperSampleCall& c, const void* origin, void* target,
                         int kernelChannels) -> gResizeStatus {
        switch (c.sampleType)
        {
        case SampleU8:
            return runKernel<uint8_t>(set, origin, target, c.srcStep, c.dstStep, c.sourceWidth, c.dstWidth, c.dstHeight,
                                      c.sx, c.sy, c.area, kernelChannels, c.samplesPerPixel, c.mode, c.sourceRows);
        case SampleU16:
            return runKernel<uint16_t>(set, origin, target, c.srcStep, c.dstStep, c.sourceWidth, c.dstWidth,
                                       c.dstHeight, c.sx, c.sy, c.area, kernelChannels, c.samplesPerPixel, c.mode,
                                       c.sourceRows);
        default:
            return runKernel<float>(set, origin, target, c.srcStep, c.dstStep, c.sourceWidth, c.dstWidth, c.dstHeight,
                                    c.sx, c.sy, c.area, kernelChannels, c.samplesPerPixel, c.mode, c.sourceRows);
        }
    };
    return superSampleDriverWith(src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor, yFactor, samplesPerPixel,
                                 channels, sampleType, planar, run);
}

} // namespace
