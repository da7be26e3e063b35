#pragma once
// The shared source of the processor classes' supersampling kernels: included
// once by each class's file after MZ_CLASS_SUFFIX names the class (and, for
// the SSE4.1 class, MZ_SUPERSAMPLE_ROUND_FLOOR is 1). The kernels are the
// baseline's template (resample/supersample_template.h) with the class's
// passes:
//  - the class's own zero fill and row accumulators;
//  - the eight-wide block sum of long one-channel runs in two vectors of four
//    floats, combined by two horizontal additions: (S0 + S1) + (S2 + S3),
//    the one place where a value can differ from the baseline's;
//  - the floor from the rounding instruction in the SSE4.1 class (the same
//    value as the baseline's floor for every input).

#include <pmmintrin.h>
#if MZ_SUPERSAMPLE_ROUND_FLOOR
#include <smmintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "resample/cpu/fill_copy.h"
#include "resample/cpu/supersample_names.h"
#include "resample/supersample_template.h"

#define MZ_SUPERSAMPLE_CLASS_NAME(name) MZ_SUPERSAMPLE_NAME_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

// The class's accumulators take the template's unsigned integer sums as the
// signed sums they are declared with.
inline int32_t* classSums(uint32_t* acc)
{
    return reinterpret_cast<int32_t*>(acc);
}
inline float* classSums(float* acc)
{
    return acc;
}

struct ClassPasses
{
    static void zeroFill(void* block, int bytes)
    {
        MZ_SUPERSAMPLE_CLASS_NAME(gZeroFill)(block, bytes);
    }
    static double floorOf(double v)
    {
#if MZ_SUPERSAMPLE_ROUND_FLOOR
        return _mm_cvtsd_f64(_mm_round_sd(_mm_setzero_pd(), _mm_set_sd(v), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#else
        return std::floor(v);
#endif
    }
    static float blockSum(const float* p, int blocks, float v)
    {
        __m128 low = _mm_set_ss(v);
        __m128 high = _mm_setzero_ps();
        for (int k = 0; k < blocks; ++k, p += 8)
        {
            low = _mm_add_ps(low, _mm_load_ps(p));
            high = _mm_add_ps(high, _mm_load_ps(p + 4));
        }
        __m128 s = _mm_add_ps(low, high);
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(s);
    }

#define MZ_CLASS_PASS_SUM_ROWS(T, Tag, A)                                                                              \
    MZ_SUPERSAMPLE_PASS_SUM_ROWS(T, A, MZ_SUPERSAMPLE_CLASS_NAME(gSumRows##Tag##C1),                                   \
                                 MZ_SUPERSAMPLE_CLASS_NAME(gSumRows##Tag##C4),                                         \
                                 MZ_SUPERSAMPLE_CLASS_NAME(gSumRows##Tag##C3), classSums)
    MZ_CLASS_PASS_SUM_ROWS(uint8_t, U8, uint32_t)
    MZ_CLASS_PASS_SUM_ROWS(uint16_t, U16, uint32_t)
    MZ_CLASS_PASS_SUM_ROWS(float, F32, float)
#undef MZ_CLASS_PASS_SUM_ROWS
};

} // namespace

#define MZ_SUPERSAMPLE_PASSES ClassPasses
#define MZ_SUPERSAMPLE_SUFFIX MZ_CLASS_SUFFIX
MZ_SUPERSAMPLE_KERNELS(MZ_DEFINE_SUPERSAMPLE_KERNEL)
MZ_SUPERSAMPLE_C3_KERNELS(MZ_DEFINE_SUPERSAMPLE_C3_KERNEL)
#undef MZ_SUPERSAMPLE_SUFFIX
#undef MZ_SUPERSAMPLE_PASSES
