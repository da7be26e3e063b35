#pragma once
// The names of the processor classes' Lanczos kernels and their row passes,
// declared from the baseline's lists (resample/extra/extra_kernels.h and
// row_passes.h) with the class suffix, so a class's names cannot drift from
// the baseline's.
//
// The class passes take the baseline's arguments in the baseline's order,
// with these differences:
//  - the 6-tap inner passes (gTaps6Horz...) and vertical passes
//    (gTaps6Vert...) take the count as an unsigned 32-bit number and return
//    nothing; a vertical pass with a count of 0 writes nothing, and so does
//    an inner pass (the baseline's callers never hand one an empty run);
//  - the vertical passes read their rows with aligned 16-byte loads whenever
//    they process a block of four (four samples, or two Skip4th pixels), so
//    the rows then start on a 16-byte boundary;
//  - the four-channel inner passes store each position's four floats with
//    one aligned 16-byte store, so their output row starts on a 16-byte
//    boundary; the one-channel inner passes need their weight records on an
//    8-byte boundary, and which of two summation groupings a position takes
//    depends on whether the first record starts on a 16-byte boundary;
//  - the Lanczos horizontal passes hand the positions whose six taps lie
//    inside the image to the class's inner pass in one call.

#include <cstdint>

#include "resample/cpu/class_kernels.h"
#include "resample/extra/extra_kernels.h"
#include "resample/extra/row_passes.h"

#define MZ_TAPS6_CLASS_HORZ(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                                     \
    void MZ_CLASS_CAT(t6c4, MZ_LANCZOS_NAMES_SUFFIX)(const T* row, const int32_t* colOffsets, const float* colWeights, \
                                                     float* out, uint32_t count);                                      \
    void MZ_CLASS_CAT(t6c3, MZ_LANCZOS_NAMES_SUFFIX)(const T* row, int pixelStride, const int32_t* colOffsets,         \
                                                     const float* colWeights, float* out, uint32_t count);             \
    void MZ_CLASS_CAT(t6c1, MZ_LANCZOS_NAMES_SUFFIX)(const T* row, const int32_t* colOffsets, const float* colWeights, \
                                                     float* out, uint32_t count);
#define MZ_TAPS6_CLASS_VERT(v4, v4skip, v6, v6skip, T)                                                                 \
    void MZ_CLASS_CAT(v6, MZ_LANCZOS_NAMES_SUFFIX)(T * dst, uint32_t count, const float* weights, const float* row0,   \
                                                   const float* row1, const float* row2, const float* row3,            \
                                                   const float* row4, const float* row5);                              \
    void MZ_CLASS_CAT(v6skip, MZ_LANCZOS_NAMES_SUFFIX)(T * dst, uint32_t count, const float* weights,                  \
                                                       const float* row0, const float* row1, const float* row2,        \
                                                       const float* row3, const float* row4, const float* row5);
#define MZ_LANCZOS_CLASS_HORZ(c4, c3, c1, T)                                                                           \
    void MZ_CLASS_CAT(c4, MZ_LANCZOS_NAMES_SUFFIX)(const T* row, const int32_t* colOffsets, const float* colWeights,   \
                                                   float* out, int width, int columnsLeft, int widthFromRegion);       \
    void MZ_CLASS_CAT(c3, MZ_LANCZOS_NAMES_SUFFIX)(const T* row, int samplesPerPixel, const int32_t* colOffsets,       \
                                                   const float* colWeights, float* out, int width, int columnsLeft,    \
                                                   int widthFromRegion);                                               \
    void MZ_CLASS_CAT(c1, MZ_LANCZOS_NAMES_SUFFIX)(const T* row, const int32_t* colOffsets, const float* colWeights,   \
                                                   float* out, int width, int columnsLeft, int widthFromRegion);
#define MZ_LANCZOS_CLASS_KERNEL(name, T, Kernel) Kernel<T> MZ_CLASS_CAT(name, MZ_LANCZOS_NAMES_SUFFIX);

#define MZ_LANCZOS_CLASS_NAMES                                                                                         \
    MZ_TAPS_HORZ_PASSES(MZ_TAPS6_CLASS_HORZ)                                                                           \
    MZ_TAPS_VERT_PASSES(MZ_TAPS6_CLASS_VERT)                                                                           \
    MZ_LANCZOS_HORZ_PASSES(MZ_LANCZOS_CLASS_HORZ)                                                                      \
    MZ_LANCZOS_KERNELS(MZ_LANCZOS_CLASS_KERNEL)

#define MZ_LANCZOS_NAMES_SUFFIX _SSE3
MZ_LANCZOS_CLASS_NAMES
#undef MZ_LANCZOS_NAMES_SUFFIX
#define MZ_LANCZOS_NAMES_SUFFIX _SSSE3
MZ_LANCZOS_CLASS_NAMES
#undef MZ_LANCZOS_NAMES_SUFFIX
#define MZ_LANCZOS_NAMES_SUFFIX _SSE41
MZ_LANCZOS_CLASS_NAMES
#undef MZ_LANCZOS_NAMES_SUFFIX

#undef MZ_LANCZOS_CLASS_NAMES
#undef MZ_LANCZOS_CLASS_KERNEL
#undef MZ_LANCZOS_CLASS_HORZ
#undef MZ_TAPS6_CLASS_VERT
#undef MZ_TAPS6_CLASS_HORZ
