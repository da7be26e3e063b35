/*
 * Binds the shared supersampling driver to the baseline's nine kernels, from which it picks by
 * sample type and channel count.
 */
#include "resample/supersample.h"

#include "resample/resize_class.h"
#include "resample/supersample_driver.h"

// Entries are positional: one, four, then three channels per sample type. Swapping a type's C1 and
// C4 would still compile, since their signatures match.
const gSuperSampleKernelSet gSuperSampleKernels = {
    {gSuperSampleU16C1, gSuperSampleU16C4, gSuperSampleU16C3},
    {gSuperSampleF32C1, gSuperSampleF32C4, gSuperSampleF32C3},
    {gSuperSampleU8C1, gSuperSampleU8C4, gSuperSampleU8C3},
};

namespace
{

struct BaselineClass
{
    static constexpr const gSuperSampleKernelSet* kSuperSample = &gSuperSampleKernels;
};

} // namespace

gResizeStatus gResizeSuperSample(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect, void* dst,
                                 int dstStep, gResizeSize dstSize, double xFactor, double yFactor, int samplesPerPixel,
                                 int channels, gSampleType sampleType, int planar)
{
    return superSampleDriver<BaselineClass>(src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor, yFactor,
                                            samplesPerPixel, channels, sampleType, planar);
}
