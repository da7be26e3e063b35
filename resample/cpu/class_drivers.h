#pragma once
// The shared source of a processor class's drivers and entry bodies: included
// once by each class's driver file (drivers_sse3.cpp and its kin, compiled for
// that class's instruction set) after MZ_CLASS_SUFFIX names the class. The
// drivers are the baseline algorithms instantiated with the class's kernel
// table, supersampling kernels and Lanczos weight builder.

#include "resample/cpu/class_kernels.h"
#include "resample/interpolate_driver.h"
#include "resample/resize_body.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample_driver.h"

#define MZ_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

struct ThisClass
{
    static constexpr const gResizeKernel* kKernels = MZ_CLASS_NAME(gResizeKernelTable);
    static constexpr const gSuperSampleKernelSet* kSuperSample = &MZ_CLASS_NAME(gSuperSampleKernels);
    static constexpr gLanczosWeightBuilder* kLanczosWeights = MZ_CLASS_NAME(gLanczosWeights);
    static constexpr gSuperSampleDriver* kSuperSampleDriver = MZ_CLASS_NAME(gResizeSuperSample);
    static constexpr gInterpolateDriver* kInterpolateDriver = MZ_CLASS_NAME(gResizeInterpolate);
};

} // namespace

gResizeStatus MZ_CLASS_NAME(gResizeSuperSample)(const void* src, gResizeSize srcSize, int srcStep,
                                                const gResizeRect* rect, void* dst, int dstStep, gResizeSize dstSize,
                                                double xFactor, double yFactor, int samplesPerPixel, int channels,
                                                gSampleType sampleType, int planar)
{
    return superSampleDriver<ThisClass>(src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor, yFactor,
                                        samplesPerPixel, channels, sampleType, planar);
}

gResizeStatus MZ_CLASS_NAME(gResizeInterpolate)(const void* src, int srcWidth, int srcHeight, int srcStep,
                                                const gResizeRect* rect, void* dst, int dstStep, gResizeSize dstSize,
                                                double xFactor, double yFactor, double xShift, double yShift,
                                                int samplesPerPixel, int channels, gSampleType sampleType, int planar,
                                                gResizeInterpolation interpolation, int sizeRule)
{
    return interpolateDriver<ThisClass>(src, srcWidth, srcHeight, srcStep, rect, dst, dstStep, dstSize, xFactor,
                                        yFactor, xShift, yShift, samplesPerPixel, channels, sampleType, planar,
                                        interpolation, sizeRule);
}

#define MZ_RESIZE_BODY_NAME(layout) MZ_CLASS_NAME(gResize##layout##Impl)
#define MZ_RESIZE_BODY_CLASS ThisClass
MZ_RESIZE_BODIES(MZ_DEFINE_RESIZE_BODY)
#undef MZ_RESIZE_BODY_CLASS
#undef MZ_RESIZE_BODY_NAME
