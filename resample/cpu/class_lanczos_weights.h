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
// converting a NaN to an integer.

#include <cstddef>
#include <cstdint>

#include "resample/cpu/class_kernels.h"

namespace
{

inline void rawLanczosWeights(float fraction, const float* table, float* raw)
{
    const float a = -fraction - 2.0f;
    for (int k = 0; k < 6; ++k)
    {
        const float x = a + static_cast<float>(k);
        const float distance = x < 0.0f ? -x : x;
        const float u = (distance < 3.0f ? distance : 3.0f) * 100.0f;
        const int j = static_cast<int>(u);
        raw[k] = ((table[j + 1] - table[j]) * (u - static_cast<float>(j))) + table[j];
    }
}

inline void normalisedRecord(const float* raw, const int (&order)[6], float* record)
{
    float sum = 0.0f;
    for (int k : order)
        sum += raw[k];
    for (int k = 0; k < 6; ++k)
        record[k] = raw[k] / sum;
}

constexpr int kFirstOfPair[6] = {1, 2, 3, 0, 5, 4};
constexpr int kSecondOfPair[6] = {0, 1, 3, 4, 5, 2};
constexpr int kLastAlone[6] = {0, 1, 3, 2, 4, 5};

} // namespace

void MZ_CLASS_CAT(gLanczosWeights, MZ_CLASS_SUFFIX)(const float* fractions, uint32_t count, float* records,
                                                    const float* table)
{
    float raw[6];
    uint32_t i = 0;
    for (; i + 1 < count; i += 2)
    {
        rawLanczosWeights(fractions[i], table, raw);
        normalisedRecord(raw, kFirstOfPair, records + 6 * static_cast<size_t>(i));
        rawLanczosWeights(fractions[i + 1], table, raw);
        normalisedRecord(raw, kSecondOfPair, records + 6 * static_cast<size_t>(i + 1));
    }
    if (i < count)
    {
        rawLanczosWeights(fractions[i], table, raw);
        normalisedRecord(raw, kLastAlone, records + 6 * static_cast<size_t>(i));
    }
}
