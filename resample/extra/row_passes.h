#pragma once
// The row passes of the Lanczos and weight-record kernels, and the float-row
// copy the Lanczos kernels replicate edge rows with. The kernels call the same
// templates directly; these named passes are the reference that faster copies
// of the kernels are held to.
//
// Horizontal passes turn one source row into one float row: `Channels` floats
// per destination column (4, 3 or 1), from the pixel at the column's offset and
// its neighbours. Vertical passes blend T float rows (the topmost first) into
// one destination row. Counts of 0 or less write nothing.

#include <cstdint>

#include "resample/resize_types.h"

// Lanczos horizontal passes. Positions are column offsets / pixel stride,
// counted from the region's first column; taps beyond the source (which has
// `columnsLeft` columns left of the region and `widthFromRegion` from it on)
// repeat its edge column.
#define MZ_LANCZOS_HORZ_PASSES(X)                                                                                      \
    X(gLanczosHorzU8C4, gLanczosHorzU8C3, gLanczosHorzU8C1, uint8_t)                                                   \
    X(gLanczosHorzU16C4, gLanczosHorzU16C3, gLanczosHorzU16C1, uint16_t)                                               \
    X(gLanczosHorzF32C4, gLanczosHorzF32C3, gLanczosHorzF32C1, float)

#define MZ_DECLARE_LANCZOS_HORZ(c4, c3, c1, T)                                                                         \
    void c4(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width, int columnsLeft,  \
            int widthFromRegion);                                                                                      \
    void c3(const T* row, int samplesPerPixel, const int32_t* colOffsets, const float* colWeights, float* out,         \
            int width, int columnsLeft, int widthFromRegion);                                                          \
    void c1(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width, int columnsLeft,  \
            int widthFromRegion);
MZ_LANCZOS_HORZ_PASSES(MZ_DECLARE_LANCZOS_HORZ)
#undef MZ_DECLARE_LANCZOS_HORZ

// Weight-record horizontal passes: no edge handling, every tap must lie inside
// the row. The multi-channel passes add their taps first to last, the
// one-channel passes last to first.
#define MZ_TAPS_HORZ_PASSES(X)                                                                                         \
    X(gTaps4HorzU8C4, gTaps4HorzU8C3, gTaps4HorzU8C1, gTaps6HorzU8C4, gTaps6HorzU8C3, gTaps6HorzU8C1, uint8_t)         \
    X(gTaps4HorzU16C4, gTaps4HorzU16C3, gTaps4HorzU16C1, gTaps6HorzU16C4, gTaps6HorzU16C3, gTaps6HorzU16C1, uint16_t)  \
    X(gTaps4HorzF32C4, gTaps4HorzF32C3, gTaps4HorzF32C1, gTaps6HorzF32C4, gTaps6HorzF32C3, gTaps6HorzF32C1, float)     \
    X(gTaps4HorzS16C4, gTaps4HorzS16C3, gTaps4HorzS16C1, gTaps6HorzS16C4, gTaps6HorzS16C3, gTaps6HorzS16C1, int16_t)

#define MZ_DECLARE_TAPS_HORZ(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                                    \
    void t4c4(const T* row, int width, const int32_t* colOffsets, const float* colWeights, float* out);                \
    void t4c3(const T* row, int width, int pixelStride, const int32_t* colOffsets, const float* colWeights,            \
              float* out);                                                                                             \
    void t4c1(const T* row, int width, const int32_t* colOffsets, const float* colWeights, float* out);                \
    void t6c4(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width);                \
    void t6c3(const T* row, int pixelStride, const int32_t* colOffsets, const float* colWeights, float* out,           \
              int width);                                                                                              \
    void t6c1(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width);
MZ_TAPS_HORZ_PASSES(MZ_DECLARE_TAPS_HORZ)
#undef MZ_DECLARE_TAPS_HORZ

// Vertical passes. The plain ones write `count` samples; the Skip4th ones take
// `count` pixels, read three floats per pixel and write samples 0 to 2 of each
// four-sample destination pixel.
#define MZ_TAPS_VERT_PASSES(X)                                                                                         \
    X(gTaps4VertU8, gTaps4VertU8Skip4th, gTaps6VertU8, gTaps6VertU8Skip4th, uint8_t)                                   \
    X(gTaps4VertU16, gTaps4VertU16Skip4th, gTaps6VertU16, gTaps6VertU16Skip4th, uint16_t)                              \
    X(gTaps4VertF32, gTaps4VertF32Skip4th, gTaps6VertF32, gTaps6VertF32Skip4th, float)                                 \
    X(gTaps4VertS16, gTaps4VertS16Skip4th, gTaps6VertS16, gTaps6VertS16Skip4th, int16_t)

#define MZ_DECLARE_TAPS_VERT(v4, v4skip, v6, v6skip, T)                                                                \
    void v4(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,          \
            const float* row3);                                                                                        \
    void v4skip(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,      \
                const float* row3);                                                                                    \
    void v6(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,          \
            const float* row3, const float* row4, const float* row5);                                                  \
    void v6skip(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,      \
                const float* row3, const float* row4, const float* row5);
MZ_TAPS_VERT_PASSES(MZ_DECLARE_TAPS_VERT)
#undef MZ_DECLARE_TAPS_VERT

// The vertical passes of a sample type and tap count under one signature,
// the rows given as the kernel's window (the topmost first). Internal
// linkage, as the processor-class copies include this header too.
namespace
{
template <typename T, int Taps> struct gTapsVertical;
#define MZ_TAPS_VERTICAL(v4, v4skip, v6, v6skip, T)                                                                    \
    template <> struct gTapsVertical<T, 4>                                                                             \
    {                                                                                                                  \
        static void vert(T* dst, int count, const float* w, float* const* r)                                           \
        {                                                                                                              \
            v4(dst, count, w, r[0], r[1], r[2], r[3]);                                                                 \
        }                                                                                                              \
        static void vertSkip4th(T* dst, int count, const float* w, float* const* r)                                    \
        {                                                                                                              \
            v4skip(dst, count, w, r[0], r[1], r[2], r[3]);                                                             \
        }                                                                                                              \
    };                                                                                                                 \
    template <> struct gTapsVertical<T, 6>                                                                             \
    {                                                                                                                  \
        static void vert(T* dst, int count, const float* w, float* const* r)                                           \
        {                                                                                                              \
            v6(dst, count, w, r[0], r[1], r[2], r[3], r[4], r[5]);                                                     \
        }                                                                                                              \
        static void vertSkip4th(T* dst, int count, const float* w, float* const* r)                                    \
        {                                                                                                              \
            v6skip(dst, count, w, r[0], r[1], r[2], r[3], r[4], r[5]);                                                 \
        }                                                                                                              \
    };
MZ_TAPS_VERT_PASSES(MZ_TAPS_VERTICAL)
#undef MZ_TAPS_VERTICAL
} // namespace

// Copies count 32-bit elements; -8 for a null pointer, -6 for count <= 0, in
// which cases nothing is copied. Source and destination must not overlap.
gResizeStatus gCopy32(const void* src, void* dst, int count);

// Copies n bytes (none for n <= 0) and returns dst: single bytes up to a
// 4-byte aligned destination, then 32-byte blocks as 32-bit words, then the
// tail. Source and destination must not overlap.
void* gCopyBytes(const void* src, void* dst, int n);
