#pragma once
// The names of the processor classes' 4-tap and 6-tap weight-record kernels
// and of their 4-tap row passes, declared for every class from the baseline's
// lists (resample/extra/extra_kernels.h and row_passes.h), so a class's names
// cannot drift. Class 3 has no float 4-tap kernels or passes: its table holds
// class 2's. The 6-tap kernels call the classes' 6-tap passes
// (resample/cpu/lanczos_names.h).
//
// The class 4-tap passes take the baseline's arguments; they differ in that
// the vertical passes read their rows, and the four- and one-channel
// horizontal passes their weight records, with aligned 16-byte loads, and
// those horizontal passes write their output rows with aligned 16-byte
// stores: such arrays start on a 16-byte boundary, as the drivers' 32-byte
// aligned buffers do.

#include <cstdint>

#include "resample/cpu/class_kernels.h"
#include "resample/extra/extra_kernels.h"

#define MZ_TAPS4_CLASS_PASS_NAMES(Tag, T, suffix)                                                                      \
    void gTaps4Horz##Tag##C4##suffix(const T* row, int width, const int32_t* colOffsets, const float* colWeights,      \
                                     float* out);                                                                      \
    void gTaps4Horz##Tag##C3##suffix(const T* row, int width, int pixelStride, const int32_t* colOffsets,              \
                                     const float* colWeights, float* out);                                             \
    void gTaps4Horz##Tag##C1##suffix(const T* row, int width, const int32_t* colOffsets, const float* colWeights,      \
                                     float* out);                                                                      \
    void gTaps4Vert##Tag##suffix(T* dst, int count, const float* weights, const float* row0, const float* row1,        \
                                 const float* row2, const float* row3);                                                \
    void gTaps4Vert##Tag##Skip4th##suffix(T* dst, int count, const float* weights, const float* row0,                  \
                                          const float* row1, const float* row2, const float* row3);

#define MZ_TAPS4_CLASS_INTEGER_NAMES(suffix)                                                                           \
    MZ_TAPS4_CLASS_PASS_NAMES(U8, uint8_t, suffix)                                                                     \
    MZ_TAPS4_CLASS_PASS_NAMES(U16, uint16_t, suffix)                                                                   \
    MZ_TAPS4_CLASS_PASS_NAMES(S16, int16_t, suffix)
MZ_TAPS4_CLASS_INTEGER_NAMES(_SSE3)
MZ_TAPS4_CLASS_INTEGER_NAMES(_SSSE3)
MZ_TAPS4_CLASS_INTEGER_NAMES(_SSE41)
MZ_TAPS4_CLASS_PASS_NAMES(F32, float, _SSE3)
MZ_TAPS4_CLASS_PASS_NAMES(F32, float, _SSSE3)
#undef MZ_TAPS4_CLASS_INTEGER_NAMES

// The kernels; class 3 declares no float 4-tap kernel.
#define MZ_TAPS4_SSE41_uint8_t(name, Kernel, T) Kernel<T> name##_SSE41;
#define MZ_TAPS4_SSE41_uint16_t(name, Kernel, T) Kernel<T> name##_SSE41;
#define MZ_TAPS4_SSE41_int16_t(name, Kernel, T) Kernel<T> name##_SSE41;
#define MZ_TAPS4_SSE41_float(name, Kernel, T)
#define MZ_TAPS4_CLASS_KERNEL(name, T, Kernel)                                                                         \
    Kernel<T> name##_SSE3;                                                                                             \
    Kernel<T> name##_SSSE3;                                                                                            \
    MZ_TAPS4_SSE41_##T(name, Kernel, T)
#define MZ_TAPS6_CLASS_KERNEL(name, T, Kernel)                                                                         \
    Kernel<T> name##_SSE3;                                                                                             \
    Kernel<T> name##_SSSE3;                                                                                            \
    Kernel<T> name##_SSE41;
MZ_TAPS4_KERNELS(MZ_TAPS4_CLASS_KERNEL)
MZ_TAPS6_KERNELS(MZ_TAPS6_CLASS_KERNEL)
#undef MZ_TAPS6_CLASS_KERNEL
#undef MZ_TAPS4_CLASS_KERNEL
