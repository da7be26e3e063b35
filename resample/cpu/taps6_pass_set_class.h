/*
 * Gives the kernel walks one type, ClassTaps6Set<T>, whose static functions forward to the 6-tap
 * passes carrying the including file's suffix. A horizontal and a vertical base supply the
 * functions; each converts the walk's int count to the pass's uint32_t and adds no arithmetic. The
 * unnamed namespace gives each kernel file its own copy, so the same template names can lead to
 * _SSE3 passes in one file and _SSE41 passes in another without clashing.
 */
#pragma once
// The class's 6-tap inner and vertical passes under the signatures of the
// kernels' walks (the window signature of gTapsVertical in
// resample/extra/row_passes.h for the vertical ones), for its Lanczos and
// 6-tap weight-record kernels alike: included by a class's kernel file after
// MZ_CLASS_SUFFIX names the class.

#include <cstdint>

#include "resample/cpu/lanczos_names.h"
#include "resample/cpu/taps_names.h"

// MZ_CLASS_SUFFIX is read where this macro is used, not here, so it must still be defined when the
// lists below expand.
#define MZ_TAPS6_PASS_SET_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

// Declared without a body: a sample type absent from the pass list fails to compile instead of
// falling back to something generic.
template <typename T> struct ClassTaps6Horizontal;
// The t4 names are accepted and left unused, because the list passes both tap counts. width counts
// output positions, not floats: horzC4 with width 5 writes 20 floats and reads 30 weights, six per
// position. It must not be negative, since -1 would become 4294967295 in the cast.
#define MZ_TAPS6_CLASS_HORIZONTAL(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                               \
    template <> struct ClassTaps6Horizontal<T>                                                                         \
    {                                                                                                                  \
        static void horzC4(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            MZ_TAPS6_PASS_SET_NAME(t6c4)(row, o, w, out, static_cast<uint32_t>(width));                                \
        }                                                                                                              \
        static void horzC3(const T* row, int stride, const int32_t* o, const float* w, float* out, int width)          \
        {                                                                                                              \
            MZ_TAPS6_PASS_SET_NAME(t6c3)(row, stride, o, w, out, static_cast<uint32_t>(width));                        \
        }                                                                                                              \
        static void horzC1(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            MZ_TAPS6_PASS_SET_NAME(t6c1)(row, o, w, out, static_cast<uint32_t>(width));                                \
        }                                                                                                              \
    };
MZ_TAPS_HORZ_PASSES(MZ_TAPS6_CLASS_HORIZONTAL)
#undef MZ_TAPS6_CLASS_HORIZONTAL

template <typename T> struct ClassTaps6Vertical;
// r must hold six row pointers in tap order, r[0] being weighted by w[0]. count means samples in
// vert but pixels in vertSkip4th, where 2 pixels are 6 packed floats and already make one block of
// four, for which the rows must start on 16-byte boundaries.
#define MZ_TAPS6_CLASS_VERTICAL(v4, v4skip, v6, v6skip, T)                                                             \
    template <> struct ClassTaps6Vertical<T>                                                                           \
    {                                                                                                                  \
        static void vert(T* dst, int count, const float* w, float* const* r)                                           \
        {                                                                                                              \
            MZ_TAPS6_PASS_SET_NAME(v6)                                                                                 \
            (dst, static_cast<uint32_t>(count), w, r[0], r[1], r[2], r[3], r[4], r[5]);                                \
        }                                                                                                              \
        static void vertSkip4th(T* dst, int count, const float* w, float* const* r)                                    \
        {                                                                                                              \
            MZ_TAPS6_PASS_SET_NAME(v6skip)                                                                             \
            (dst, static_cast<uint32_t>(count), w, r[0], r[1], r[2], r[3], r[4], r[5]);                                \
        }                                                                                                              \
    };
// A file that expands this list cannot also include taps6_vertical_class.h, which defines the same
// specialisations.
MZ_TAPS_VERT_PASSES(MZ_TAPS6_CLASS_VERTICAL)
#undef MZ_TAPS6_CLASS_VERTICAL

template <typename T> struct ClassTaps6Set : ClassTaps6Horizontal<T>, ClassTaps6Vertical<T>
{
};

} // namespace
