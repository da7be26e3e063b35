#pragma once
// The shared source of the processor classes' Lanczos weight builders:
// included once by each class's file after MZ_CLASS_SUFFIX names the class.
// All three are the same operations with the same constants:
//  - raw weight of tap k for fraction f: x = ((-f) - 2) + k,
//    u = min(|x|, 3) x 100, j = trunc(u),
//    r = ((T[j + 1] - T[j]) x (u - j)) + T[j], each step in single precision;
//    a tap at distance 3 or more reads the two zero entries 300 and 301;
//  - the sum, from +0, in an order that depends on the position's place:
//    first of a pair r1 r2 r3 r0 r5 r4, second of a pair r0 r1 r3 r4 r5 r2,
//    a last odd position r0 r1 r3 r2 r4 r5;
//  - every weight divided by the sum.
// The clamp keeps |x| when it is below 3 and takes 3 otherwise, NaN included,
// so a NaN fraction reads entry 300 and ends in NaN weights (0 / 0) without
// converting a NaN to an integer. Positions go two at a time, their twelve
// taps as three groups of four; a last odd position goes alone. The records
// need no alignment.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "resample/cpu/class_kernels.h"

namespace
{

// Raw weights of four taps at distances x, four at a time: the clamp at 3
// (minps keeps its second operand for a NaN), the scale by 100, the table
// pair T[j], T[j + 1] read as one 8-byte value per tap.
inline __m128 rawLanczosFour(__m128 x, const float* table)
{
    const __m128 distance = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 u = _mm_mul_ps(_mm_min_ps(distance, _mm_set1_ps(3.0f)), _mm_set1_ps(100.0f));
    const __m128i j = _mm_cvttps_epi32(u);
    const __m128 fraction = _mm_sub_ps(u, _mm_cvtepi32_ps(j));
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), j);
    __m128 pairs[4];
    for (int k = 0; k < 4; ++k)
        pairs[k] = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + index[k])));
    const __m128 p01 = _mm_movelh_ps(pairs[0], pairs[1]);
    const __m128 p23 = _mm_movelh_ps(pairs[2], pairs[3]);
    const __m128 low = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 high = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(high, low), fraction), low);
}

inline float sumInOrder(const float* raw, const int (&order)[6])
{
    float sum = 0.0f;
    for (int k : order)
        sum += raw[k];
    return sum;
}

constexpr int kFirstOfPair[6] = {1, 2, 3, 0, 5, 4};
constexpr int kSecondOfPair[6] = {0, 1, 3, 4, 5, 2};
constexpr int kLastAlone[6] = {0, 1, 3, 2, 4, 5};

} // namespace

void MZ_CLASS_CAT(gLanczosWeights, MZ_CLASS_SUFFIX)(const float* fractions, uint32_t count, float* records,
                                                    const float* table)
{
    const __m128 steps0 = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 steps1 = _mm_setr_ps(4.0f, 5.0f, 0.0f, 1.0f);
    const __m128 steps2 = _mm_setr_ps(2.0f, 3.0f, 4.0f, 5.0f);
    alignas(16) float raw[12];
    uint32_t i = 0;
    // Two positions: their twelve taps as three groups of four.
    for (; i + 1 < count; i += 2)
    {
        const __m128 a = _mm_set1_ps(-fractions[i] - 2.0f);
        const __m128 b = _mm_set1_ps(-fractions[i + 1] - 2.0f);
        const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 r0 = rawLanczosFour(_mm_add_ps(a, steps0), table);
        const __m128 r1 = rawLanczosFour(_mm_add_ps(ab, steps1), table);
        const __m128 r2 = rawLanczosFour(_mm_add_ps(b, steps2), table);
        _mm_store_ps(raw, r0);
        _mm_store_ps(raw + 4, r1);
        _mm_store_ps(raw + 8, r2);
        const __m128 first = _mm_set1_ps(sumInOrder(raw, kFirstOfPair));
        const __m128 second = _mm_set1_ps(sumInOrder(raw + 6, kSecondOfPair));
        float* out = records + 6 * static_cast<size_t>(i);
        _mm_storeu_ps(out, _mm_div_ps(r0, first));
        _mm_storeu_ps(out + 4, _mm_div_ps(r1, _mm_shuffle_ps(first, second, _MM_SHUFFLE(0, 0, 0, 0))));
        _mm_storeu_ps(out + 8, _mm_div_ps(r2, second));
    }
    if (i < count)
    {
        const __m128 a = _mm_set1_ps(-fractions[i] - 2.0f);
        _mm_store_ps(raw, rawLanczosFour(_mm_add_ps(a, steps0), table));
        _mm_store_ps(raw + 4, rawLanczosFour(_mm_add_ps(a, steps1), table));
        const float sum = sumInOrder(raw, kLastAlone);
        float* out = records + 6 * static_cast<size_t>(i);
        for (int k = 0; k < 6; ++k)
            out[k] = raw[k] / sum;
    }
}
