#pragma once
// Cubic kernels of the interpolating driver, with their row passes: the
// Lagrange cubic through the samples at -1, 0, +1, +2 around each offset,
// evaluated in Newton form in single precision. Each needed source row is
// interpolated horizontally into a float row buffer once; each destination row
// is blended vertically from four buffered rows. Integer results are rounded
// by adding 0.5000001 in double precision, truncated and clamped to the sample
// range; float results are stored as computed. Horizontal results stay
// floats, so overshoot between the passes is not clipped. The driver keeps
// every tap inside the source; the kernels neither allocate nor fail.

#include <cstdint>

#include "resample/kernel_table.h"

// X(name, sample type, one channel?). There is no signed 16-bit cubic kernel.
#define MZ_CUBIC_KERNELS(X)                                                                                            \
    X(gResizeCubicU8Cn, uint8_t, false)                                                                                \
    X(gResizeCubicU16Cn, uint16_t, false)                                                                              \
    X(gResizeCubicF32Cn, float, false)                                                                                 \
    X(gResizeCubicU8C1, uint8_t, true)                                                                                 \
    X(gResizeCubicU16C1, uint16_t, true)                                                                               \
    X(gResizeCubicF32C1, float, true)

#define MZ_DECLARE_CUBIC_KERNEL(name, T, oneChannel) gCubicKernel<T> name;
MZ_CUBIC_KERNELS(MZ_DECLARE_CUBIC_KERNEL)
#undef MZ_DECLARE_CUBIC_KERNEL

// Horizontal passes: for each of `count` destination pixels the taps are the
// pixels at -d, 0, d, 2d samples from src + colOffsets[i] (d = 1, 4 or
// pixelStride); one float per channel, packed.
void gCubicHorzU8C1(const uint8_t* src, int count, const int32_t* colOffsets, const float* colFractions, float* out);
void gCubicHorzU8C4(const uint8_t* src, int count, const int32_t* colOffsets, const float* colFractions, float* out);
void gCubicHorzU8C3(const uint8_t* src, int count, int pixelStride, const int32_t* colOffsets,
                    const float* colFractions, float* out);
void gCubicHorzU16C1(const uint16_t* src, int count, const int32_t* colOffsets, const float* colFractions, float* out);
void gCubicHorzU16C4(const uint16_t* src, int count, const int32_t* colOffsets, const float* colFractions, float* out);
void gCubicHorzU16C3(const uint16_t* src, int count, int pixelStride, const int32_t* colOffsets,
                     const float* colFractions, float* out);
void gCubicHorzF32C1(const float* src, int count, const int32_t* colOffsets, const float* colFractions, float* out);
void gCubicHorzF32C4(const float* src, int count, const int32_t* colOffsets, const float* colFractions, float* out);
void gCubicHorzF32C3(const float* src, int count, int pixelStride, const int32_t* colOffsets, const float* colFractions,
                     float* out);

// Vertical passes from the buffered tap rows r0..r3 (at -1, 0, +1, +2) with
// the row's fraction t; Skip4th takes `count` pixels of three packed values
// and leaves every fourth destination sample as it was.
void gCubicVertU8(uint8_t* dst, int count, float t, const float* r0, const float* r1, const float* r2, const float* r3);
void gCubicVertU8Skip4th(uint8_t* dst, int count, float t, const float* r0, const float* r1, const float* r2,
                         const float* r3);
void gCubicVertU16(uint16_t* dst, int count, float t, const float* r0, const float* r1, const float* r2,
                   const float* r3);
void gCubicVertU16Skip4th(uint16_t* dst, int count, float t, const float* r0, const float* r1, const float* r2,
                          const float* r3);
void gCubicVertF32(float* dst, int count, float t, const float* r0, const float* r1, const float* r2, const float* r3);
void gCubicVertF32Skip4th(float* dst, int count, float t, const float* r0, const float* r1, const float* r2,
                          const float* r3);
