// The kernel tables and supersampling kernel sets of processor classes 1 to 3.
// Compiled for the baseline: only addresses live here.

#include "resample/cpu/class_kernels.h"
#include "resample/cpu/cubic_names.h"
#include "resample/cpu/lanczos_names.h"
#include "resample/cpu/linear_names.h"
#include "resample/cpu/supersample_names.h"
#include "resample/cpu/taps_names.h"
#include "resample/cubic_kernels.h"
#include "resample/extra/extra_kernels.h"
#include "resample/linear_kernels.h"
#include "resample/supersample.h"

// The nearest slots from MZ_NEAREST_SUFFIX: the baseline's or class 2's.
#define MZ_NEAREST_SLOT(name) gResizeKernelOf(&MZ_CLASS_CAT(name, MZ_NEAREST_SUFFIX)),
#define MZ_LINEAR_SLOT(name, ...) gResizeKernelOf(&MZ_CLASS_CAT(name, MZ_TABLE_SUFFIX)),
#define MZ_TAPS6_SLOT(name, ...) gResizeKernelOf(&MZ_CLASS_CAT(name, MZ_TABLE_SUFFIX)),
#define MZ_CUBIC_SLOT(name, ...) gResizeKernelOf(&MZ_CLASS_CAT(name, MZ_TABLE_SUFFIX)),
#define MZ_LANCZOS_SLOT(name, ...) gResizeKernelOf(&MZ_CLASS_CAT(name, MZ_TABLE_SUFFIX)),
// The float 4-tap kernels may come from another class (MZ_TAPS4_F32_SUFFIX).
#define MZ_TAPS4_SUFFIX_uint8_t MZ_TABLE_SUFFIX
#define MZ_TAPS4_SUFFIX_uint16_t MZ_TABLE_SUFFIX
#define MZ_TAPS4_SUFFIX_int16_t MZ_TABLE_SUFFIX
#define MZ_TAPS4_SUFFIX_float MZ_TAPS4_F32_SUFFIX
#define MZ_TAPS4_SLOT(name, T, ...) gResizeKernelOf(&MZ_CLASS_CAT(name, MZ_TAPS4_SUFFIX_##T)),

// One class table: the nearest slots from MZ_NEAREST_SUFFIX, the rest from
// the class itself (MZ_TABLE_SUFFIX).
// clang-format off
#define MZ_CLASS_TABLE                                                                                  \
    {MZ_NEAREST_SLOTS(MZ_NEAREST_SLOT) MZ_LINEAR_KERNELS(MZ_LINEAR_SLOT) MZ_TAPS4_KERNELS(MZ_TAPS4_SLOT)                 \
     MZ_TAPS6_KERNELS(MZ_TAPS6_SLOT) MZ_CUBIC_KERNELS(MZ_CUBIC_SLOT) MZ_LANCZOS_KERNELS(MZ_LANCZOS_SLOT)}
// clang-format on

#define MZ_SUPERSAMPLE_TRIPLE(Tag, suffix)                                                                             \
    {                                                                                                                  \
        &gSuperSample##Tag##C1##suffix, &gSuperSample##Tag##C4##suffix, &gSuperSample##Tag##C3##suffix                 \
    }
#define MZ_SUPERSAMPLE_SET(suffix)                                                                                     \
    {                                                                                                                  \
        MZ_SUPERSAMPLE_TRIPLE(U16, suffix), MZ_SUPERSAMPLE_TRIPLE(F32, suffix), MZ_SUPERSAMPLE_TRIPLE(U8, suffix)      \
    }

// Class 1: the baseline nearest kernels.
#define MZ_TABLE_SUFFIX _SSE3
#define MZ_NEAREST_SUFFIX
#define MZ_TAPS4_F32_SUFFIX _SSE3
const gResizeKernel gResizeKernelTable_SSE3[kResizeKernelSlots] = MZ_CLASS_TABLE;
#undef MZ_TAPS4_F32_SUFFIX
#undef MZ_NEAREST_SUFFIX
#undef MZ_TABLE_SUFFIX

// Class 2: its own nearest kernels.
#define MZ_TABLE_SUFFIX _SSSE3
#define MZ_NEAREST_SUFFIX _SSSE3
#define MZ_TAPS4_F32_SUFFIX _SSSE3
const gResizeKernel gResizeKernelTable_SSSE3[kResizeKernelSlots] = MZ_CLASS_TABLE;
#undef MZ_TAPS4_F32_SUFFIX
#undef MZ_NEAREST_SUFFIX
#undef MZ_TABLE_SUFFIX

// Class 3: class 2's nearest kernels and class 2's float 4-tap kernels.
#define MZ_TABLE_SUFFIX _SSE41
#define MZ_NEAREST_SUFFIX _SSSE3
#define MZ_TAPS4_F32_SUFFIX _SSSE3
const gResizeKernel gResizeKernelTable_SSE41[kResizeKernelSlots] = MZ_CLASS_TABLE;
#undef MZ_TAPS4_F32_SUFFIX
#undef MZ_NEAREST_SUFFIX
#undef MZ_TABLE_SUFFIX

const gSuperSampleKernelSet gSuperSampleKernels_SSE3 = MZ_SUPERSAMPLE_SET(_SSE3);
const gSuperSampleKernelSet gSuperSampleKernels_SSSE3 = MZ_SUPERSAMPLE_SET(_SSSE3);
const gSuperSampleKernelSet gSuperSampleKernels_SSE41 = MZ_SUPERSAMPLE_SET(_SSE41);
