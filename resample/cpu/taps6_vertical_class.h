/*
 * Adapts the suffixed 6-tap vertical passes, which take six separate row pointers, to callers that
 * hold those rows as an array of pointers. ClassTaps6Vertical<T> has a specialisation for each
 * listed sample type, and its two static functions only unpack the array and convert the count.
 */
#pragma once
// The class's 6-tap vertical passes under the row window's signature
// (gTapsVertical in resample/extra/row_passes.h), for its Lanczos and 6-tap
// weight-record kernels alike: included by a class's kernel file after
// MZ_CLASS_SUFFIX names the class.

#include <cstdint>

#include "resample/cpu/lanczos_names.h"

namespace
{

template <typename T> struct ClassTaps6Vertical;
// Only v6, v6skip and T are used; the 4-tap names fill their places in the list. Entries r[0] to
// r[5] are read even for a count of 0, so the array must always have six. A negative count would
// turn into a huge unsigned one.
#define MZ_TAPS6_CLASS_VERTICAL(v4, v4skip, v6, v6skip, T)                                                             \
    template <> struct ClassTaps6Vertical<T>                                                                           \
    {                                                                                                                  \
        static void vert(T* dst, int count, const float* w, float* const* r)                                           \
        {                                                                                                              \
            MZ_CLASS_CAT(v6, MZ_CLASS_SUFFIX)                                                                          \
            (dst, static_cast<uint32_t>(count), w, r[0], r[1], r[2], r[3], r[4], r[5]);                                \
        }                                                                                                              \
        static void vertSkip4th(T* dst, int count, const float* w, float* const* r)                                    \
        {                                                                                                              \
            MZ_CLASS_CAT(v6skip, MZ_CLASS_SUFFIX)                                                                      \
            (dst, static_cast<uint32_t>(count), w, r[0], r[1], r[2], r[3], r[4], r[5]);                                \
        }                                                                                                              \
    };
// The suffix is pasted in during this expansion, so it must be defined by now.
MZ_TAPS_VERT_PASSES(MZ_TAPS6_CLASS_VERTICAL)
#undef MZ_TAPS6_CLASS_VERTICAL

} // namespace
