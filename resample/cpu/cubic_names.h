#pragma once
// The names of the processor classes' cubic kernels and their row passes,
// declared for every class from one list, so a class's names cannot drift.
//
// The class passes differ from the baseline's in their arguments:
//  - the vertical passes take the row's fraction by pointer, except the F32
//    Skip4th passes, which take it by value;
//  - the four-at-a-time loops (...Vec4), called only by their own class's
//    pass of the same type and form, and the C3 and C4 horizontal passes
//    take their counts as unsigned 32-bit numbers;
//  - the loops read the float rows, and the C1 loops the fractions, with
//    aligned 16-byte loads, and the C1 loops and C4 passes write their output
//    row with aligned 16-byte stores: those arrays start on a 16-byte
//    boundary, as the drivers' 32-byte aligned buffers do.

#include <cstdint>

#include "resample/cpu/class_kernels.h"
#include "resample/cubic_kernels.h"

// The sample types of the cubic passes, as X(tag, type).
#define MZ_CUBIC_CLASS_TYPES(X) X(U8, uint8_t) X(U16, uint16_t) X(F32, float)
#define MZ_CUBIC_CLASS_INTEGER_TYPES(X) X(U8, uint8_t) X(U16, uint16_t)

#define MZ_CUBIC_CLASS_PASS_NAMES(Tag, T, suffix)                                                                      \
    void gCubicHorz##Tag##C1##suffix(const T* src, int count, const int32_t* colOffsets, const float* colFractions,    \
                                     float* out);                                                                      \
    void gCubicHorz##Tag##C1Vec4##suffix(const T* src, uint32_t count, const int32_t* colOffsets,                      \
                                         const float* colFractions, float* out);                                       \
    void gCubicHorz##Tag##C4##suffix(const T* src, uint32_t count, const int32_t* colOffsets,                          \
                                     const float* colFractions, float* out);                                           \
    void gCubicHorz##Tag##C3##suffix(const T* src, uint32_t count, int pixelStride, const int32_t* colOffsets,         \
                                     const float* colFractions, float* out);                                           \
    void gCubicVert##Tag##suffix(T* dst, int count, const float* t, const float* r0, const float* r1, const float* r2, \
                                 const float* r3);                                                                     \
    void gCubicVert##Tag##Vec4##suffix(T* dst, uint32_t n, const float* t, const float* r0, const float* r1,           \
                                       const float* r2, const float* r3);
#define MZ_CUBIC_CLASS_SKIP_NAMES(Tag, T, suffix)                                                                      \
    void gCubicVert##Tag##Skip4th##suffix(T* dst, int pixels, const float* t, const float* r0, const float* r1,        \
                                          const float* r2, const float* r3);                                           \
    void gCubicVert##Tag##Skip4thVec4##suffix(T* dst, uint32_t n, const float* t, const float* r0, const float* r1,    \
                                              const float* r2, const float* r3);

#define MZ_CUBIC_CLASS_NAMES(suffix)                                                                                   \
    MZ_CUBIC_CLASS_PASS_NAMES(U8, uint8_t, suffix)                                                                     \
    MZ_CUBIC_CLASS_PASS_NAMES(U16, uint16_t, suffix)                                                                   \
    MZ_CUBIC_CLASS_PASS_NAMES(F32, float, suffix)                                                                      \
    MZ_CUBIC_CLASS_SKIP_NAMES(U8, uint8_t, suffix)                                                                     \
    MZ_CUBIC_CLASS_SKIP_NAMES(U16, uint16_t, suffix)                                                                   \
    void gCubicVertF32Skip4th##suffix(float* dst, int pixels, float t, const float* r0, const float* r1,               \
                                      const float* r2, const float* r3);
MZ_CLASS_SUFFIXES(MZ_CUBIC_CLASS_NAMES)
#undef MZ_CUBIC_CLASS_NAMES
#undef MZ_CUBIC_CLASS_SKIP_NAMES
#undef MZ_CUBIC_CLASS_PASS_NAMES

#define MZ_CUBIC_CLASS_KERNEL(name, T, oneChannel)                                                                     \
    gCubicKernel<T> name##_SSE3;                                                                                       \
    gCubicKernel<T> name##_SSSE3;                                                                                      \
    gCubicKernel<T> name##_SSE41;
MZ_CUBIC_KERNELS(MZ_CUBIC_CLASS_KERNEL)
#undef MZ_CUBIC_CLASS_KERNEL
