#pragma once
// The names of the processor classes' bilinear kernels and their row passes,
// declared from lists with the class suffix, so a class's names cannot drift
// from the baseline's.
//
// The class passes compute what the baseline pass of the same name without
// the suffix computes, bit for bit (floats: apart from which NaN comes out
// where NaNs meet), and take its arguments in its order, with these
// differences:
//  - counts are unsigned 32-bit numbers, except in the F32 Skip4th pass and
//    the three passes shared by classes 2 and 3 (gLinearHorzU16C3_SSSE3,
//    gLinearHorzF32C4_SSSE3, gLinearHorzF32C3_SSSE3), whose counts are signed
//    and write nothing when 0 or less; a count of 0 writes nothing anywhere;
//  - the F32 full-row vertical pass takes the row weight by address;
//  - alignment: the C1 and C4 horizontal passes store into a row on a
//    16-byte boundary; the weight pairs of every integer horizontal pass
//    except the U16 C1 one start on a 16-byte boundary, and so do the F32
//    C1 pass's weights; the full-row vertical passes read rows on a 16-byte
//    boundary;
//  - the integer Skip4th vertical passes read each row for 3 count + 1
//    values and write whole pixels, rewriting a pixel's fourth sample with
//    the value they read from it just before (the 16-bit passes leave the
//    last pixel of an odd count alone).
// Class 1 kernels call the baseline gLinearHorzU16C3, gLinearHorzF32C4 and
// gLinearHorzF32C3; classes 2 and 3 share the three _SSSE3 passes above.

#include <cstdint>

#include "resample/cpu/class_kernels.h"
#include "resample/kernel_table.h"
#include "resample/linear_kernels.h"

#define MZ_LINEAR_CLASS_INT_PASSES(Tag, T, B, suffix)                                                                  \
    void gLinearHorz##Tag##C1##suffix(const T* src, uint32_t count, const int32_t* colOffsets,                         \
                                      const int16_t* colWeights, B* out);                                              \
    void gLinearHorz##Tag##C4##suffix(const T* src, uint32_t count, const int32_t* colOffsets,                         \
                                      const int16_t* colWeights, B* out);                                              \
    void gLinearVert##Tag##suffix(T* dst, uint32_t count, uint32_t weight, const B* row0, const B* row1);              \
    void gLinearVert##Tag##Skip4th##suffix(T* dst, uint32_t count, uint32_t weight, const B* row0, const B* row1);

// The three-channel horizontal passes each class has of its own (the U16 one
// is the baseline's in class 1 and shared by classes 2 and 3).
#define MZ_LINEAR_CLASS_C3_PASS(Tag, T, B, suffix)                                                                     \
    void gLinearHorz##Tag##C3##suffix(const T* src, uint32_t count, int pixelStride, const int32_t* colOffsets,        \
                                      const int16_t* colWeights, B* out);

#define MZ_LINEAR_CLASS_F32_PASSES(suffix)                                                                             \
    void gLinearHorzF32C1##suffix(const float* src, uint32_t count, const int32_t* colOffsets,                         \
                                  const float* colWeights, float* dst);                                                \
    void gLinearVertF32##suffix(float* dst, uint32_t count, const float* weight, const float* row0,                    \
                                const float* row1);                                                                    \
    void gLinearVertF32Skip4th##suffix(float* dst, int count, float weight, const float* row0, const float* row1);

#define MZ_LINEAR_CLASS_KERNEL(name, T, oneChannel, suffix) gLinearKernel<T> name##suffix;

#define MZ_LINEAR_CLASS_NAMES(suffix)                                                                                  \
    MZ_LINEAR_CLASS_INT_PASSES(U8, uint8_t, int16_t, suffix)                                                           \
    MZ_LINEAR_CLASS_INT_PASSES(U16, uint16_t, uint16_t, suffix)                                                        \
    MZ_LINEAR_CLASS_INT_PASSES(S16, int16_t, int16_t, suffix)                                                          \
    MZ_LINEAR_CLASS_C3_PASS(U8, uint8_t, int16_t, suffix)                                                              \
    MZ_LINEAR_CLASS_C3_PASS(S16, int16_t, int16_t, suffix)                                                             \
    MZ_LINEAR_CLASS_F32_PASSES(suffix)

#define MZ_LINEAR_KERNEL_SSE3(name, T, oneChannel) MZ_LINEAR_CLASS_KERNEL(name, T, oneChannel, _SSE3)
#define MZ_LINEAR_KERNEL_SSSE3(name, T, oneChannel) MZ_LINEAR_CLASS_KERNEL(name, T, oneChannel, _SSSE3)
#define MZ_LINEAR_KERNEL_SSE41(name, T, oneChannel) MZ_LINEAR_CLASS_KERNEL(name, T, oneChannel, _SSE41)
MZ_CLASS_SUFFIXES(MZ_LINEAR_CLASS_NAMES)
MZ_LINEAR_KERNELS(MZ_LINEAR_KERNEL_SSE3)
MZ_LINEAR_KERNELS(MZ_LINEAR_KERNEL_SSSE3)
MZ_LINEAR_KERNELS(MZ_LINEAR_KERNEL_SSE41)
#undef MZ_LINEAR_KERNEL_SSE3
#undef MZ_LINEAR_KERNEL_SSSE3
#undef MZ_LINEAR_KERNEL_SSE41

// The passes classes 2 and 3 share.
void gLinearHorzU16C3_SSSE3(const uint16_t* src, int count, int pixelStride, const int32_t* colOffsets,
                            const int16_t* colWeights, uint16_t* out);
void gLinearHorzF32C4_SSSE3(const float* src, int count, const int32_t* colOffsets, const float* colWeights,
                            float* dst);
void gLinearHorzF32C3_SSSE3(const float* src, int count, int pixelStride, const int32_t* colOffsets,
                            const float* colWeights, float* dst);
