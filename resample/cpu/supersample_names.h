#pragma once
// The supersampling kernels and row accumulators of processor classes 1 to 3
// (suffixes _SSE3, _SSSE3, _SSE41), declared from the baseline's kernel lists
// and one list of row accumulators, so no class can miss a name.
//
// Kernels: the arguments and results of the baseline kernel of the same name
// (resample/supersample.h); they differ from it only where a one-channel run
// of eight or more values is added eight at a time, whose four partial sums
// they combine as (S0 + S1) + (S2 + S3) where the baseline forms
// (S0 + S2) + (S1 + S3).
//
// Row accumulators: for each of `width` columns (C1) or pixels (C4: four
// samples, C3: the first three of pixelStride 4, or of 3 for any other
// stride), overwrite the accumulator entry with the sum of that sample over
// `rows` rows (at least 1) srcStep bytes apart, a negative step going
// upwards. Integer samples widen (S16 with its sign) into 32-bit sums that
// wrap; float sums start at +0.0 and add the rows in order. Only the entries
// of the summed samples are written; the accumulator must lie on a 16-byte
// boundary. The S16 members have no caller.

#include <cstdint>

#include "resample/resize_class.h"
#include "resample/supersample.h"

// X(tag, sample type, accumulator type)
#define MZ_CLASS_SUM_ROWS(X)                                                                                           \
    X(U8, uint8_t, int32_t)                                                                                            \
    X(U16, uint16_t, int32_t)                                                                                          \
    X(S16, int16_t, int32_t)                                                                                           \
    X(F32, float, float)

#define MZ_SUPERSAMPLE_NAME_CAT_(a, b) a##b
#define MZ_SUPERSAMPLE_NAME_CAT(a, b) MZ_SUPERSAMPLE_NAME_CAT_(a, b)

#define MZ_DECLARE_CLASS_SUM_ROWS(Tag, T, A)                                                                           \
    void MZ_SUPERSAMPLE_NAME_CAT(gSumRows##Tag##C1, MZ_SUPERSAMPLE_NAME_SUFFIX)(                                       \
        const T* src, int srcStep, uint32_t width, uint32_t rows, A* acc);                                             \
    void MZ_SUPERSAMPLE_NAME_CAT(gSumRows##Tag##C4, MZ_SUPERSAMPLE_NAME_SUFFIX)(                                       \
        const T* src, int srcStep, uint32_t width, uint32_t rows, A* acc);                                             \
    void MZ_SUPERSAMPLE_NAME_CAT(gSumRows##Tag##C3, MZ_SUPERSAMPLE_NAME_SUFFIX)(                                       \
        const T* src, int srcStep, uint32_t width, uint32_t rows, A* acc, int pixelStride);
#define MZ_DECLARE_CLASS_SUPERSAMPLE(name, T, layout)                                                                  \
    gSuperSampleKernel<T> MZ_SUPERSAMPLE_NAME_CAT(name, MZ_SUPERSAMPLE_NAME_SUFFIX);
#define MZ_DECLARE_CLASS_SUPERSAMPLE_C3(name, T)                                                                       \
    gSuperSampleC3Kernel<T> MZ_SUPERSAMPLE_NAME_CAT(name, MZ_SUPERSAMPLE_NAME_SUFFIX);
#define MZ_DECLARE_CLASS_SUPERSAMPLE_NAMES                                                                             \
    MZ_CLASS_SUM_ROWS(MZ_DECLARE_CLASS_SUM_ROWS)                                                                       \
    MZ_SUPERSAMPLE_KERNELS(MZ_DECLARE_CLASS_SUPERSAMPLE)                                                               \
    MZ_SUPERSAMPLE_C3_KERNELS(MZ_DECLARE_CLASS_SUPERSAMPLE_C3)

#define MZ_SUPERSAMPLE_NAME_SUFFIX _SSE3
MZ_DECLARE_CLASS_SUPERSAMPLE_NAMES
#undef MZ_SUPERSAMPLE_NAME_SUFFIX
#define MZ_SUPERSAMPLE_NAME_SUFFIX _SSSE3
MZ_DECLARE_CLASS_SUPERSAMPLE_NAMES
#undef MZ_SUPERSAMPLE_NAME_SUFFIX
#define MZ_SUPERSAMPLE_NAME_SUFFIX _SSE41
MZ_DECLARE_CLASS_SUPERSAMPLE_NAMES
#undef MZ_SUPERSAMPLE_NAME_SUFFIX

#undef MZ_DECLARE_CLASS_SUPERSAMPLE_NAMES
#undef MZ_DECLARE_CLASS_SUPERSAMPLE_C3
#undef MZ_DECLARE_CLASS_SUPERSAMPLE
#undef MZ_DECLARE_CLASS_SUM_ROWS
