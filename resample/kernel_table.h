#pragma once
// The interpolating driver's kernel table: 48 kernels indexed by
// interpolation kind, sample type and layout.
//
// Every kernel of a family has the family's exact signature below; source
// and destination are raw sample pointers (the kernel knows its sample type),
// and every step and offset counts samples, not bytes. The table stores the
// generic pointer type gResizeKernel; a caller casts a slot back to its
// family's exact type (gResizeKernelAs) before calling it.
//
// Slot layout (each group of four in gSampleType order U8, U16, F32, S16):
//   0-3 nearest C3, 4-7 nearest C1, 8-11 nearest C4 (the 16-bit kernel in the
//   U16 and S16 slots), 12-15 linear Cn, 16-19 linear C1, 20-27 4-tap
//   weight-record kernels (Cn, then C1), 28-35 6-tap weight-record kernels,
//   36-38 cubic Cn and 39-41 cubic C1 (U8, U16, F32), 42-44 Lanczos Cn and
//   45-47 Lanczos C1 (U8, U16, F32). No driver indexes slots 20-35.

#include <cstdint>

typedef void (*gResizeKernel)();
enum : int { kResizeKernelSlots = 48 };
extern const gResizeKernel gResizeKernelTable[kResizeKernelSlots];

enum : int {
  kSlotNearestC3 = 0,
  kSlotNearestC1 = 4,
  kSlotNearestC4 = 8,
  kSlotLinearCn = 12,
  kSlotLinearC1 = 16,
  kSlotTaps4Cn = 20,
  kSlotTaps4C1 = 24,
  kSlotTaps6Cn = 28,
  kSlotTaps6C1 = 32,
  kSlotCubicCn = 36,
  kSlotCubicC1 = 39,
  kSlotLanczosCn = 42,
  kSlotLanczosC1 = 45,
};

// Nearest neighbour: copies the samples at src + rowOffsets[y] + colOffsets[x]
// to destination pixel x of row y. pixelStride is read by the C3 kernels only.
typedef void gNearestKernelFn(const void* src, void* dst, int dstStep, int width, int height,
                              const int32_t* rowOffsets, const int32_t* colOffsets, int pixelStride);

// Bilinear. Integer samples: rowWeights are int16 Q14 shares of the lower
// row, colWeights int16 pairs (left, right) summing to 16384, buffers int16.
// F32 samples: float weights (share of the lower row / right pixel) and float
// buffers. Buffers hold widthx(channels) elements plus slack.
typedef void gLinearKernelFn(const void* src, void* dst, int srcStep, int dstStep, int width, int height,
                             const int32_t* rowOffsets, const int32_t* colOffsets, const void* rowWeights,
                             const void* colWeights, void* buffer1, void* buffer2, int samplesPerPixel,
                             int channels);

// Four-point cubic: taps at -1, 0, +1, +2 around each offset, fractions t in
// [-1, 2]; four float row buffers.
typedef void gCubicKernelFn(const void* src, void* dst, int srcStep, int dstStep, int width, int height,
                            const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowFractions,
                            const float* colFractions, float* buffer1, float* buffer2, float* buffer3,
                            float* buffer4, int samplesPerPixel, int channels);

// Six-tap Lanczos: six weights per row and column for the taps at -2..+3,
// six float row buffers; taps outside the source are taken from its edge,
// judged from the rectangle origin (rectX, rectY) and the extents that remain
// right of and below it. verticalStep is 1 when the y factor is >= 1 (the
// source row advances by at most one per destination row). The one-channel
// kernels ignore samplesPerPixel and channels.
typedef void gLanczosKernelFn(const void* src, void* dst, int srcStep, int dstStep, int width, int height,
                              const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowWeights,
                              const float* colWeights, float* buffer1, float* buffer2, float* buffer3,
                              float* buffer4, float* buffer5, float* buffer6, int rectX, int rectY,
                              int remainingWidth, int remainingHeight, int verticalStep, int samplesPerPixel,
                              int channels);

// The slot's kernel as its family's exact function type.
template <typename Fn>
inline Fn* gResizeKernelAs(const gResizeKernel* table, int slot) {
  return reinterpret_cast<Fn*>(table[slot]);
}
