#pragma once
// The entry body, written once for every processor class: a class is a type
// naming its two drivers (kSuperSampleDriver, kInterpolateDriver). Internal
// linkage, so that a copy compiled for a newer processor never serves the
// baseline.

#include "resample/resize_types.h"

typedef gResizeStatus gSuperSampleDriver(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect,
                                         void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                         int samplesPerPixel, int channels, gSampleType sampleType, int planar);
typedef gResizeStatus gInterpolateDriver(const void* src, int srcWidth, int srcHeight, int srcStep,
                                         const gResizeRect* rect, void* dst, int dstStep, gResizeSize dstSize,
                                         double xFactor, double yFactor, double xShift, double yShift,
                                         int samplesPerPixel, int channels, gSampleType sampleType, int planar,
                                         gResizeInterpolation interpolation, int sizeRule);

namespace
{

template <typename Class, int kSamplesPerPixel, gSampleType kType>
gResizeStatus resizeBody(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                         int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                         gResizeInterpolation interpolation)
{
    if (!rect)
        return ResizeErrNullPointer;
    // The drivers work on a copy: the caller's rectangle is never written.
    const gResizeRect copy = *rect;
    // NaN factors fail both comparisons and go on to the interpolating driver.
    if (interpolation == ResizeSuper && xFactor <= 1.0 && yFactor <= 1.0)
        return Class::kSuperSampleDriver(src, srcSize, srcStep, &copy, dst, dstStep, dstSize, xFactor, yFactor,
                                         kSamplesPerPixel, kSamplesPerPixel, kType, 0);
    return Class::kInterpolateDriver(src, srcSize.width, srcSize.height, srcStep, &copy, dst, dstStep, dstSize, xFactor,
                                     yFactor, 0.0, 0.0, kSamplesPerPixel, kSamplesPerPixel, kType, 0, interpolation, 1);
}

} // namespace

// Defines the four bodies of the class `Class` with the name suffix `suffix`.
#define MZ_DEFINE_RESIZE_BODY(layout, samplesPerPixel, type)                                                           \
    gResizeStatus MZ_RESIZE_BODY_NAME(layout)(MZ_RESIZE_ARGS)                                                          \
    {                                                                                                                  \
        return resizeBody<MZ_RESIZE_BODY_CLASS, samplesPerPixel, type>(MZ_RESIZE_PASS);                                \
    }
