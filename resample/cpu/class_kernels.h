#pragma once
// The names of the processor-class copies (classes 1 to 3: suffixes _SSE3,
// _SSSE3, _SSE41), declared from the same lists as the baseline names, so a
// class's names and slots cannot drift from the baseline's.

#include <cstdint>

#include "resample/kernel_table.h"
#include "resample/linear_kernels.h"
#include "resample/resize_body.h"
#include "resample/resize_class.h"

#define MZ_CLASS_CAT_(a, b) a##b
#define MZ_CLASS_CAT(a, b) MZ_CLASS_CAT_(a, b)

// The classes beyond the baseline, as X(suffix).
#define MZ_CLASS_SUFFIXES(X) X(_SSE3) X(_SSSE3) X(_SSE41)

// Per class: its 48-slot kernel table (the baseline's layout), its nine
// supersampling kernels, its Lanczos weight builder and its two drivers,
// which do what the baseline drivers do with the class's kernels.
#define MZ_DECLARE_CLASS_NAMES(suffix)                                                                                 \
    extern const gResizeKernel gResizeKernelTable##suffix[kResizeKernelSlots];                                         \
    extern const gSuperSampleKernelSet gSuperSampleKernels##suffix;                                                    \
    gLanczosWeightBuilder gLanczosWeights##suffix;                                                                     \
    gSuperSampleDriver gResizeSuperSample##suffix;                                                                     \
    gInterpolateDriver gResizeInterpolate##suffix;
MZ_CLASS_SUFFIXES(MZ_DECLARE_CLASS_NAMES)
#undef MZ_DECLARE_CLASS_NAMES

// The nearest kernels of classes 2 and 3, which share them; class 1 uses the
// baseline's.
#define MZ_DECLARE_NEAREST_SSSE3(name, S, layout) gNearestKernel name##_SSSE3;
MZ_NEAREST_KERNELS(MZ_DECLARE_NEAREST_SSSE3)
#undef MZ_DECLARE_NEAREST_SSSE3
