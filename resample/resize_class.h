#pragma once
// What distinguishes the processor classes of the resampling library: each
// class has its own kernel table, its own nine supersampling kernels and its
// own Lanczos weight builder, and its drivers and entry bodies are the one
// algorithm of each (resample/interpolate_driver.h,
// resample/supersample_driver.h) instantiated with a class type that names
// them:
//
//   struct SomeClass
//   {
//       static constexpr const gResizeKernel* kKernels = ...;
//       static constexpr const gSuperSampleKernelSet* kSuperSample = ...;
//       static constexpr gLanczosWeightBuilder* kLanczosWeights = ...;
//   };

#include <cstdint>

#include "resample/kernel_table.h"
#include "resample/supersample.h"

template <typename T>
using gSuperSampleKernel = gResizeStatus(const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth,
                                         int dstHeight, double sx, double sy, double area, gSuperSampleMode mode,
                                         int sourceRows);
template <typename T>
using gSuperSampleC3Kernel = gResizeStatus(const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth,
                                           int dstHeight, double sx, double sy, double area, int pixelStride,
                                           gSuperSampleMode mode, int sourceRows);

// One, four and three channels of each sample type.
template <typename T> struct gSuperSampleTriple
{
    gSuperSampleKernel<T>* c1;
    gSuperSampleKernel<T>* c4;
    gSuperSampleC3Kernel<T>* c3;
};
struct gSuperSampleKernelSet
{
    gSuperSampleTriple<uint16_t> u16;
    gSuperSampleTriple<float> f32;
    gSuperSampleTriple<uint8_t> u8;
};
// The baseline class's nine kernels.
extern const gSuperSampleKernelSet gSuperSampleKernels;

// Six weights per position from the fractions, with the sample table (at
// least 302 entries at steps of 0.01) as fourth argument.
typedef void gLanczosWeightBuilder(const float* fractions, uint32_t count, float* records, const float* table);

namespace
{

inline int gSampleBytes(gSampleType type)
{
    return type == SampleU8 ? 1 : type == SampleF32 ? 4 : 2;
}

} // namespace
