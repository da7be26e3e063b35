#pragma once
// The kernels that fill the interpolating driver's table beyond nearest,
// linear and cubic: the six-tap Lanczos kernels (kind ResizeLanczos) and the
// 4-tap and 6-tap weight-record kernels (no kind selects them). The driver
// builds the Lanczos weight records with gLanczosWeights
// (resample/lanczos_weights.h).
//
// Contract of every kernel here: steps and offsets count samples, not bytes;
// the source step may be negative (rows stored bottom-up). The caller computes
// every offset and weight record and supplies every work row; a kernel
// allocates nothing, checks nothing and reports nothing. A weight record is T
// consecutive floats for one destination column or row: weight k applies to
// the source column or row at (position + F + k), with T = 6, F = -2 for the
// Lanczos and 6-tap kernels and T = 4, F = -1 for the 4-tap kernels.
// Integer results are rounded (+0.5000001) and clamped to the sample type's
// range; float results are stored as computed. Reentrant; no state.

#include <cstdint>

// Lanczos kernels (table slots 42-44 multi-channel, 45-47 one channel).
// All six share this argument list; the one-channel kernels ignore the last
// two. `columnsLeft`/`rowsAbove` count the source pixels left of and above the
// region, `widthFromRegion`/`heightFromRegion` those from the region's first
// column/row to the source's last one: taps beyond the source repeat its edge
// pixel. `singleStep` is 1 when consecutive destination rows advance by at
// most one source row (enlargement), 0 when they may skip rows. The six float
// rows hold at least width x channels floats each.
template <typename T>
using gLanczosKernel = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                            const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowWeights,
                            const float* colWeights, float* buf1, float* buf2, float* buf3, float* buf4, float* buf5,
                            float* buf6, int columnsLeft, int rowsAbove, int widthFromRegion, int heightFromRegion,
                            int singleStep, int samplesPerPixel, int channels);
// The same type under the layout each kernel serves, for the kernel lists.
template <typename T> using gLanczosKernelCn = gLanczosKernel<T>;
template <typename T> using gLanczosKernelC1 = gLanczosKernel<T>;

// Weight-record kernels. The multi-channel ones take (samples per pixel,
// channels) as (4, 4), (3, 3) or (4, 3); with (4, 3) the fourth sample of a
// destination pixel is left as it was. Every tap must lie inside the source.
template <typename T>
using gTaps4KernelCn = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                            const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowWeights,
                            const float* colWeights, float* row0, float* row1, float* row2, float* row3,
                            int samplesPerPixel, int channels);
template <typename T>
using gTaps4KernelC1 = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                            const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowWeights,
                            const float* colWeights, float* row0, float* row1, float* row2, float* row3);
template <typename T>
using gTaps6KernelCn = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                            const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowWeights,
                            const float* colWeights, float* row0, float* row1, float* row2, float* row3, float* row4,
                            float* row5, int samplesPerPixel, int channels);
template <typename T>
using gTaps6KernelC1 = void(const T* src, T* dst, int srcStep, int dstStep, int width, int height,
                            const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowWeights,
                            const float* colWeights, float* row0, float* row1, float* row2, float* row3, float* row4,
                            float* row5);

// The kernels in table order, as X(name, sample type, kernel type). The
// declarations below and the definitions come from these lists, and a kernel
// table can be filled from them too.
#define MZ_TAPS4_KERNELS(X)                                                                                            \
    X(gResizeTaps4U8Cn, uint8_t, gTaps4KernelCn)                                                                       \
    X(gResizeTaps4U16Cn, uint16_t, gTaps4KernelCn)                                                                     \
    X(gResizeTaps4F32Cn, float, gTaps4KernelCn)                                                                        \
    X(gResizeTaps4S16Cn, int16_t, gTaps4KernelCn)                                                                      \
    X(gResizeTaps4U8C1, uint8_t, gTaps4KernelC1)                                                                       \
    X(gResizeTaps4U16C1, uint16_t, gTaps4KernelC1)                                                                     \
    X(gResizeTaps4F32C1, float, gTaps4KernelC1)                                                                        \
    X(gResizeTaps4S16C1, int16_t, gTaps4KernelC1)

#define MZ_TAPS6_KERNELS(X)                                                                                            \
    X(gResizeTaps6U8Cn, uint8_t, gTaps6KernelCn)                                                                       \
    X(gResizeTaps6U16Cn, uint16_t, gTaps6KernelCn)                                                                     \
    X(gResizeTaps6F32Cn, float, gTaps6KernelCn)                                                                        \
    X(gResizeTaps6S16Cn, int16_t, gTaps6KernelCn)                                                                      \
    X(gResizeTaps6U8C1, uint8_t, gTaps6KernelC1)                                                                       \
    X(gResizeTaps6U16C1, uint16_t, gTaps6KernelC1)                                                                     \
    X(gResizeTaps6F32C1, float, gTaps6KernelC1)                                                                        \
    X(gResizeTaps6S16C1, int16_t, gTaps6KernelC1)

#define MZ_LANCZOS_KERNELS(X)                                                                                          \
    X(gResizeLanczosU8Cn, uint8_t, gLanczosKernelCn)                                                                   \
    X(gResizeLanczosU16Cn, uint16_t, gLanczosKernelCn)                                                                 \
    X(gResizeLanczosF32Cn, float, gLanczosKernelCn)                                                                    \
    X(gResizeLanczosU8C1, uint8_t, gLanczosKernelC1)                                                                   \
    X(gResizeLanczosU16C1, uint16_t, gLanczosKernelC1)                                                                 \
    X(gResizeLanczosF32C1, float, gLanczosKernelC1)

#define MZ_DECLARE_EXTRA_KERNEL(name, T, Kernel) Kernel<T> name;
MZ_TAPS4_KERNELS(MZ_DECLARE_EXTRA_KERNEL)
MZ_TAPS6_KERNELS(MZ_DECLARE_EXTRA_KERNEL)
MZ_LANCZOS_KERNELS(MZ_DECLARE_EXTRA_KERNEL)
#undef MZ_DECLARE_EXTRA_KERNEL
