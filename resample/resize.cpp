#include "resample/resize.h"

#include "resample/interpolate.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample.h"

std::atomic<int> gProcessorClass{ProcessorClassBaseline};

namespace
{

template <int kSamplesPerPixel, gSampleType kType>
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
        return gResizeSuperSample(src, srcSize, srcStep, &copy, dst, dstStep, dstSize, xFactor, yFactor,
                                  kSamplesPerPixel, kSamplesPerPixel, kType, 0);
    return gResizeInterpolate(src, srcSize.width, srcSize.height, srcStep, &copy, dst, dstStep, dstSize, xFactor,
                              yFactor, 0.0, 0.0, kSamplesPerPixel, kSamplesPerPixel, kType, 0, interpolation, 1);
}

gResizeStatus dispatch(int row, const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                       int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                       gResizeInterpolation interpolation)
{
    int processorClass = gProcessorClass.load(std::memory_order_relaxed);
    if (processorClass < 0 || processorClass >= kResizeBuiltClasses)
        processorClass = ProcessorClassBaseline;
    return gResizeDispatchTable[row][processorClass](src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor,
                                                     yFactor, interpolation);
}

} // namespace

#define MZ_RESIZE_ARGS                                                                                                 \
    const void *src, gResizeSize srcSize, int srcStep, const gResizeRect *rect, void *dst, int dstStep,                \
        gResizeSize dstSize, double xFactor, double yFactor, gResizeInterpolation interpolation
#define MZ_RESIZE_PASS src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor, yFactor, interpolation

gResizeStatus gResizeGray16Impl(MZ_RESIZE_ARGS)
{
    return resizeBody<1, SampleU16>(MZ_RESIZE_PASS);
}
gResizeStatus gResizeARGB16Impl(MZ_RESIZE_ARGS)
{
    return resizeBody<4, SampleU16>(MZ_RESIZE_PASS);
}
gResizeStatus gResizeARGB8Impl(MZ_RESIZE_ARGS)
{
    return resizeBody<4, SampleU8>(MZ_RESIZE_PASS);
}
gResizeStatus gResizeGray8Impl(MZ_RESIZE_ARGS)
{
    return resizeBody<1, SampleU8>(MZ_RESIZE_PASS);
}

const gResizeEntryBody gResizeDispatchTable[kResizeEntryRows][kResizeBuiltClasses] = {
    {gResizeGray16Impl},
    {gResizeARGB16Impl},
    {gResizeARGB8Impl},
    {gResizeGray8Impl},
};

gResizeStatus gResizeGray16(MZ_RESIZE_ARGS)
{
    return dispatch(0, MZ_RESIZE_PASS);
}
gResizeStatus gResizeARGB16(MZ_RESIZE_ARGS)
{
    return dispatch(1, MZ_RESIZE_PASS);
}
gResizeStatus gResizeARGB8(MZ_RESIZE_ARGS)
{
    return dispatch(2, MZ_RESIZE_PASS);
}
gResizeStatus gResizeGray8(MZ_RESIZE_ARGS)
{
    return dispatch(3, MZ_RESIZE_PASS);
}
