/*
 * Instantiates the shared driver template with the baseline kernel table and weight builder,
 * behind a plain function that forwards its arguments unchanged.
 */
#include "resample/interpolate.h"

#include "resample/interpolate_driver.h"
#include "resample/resize_class.h"

namespace
{

// The baseline builder reads gLanczos3Table itself.
void baselineLanczosWeights(const float* fractions, uint32_t count, float* records, const float*)
{
    // The cast cannot overflow: the driver passes a destination width or height, held as an int
    // and already above zero.
    gLanczosWeights(fractions, static_cast<int>(count), records);
}

// Serves only as a template argument: the driver reads both static members through its Class
// parameter and creates no object.
struct BaselineClass
{
    static constexpr const gResizeKernel* kKernels = gResizeKernelTable;
    static constexpr gLanczosWeightBuilder* kLanczosWeights = baselineLanczosWeights;
};

} // namespace

gResizeStatus gResizeInterpolate(const void* src, int srcWidth, int srcHeight, int srcStep, const gResizeRect* rect,
                                 void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                 double xShift, double yShift, int samplesPerPixel, int channels,
                                 gSampleType sampleType, int planar, gResizeInterpolation interpolation, int sizeRule)
{
    return interpolateDriver<BaselineClass>(src, srcWidth, srcHeight, srcStep, rect, dst, dstStep, dstSize, xFactor,
                                            yFactor, xShift, yShift, samplesPerPixel, channels, sampleType, planar,
                                            interpolation, sizeRule);
}
