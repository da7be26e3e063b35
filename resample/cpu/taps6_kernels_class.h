#pragma once
// The shared source of the processor classes' 6-tap weight-record kernels:
// included once by each class's file after MZ_CLASS_SUFFIX names the class.
// The kernels are the baseline's walk (resample/extra/taps_run.h) over the
// class's 6-tap passes (resample/cpu/taps6_class.h); they return at once for
// a width or height of 0 or less, since those passes need a count of at
// least 1.

#include <cstdint>

#include "resample/cpu/lanczos_names.h"
#include "resample/cpu/taps6_pass_set_class.h"
#include "resample/cpu/taps_names.h"
#include "resample/extra/row_passes.h"
#include "resample/extra/taps_run.h"

#define MZ_TAPS6_KERNELS_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

template <typename T, int Taps> using ClassTaps6 = ClassTaps6Set<T>;

} // namespace

#define MZ_TAPS6_CLASS_KERNEL_DEFINE(name, T, Kernel) MZ_TAPS_DEFINITION(MZ_TAPS6_KERNELS_CLASS_NAME(name), T, Kernel)
#define MZ_TAPS_PASS_SET ClassTaps6
MZ_TAPS6_KERNELS(MZ_TAPS6_CLASS_KERNEL_DEFINE)
#undef MZ_TAPS_PASS_SET
#undef MZ_TAPS6_CLASS_KERNEL_DEFINE
