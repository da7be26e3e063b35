#pragma once
// Nearest-neighbour and bilinear kernels of the interpolating driver, with the
// bilinear row passes. The driver supplies every offset, weight and row
// buffer; the kernels neither allocate nor fail. Steps and offsets count
// samples.
//
// A bilinear kernel interpolates each source row it needs horizontally into a
// row buffer once and blends the two buffered rows vertically for every
// destination row. Integer samples use Q14 weights (w0 + w1 = 16384):
//   U8  horizontal (w0 p0 + w1 p1 + 128) >> 8 (64 times the value),
//       vertical   (a l + (16384 - a) u + 524288) >> 20;
//   U16/S16        (... + 8192) >> 14 both ways (S16 rounds toward -inf);
//   F32            p0 + (p1 - p0) t, then u (1 - t) + l t.

#include <cstdint>

#include "resample/kernel_table.h"

// Nearest kernels: X(name, bytes per sample as an unsigned type, layout) with
// layout 1, 3 (first three samples, destination pixels pixelStride apart) or 4.
#define MZ_NEAREST_KERNELS(X)                                                                                          \
    X(gResizeNearest8C1, uint8_t, 1)                                                                                   \
    X(gResizeNearest16C1, uint16_t, 1)                                                                                 \
    X(gResizeNearest32C1, uint32_t, 1)                                                                                 \
    X(gResizeNearest8C3, uint8_t, 3)                                                                                   \
    X(gResizeNearest16C3, uint16_t, 3)                                                                                 \
    X(gResizeNearest32C3, uint32_t, 3)                                                                                 \
    X(gResizeNearest8C4, uint8_t, 4)                                                                                   \
    X(gResizeNearest16C4, uint16_t, 4)                                                                                 \
    X(gResizeNearest32C4, uint32_t, 4)

// The nearest slots of a kernel table in slot order, as X(name): three, one
// and four channels, each in gSampleType order with the 16-bit kernel in the
// U16 and the S16 slot.
#define MZ_NEAREST_SLOTS(X)                                                                                            \
    X(gResizeNearest8C3)                                                                                               \
    X(gResizeNearest16C3)                                                                                              \
    X(gResizeNearest32C3)                                                                                              \
    X(gResizeNearest16C3)                                                                                              \
    X(gResizeNearest8C1)                                                                                               \
    X(gResizeNearest16C1)                                                                                              \
    X(gResizeNearest32C1)                                                                                              \
    X(gResizeNearest16C1)                                                                                              \
    X(gResizeNearest8C4)                                                                                               \
    X(gResizeNearest16C4)                                                                                              \
    X(gResizeNearest32C4)                                                                                              \
    X(gResizeNearest16C4)

// Bilinear kernels: X(name, sample type, one channel?). The Cn kernels take
// the C3 horizontal pass when channels is 3 and the C4 pass otherwise, and
// the Skip4th vertical pass when samples per pixel differs from channels.
#define MZ_LINEAR_KERNELS(X)                                                                                           \
    X(gResizeLinearU8Cn, uint8_t, false)                                                                               \
    X(gResizeLinearU16Cn, uint16_t, false)                                                                             \
    X(gResizeLinearF32Cn, float, false)                                                                                \
    X(gResizeLinearS16Cn, int16_t, false)                                                                              \
    X(gResizeLinearU8C1, uint8_t, true)                                                                                \
    X(gResizeLinearU16C1, uint16_t, true)                                                                              \
    X(gResizeLinearF32C1, float, true)                                                                                 \
    X(gResizeLinearS16C1, int16_t, true)

#define MZ_DECLARE_NEAREST_KERNEL(name, T, layout) gNearestKernel name;
#define MZ_DECLARE_LINEAR_KERNEL(name, T, oneChannel) gLinearKernel<T> name;
MZ_NEAREST_KERNELS(MZ_DECLARE_NEAREST_KERNEL)
MZ_LINEAR_KERNELS(MZ_DECLARE_LINEAR_KERNEL)
#undef MZ_DECLARE_NEAREST_KERNEL
#undef MZ_DECLARE_LINEAR_KERNEL

// Horizontal passes: for each of `count` destination pixels the left pixel
// starts at src + colOffsets[i] and the right one 1 (C1), 4 (C4) or
// pixelStride (C3) samples further; the output holds 1, 4 or 3 values per
// pixel, packed.
void gLinearHorzU8C1(const uint8_t* src, int count, const int32_t* colOffsets, const int16_t* colWeights, int16_t* out);
void gLinearHorzU8C4(const uint8_t* src, int count, const int32_t* colOffsets, const int16_t* colWeights, int16_t* out);
void gLinearHorzU8C3(const uint8_t* src, int count, int pixelStride, const int32_t* colOffsets,
                     const int16_t* colWeights, int16_t* out);
void gLinearHorzU16C1(const uint16_t* src, int count, const int32_t* colOffsets, const int16_t* colWeights,
                      uint16_t* out);
void gLinearHorzU16C4(const uint16_t* src, int count, const int32_t* colOffsets, const int16_t* colWeights,
                      uint16_t* out);
void gLinearHorzU16C3(const uint16_t* src, int count, int pixelStride, const int32_t* colOffsets,
                      const int16_t* colWeights, uint16_t* out);
void gLinearHorzS16C1(const int16_t* src, int count, const int32_t* colOffsets, const int16_t* colWeights,
                      int16_t* out);
void gLinearHorzS16C4(const int16_t* src, int count, const int32_t* colOffsets, const int16_t* colWeights,
                      int16_t* out);
void gLinearHorzS16C3(const int16_t* src, int count, int pixelStride, const int32_t* colOffsets,
                      const int16_t* colWeights, int16_t* out);
void gLinearHorzF32C1(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* out);
void gLinearHorzF32C4(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* out);
void gLinearHorzF32C3(const float* src, int count, int pixelStride, const int32_t* colOffsets, const float* colWeights,
                      float* out);

// Vertical passes: blend `count` samples of the upper row (row0) and the lower
// row (row1) with the lower row's share; the Skip4th passes take `count`
// pixels of three packed values and write the first three samples of each
// four-sample destination pixel, leaving the fourth as it was.
void gLinearVertU8(uint8_t* dst, int count, uint32_t weight, const int16_t* row0, const int16_t* row1);
void gLinearVertU8Skip4th(uint8_t* dst, int count, uint32_t weight, const int16_t* row0, const int16_t* row1);
void gLinearVertU16(uint16_t* dst, int count, uint32_t weight, const uint16_t* row0, const uint16_t* row1);
void gLinearVertU16Skip4th(uint16_t* dst, int count, uint32_t weight, const uint16_t* row0, const uint16_t* row1);
void gLinearVertS16(int16_t* dst, int count, uint32_t weight, const int16_t* row0, const int16_t* row1);
void gLinearVertS16Skip4th(int16_t* dst, int count, uint32_t weight, const int16_t* row0, const int16_t* row1);
void gLinearVertF32(float* dst, int count, float weight, const float* row0, const float* row1);
void gLinearVertF32Skip4th(float* dst, int count, float weight, const float* row0, const float* row1);
