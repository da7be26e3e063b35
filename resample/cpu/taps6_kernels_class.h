#pragma once
// The shared source of the processor classes' 6-tap weight-record kernels:
// included once by each class's file after MZ_CLASS_SUFFIX names the class.
// The kernels are the baseline's walk (resample/extra/taps_run.h) over the
// class's 6-tap passes (resample/cpu/taps6_class.h); they return at once for
// a width or height of 0 or less, since those passes need a count of at
// least 1.

#include <cstdint>

#include "resample/cpu/lanczos_names.h"
#include "resample/cpu/taps6_vertical_class.h"
#include "resample/cpu/taps_names.h"
#include "resample/extra/row_passes.h"
#include "resample/extra/taps_run.h"

#define MZ_TAPS6_KERNELS_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

// The class's 6-tap passes under the walk's signatures.
template <typename T> struct ClassTaps6Horizontal;
#define MZ_TAPS6_CLASS_PASS_SET(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                                 \
    template <> struct ClassTaps6Horizontal<T>                                                                         \
    {                                                                                                                  \
        static void horzC4(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            MZ_TAPS6_KERNELS_CLASS_NAME(t6c4)(row, o, w, out, static_cast<uint32_t>(width));                           \
        }                                                                                                              \
        static void horzC3(const T* row, int stride, const int32_t* o, const float* w, float* out, int width)          \
        {                                                                                                              \
            MZ_TAPS6_KERNELS_CLASS_NAME(t6c3)(row, stride, o, w, out, static_cast<uint32_t>(width));                   \
        }                                                                                                              \
        static void horzC1(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            MZ_TAPS6_KERNELS_CLASS_NAME(t6c1)(row, o, w, out, static_cast<uint32_t>(width));                           \
        }                                                                                                              \
    };
MZ_TAPS_HORZ_PASSES(MZ_TAPS6_CLASS_PASS_SET)
#undef MZ_TAPS6_CLASS_PASS_SET

template <typename T> struct ClassTaps6Set : ClassTaps6Horizontal<T>, ClassTaps6Vertical<T>
{
};
template <typename T, int Taps> using ClassTaps6 = ClassTaps6Set<T>;

} // namespace

#define MZ_TAPS6_CLASS_KERNEL_DEFINE(name, T, Kernel) MZ_TAPS_DEFINITION(MZ_TAPS6_KERNELS_CLASS_NAME(name), T, Kernel)
#define MZ_TAPS_PASS_SET ClassTaps6
MZ_TAPS6_KERNELS(MZ_TAPS6_CLASS_KERNEL_DEFINE)
#undef MZ_TAPS_PASS_SET
#undef MZ_TAPS6_CLASS_KERNEL_DEFINE
