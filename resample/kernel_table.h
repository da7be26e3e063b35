#pragma once
// The interpolating driver's kernel table: 48 kernels indexed by
// interpolation kind, sample type and layout.
//
// Every kernel of a family has the family's signature below, over its sample
// type T; every step and offset counts samples, not bytes, and the source
// step may be negative (rows stored bottom-up). The table stores the generic
// pointer type gResizeKernel; a caller casts a slot back to the exact type of
// the kernel it holds (gResizeKernelAs) before calling it. The Lanczos and
// weight-record signatures are declared with their kernels
// (resample/extra/extra_kernels.h).
//
// Slot layout (each group of four in gSampleType order U8, U16, F32, S16):
//   0-3 nearest C3, 4-7 nearest C1, 8-11 nearest C4 (the 16-bit kernel in the
//   U16 and S16 slots), 12-15 linear Cn, 16-19 linear C1, 20-27 4-tap
//   weight-record kernels (Cn, then C1), 28-35 6-tap weight-record kernels,
//   36-38 cubic Cn and 39-41 cubic C1 (U8, U16, F32), 42-44 Lanczos Cn and
//   45-47 Lanczos C1 (U8, U16, F32). No driver indexes slots 20-35.

#include <cstdint>

typedef void (*gResizeKernel)();
enum : int
{
    kResizeKernelSlots = 48
};
extern const gResizeKernel gResizeKernelTable[kResizeKernelSlots];

enum : int
{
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
// to destination pixel x of row y as bit patterns (so the 16-bit kernels serve
// U16 and S16, the 32-bit ones F32). pixelStride is read by the C3 kernels.
typedef void gNearestKernel(const void* src, void* dst, int dstStep, int width, int height, const int32_t* rowOffsets,
                            const int32_t* colOffsets, int pixelStride);

// Bilinear weights and row buffers: Q14 int16 weights for integer samples;
// U8 rows hold 64 times the value as int16, U16 and S16 rows the value in
// the sample type; F32 uses float weights and rows.
template <typename T> struct gLinearTraits
{
    typedef int16_t Weight;
    typedef T Buffer;
};
template <> struct gLinearTraits<uint8_t>
{
    typedef int16_t Weight;
    typedef int16_t Buffer;
};
template <> struct gLinearTraits<float>
{
    typedef float Weight;
    typedef float Buffer;
};

// Bilinear: rowWeights holds one share of the lower row per destination row;
// colWeights one (left, right) pair per column for integer samples (summing
// to 16384), one share of the right pixel for F32.
template <typename T>
using gLinearKernel = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                           const int32_t* rowOffsets, const int32_t* colOffsets,
                           const typename gLinearTraits<T>::Weight* rowWeights,
                           const typename gLinearTraits<T>::Weight* colWeights,
                           typename gLinearTraits<T>::Buffer* buffer1, typename gLinearTraits<T>::Buffer* buffer2,
                           int samplesPerPixel, int channels);

// Four-point cubic: taps at -1, 0, +1, +2 around each offset, fractions t in
// [-1, 2]; four float row buffers.
template <typename T>
using gCubicKernel = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                          const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowFractions,
                          const float* colFractions, float* buffer1, float* buffer2, float* buffer3, float* buffer4,
                          int samplesPerPixel, int channels);

// The slot's kernel as the exact function type of the kernel it holds
// (internal linkage, for the same reason as resample/clamped_conversions.h).
namespace
{
template <typename Fn> inline Fn* gResizeKernelAs(const gResizeKernel* table, int slot)
{
    return reinterpret_cast<Fn*>(table[slot]);
}
template <typename Fn> inline gResizeKernel gResizeKernelOf(Fn* kernel)
{
    return reinterpret_cast<gResizeKernel>(kernel);
}
} // namespace
