#pragma once
// The shared source of the processor classes' 6-tap inner passes: included
// once by each class's file after MZ_CLASS_SUFFIX names the class and
// MZ_CLASS_LEVEL gives its number (1 SSE3, 2 SSSE3, 3 SSE4.1). The classes
// compute the same values with the same operations; they differ only in how
// integer samples are widened to 32 bits (unpacking with zeros or sign words,
// the byte shuffle for 8-bit samples in class 2, the zero- and sign-extending
// moves in class 3), and in how the class-1 and class-2 vertical U16 passes
// clamp without the SSE4.1 unsigned pack.
//
// Horizontal inner passes (no row ends: every tap lies inside the row):
//  - three and four channels: one position per step, its channels in the
//    lanes of one vector, each channel ((p0 + p1) + (p2 + p3)) + (p4 + p5);
//  - one channel: positions in pairs, each value E + O of its even and odd
//    taps' products, grouped as form A, E = (p0 + p4) + p2 and
//    O = (p1 + p5) + p3, or form B, E = (p0 + p2) + p4 and O = (p1 + p3) + p5.
//    With the first record on a 16-byte boundary a pair's first position
//    takes form A and its second form B; with it 8 bytes past one, B then A.
//    A last position alone takes form A.
// Vertical passes: the sum starts at +0 and takes the six products row 0
// first; integers add 0.5 + 2^-23 in single precision, truncate and clamp to
// the sample type: a NaN stores the type's minimum, a sum of 2^31 or more
// (infinity included) its maximum, as the baseline's saturating store does.
// The single-precision addend rounds a few sums just below n + 0.5 up
// (0.5 - 5 x 2^-25 stores 1) that the baseline's double-precision one does
// not. Four positions per step, the rest one at a time with the same vector
// arithmetic. A count of 0 writes nothing, in every pass.

#include <emmintrin.h>
#if MZ_CLASS_LEVEL >= 2
#include <tmmintrin.h>
#endif
#if MZ_CLASS_LEVEL >= 3
#include <smmintrin.h>
#endif

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resample/cpu/class_samples.h"
#include "resample/cpu/lanczos_names.h"

#define MZ_TAPS6_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

inline bool alignedTo(const void* p, uintptr_t bytes)
{
    return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0;
}

// Two floats at any 4-byte boundary, through the unaligned 8-byte form.
inline void storeTwoFloats(float* p, __m128 v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}

// Samples as four (or fewer) floats, widened the class's way.
template <typename T> using Samples = ClassSamples<T, MZ_CLASS_LEVEL>;

// ((p0 + p1) + (p2 + p3)) + (p4 + p5) for the channels of one position whose
// tap pixels start `stride` samples apart; the last tap read by `last`.
template <typename T, typename LoadLast>
inline __m128 sixTapPixels(const T* p, int stride, const float* w, LoadLast last)
{
    const __m128 p0 = _mm_mul_ps(Samples<T>::load4(p - 2 * stride), _mm_set1_ps(w[0]));
    const __m128 p1 = _mm_mul_ps(Samples<T>::load4(p - stride), _mm_set1_ps(w[1]));
    const __m128 p2 = _mm_mul_ps(Samples<T>::load4(p), _mm_set1_ps(w[2]));
    const __m128 p3 = _mm_mul_ps(Samples<T>::load4(p + stride), _mm_set1_ps(w[3]));
    const __m128 p4 = _mm_mul_ps(Samples<T>::load4(p + 2 * stride), _mm_set1_ps(w[4]));
    const __m128 p5 = _mm_mul_ps(last(p + 3 * stride), _mm_set1_ps(w[5]));
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3)), _mm_add_ps(p4, p5));
}

template <typename T>
void taps6HorzC4(const T* row, const int32_t* offsets, const float* weights, float* out, uint32_t count)
{
    assert(count == 0 || alignedTo(out, 16));
    for (uint32_t j = 0; j < count; ++j)
    {
        const __m128 v = sixTapPixels(row + offsets[j], 4, weights + 6 * static_cast<size_t>(j), Samples<T>::load4);
        _mm_store_ps(out + 4 * static_cast<size_t>(j), v);
    }
}

// Three channels; any stride other than 3 is taken as 4. At stride 3 the
// last tap reads its three samples only.
template <typename T>
void taps6HorzC3(const T* row, int stride, const int32_t* offsets, const float* weights, float* out, uint32_t count)
{
    const int step = stride == 3 ? 3 : 4;
    for (uint32_t j = 0; j < count; ++j)
    {
        const float* w = weights + 6 * static_cast<size_t>(j);
        const __m128 v = step == 3 ? sixTapPixels(row + offsets[j], 3, w, Samples<T>::load3)
                                   : sixTapPixels(row + offsets[j], 4, w, Samples<T>::load4);
        float* o = out + 3 * static_cast<size_t>(j);
        storeTwoFloats(o, v);
        _mm_store_ss(o + 2, _mm_movehl_ps(v, v));
    }
}

// One position of one channel: products of taps 0-3 in x, of taps 4-5 in
// the low lanes of y; the value in lane 0. Lanes 0 and 1 carry E and O and
// never take an added zero, which could turn a -0 into +0.
inline __m128 formA(__m128 x, __m128 y)
{
    const __m128 s = _mm_add_ps(x, y);                   // p0 + p4, p1 + p5
    const __m128 t = _mm_add_ps(s, _mm_movehl_ps(x, x)); // E, O
    return _mm_add_ss(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)));
}
inline __m128 formB(__m128 x, __m128 y)
{
    const __m128 s = _mm_add_ps(x, _mm_movehl_ps(x, x)); // p0 + p2, p1 + p3
    const __m128 t = _mm_add_ps(s, y);                   // E, O
    return _mm_add_ss(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)));
}

template <typename T> struct OneChannelPosition
{
    __m128 x, y;
    OneChannelPosition(const T* row, int32_t offset, const float* w)
    {
        const T* p = row + offset;
        x = _mm_mul_ps(Samples<T>::load4(p - 2), _mm_loadu_ps(w));
        y = _mm_mul_ps(Samples<T>::load2(p + 2), Samples<float>::load2(w + 4));
    }
};

template <typename T>
void taps6HorzC1(const T* row, const int32_t* offsets, const float* weights, float* out, uint32_t count)
{
    assert(count == 0 || alignedTo(weights, 8));
    const bool firstIsA = alignedTo(weights, 16);
    uint32_t j = 0;
    for (; j + 1 < count; j += 2)
    {
        const OneChannelPosition<T> a(row, offsets[j], weights + 6 * static_cast<size_t>(j));
        const OneChannelPosition<T> b(row, offsets[j + 1], weights + 6 * static_cast<size_t>(j) + 6);
        const __m128 first = firstIsA ? formA(a.x, a.y) : formB(a.x, a.y);
        const __m128 second = firstIsA ? formB(b.x, b.y) : formA(b.x, b.y);
        storeTwoFloats(out + j, _mm_unpacklo_ps(first, second));
    }
    if (j < count)
    {
        const OneChannelPosition<T> a(row, offsets[j], weights + 6 * static_cast<size_t>(j));
        _mm_store_ss(out + j, formA(a.x, a.y));
    }
}

// The vertical sums of four positions (lanes) from six rows at float i.
template <bool Aligned> inline __m128 loadRow(const float* p)
{
    return Aligned ? _mm_load_ps(p) : _mm_load_ss(p);
}
template <bool Aligned> inline __m128 verticalSum(const float* const* rows, const __m128* w, size_t i)
{
    __m128 s = _mm_setzero_ps();
    for (int k = 0; k < 6; ++k)
        s = _mm_add_ps(s, _mm_mul_ps(loadRow<Aligned>(rows[k] + i), w[k]));
    return s;
}

// Rounded, truncated and clamped lanes as 32-bit integers, packed to the
// sample type in the low lanes of the result.
// The truncation answers -2^31 for a NaN and for any value outside the
// 32-bit range; a positive overflow is turned into 2^31 - 1, so that a sum
// too bright for the type stores its maximum, as the baseline's does.
inline __m128i truncated(__m128 s)
{
    const __m128 t = _mm_add_ps(s, _mm_set1_ps(0.5f + 0x1p-23f));
    const __m128 over = _mm_cmpge_ps(t, _mm_set1_ps(2147483648.0f));
    return _mm_xor_si128(_mm_cvttps_epi32(t), _mm_castps_si128(over));
}
template <typename T> struct VerticalStore;
template <> struct VerticalStore<uint8_t>
{
    static __m128i pack(__m128 s)
    {
        const __m128i words = _mm_packs_epi32(truncated(s), _mm_setzero_si128());
        return _mm_packus_epi16(words, words);
    }
    static void store4(uint8_t* dst, __m128 s)
    {
        const int bits = _mm_cvtsi128_si32(pack(s));
        std::memcpy(dst, &bits, 4);
    }
    static void store1(uint8_t* dst, __m128 s)
    {
        *dst = static_cast<uint8_t>(_mm_cvtsi128_si32(pack(s)));
    }
};
template <> struct VerticalStore<uint16_t>
{
    static __m128i pack(__m128 s)
    {
        const __m128i q = truncated(s);
#if MZ_CLASS_LEVEL >= 3
        return _mm_packus_epi32(q, q);
#else
        // Negative values (the -2^31 of a NaN among them) to 0, large ones to
        // 65535, then a signed pack of the values less 32768.
        const __m128i positive = _mm_and_si128(q, _mm_cmpgt_epi32(q, _mm_setzero_si128()));
        const __m128i limit = _mm_set1_epi32(65535);
        const __m128i over = _mm_cmpgt_epi32(positive, limit);
        const __m128i clamped = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, positive));
        const __m128i biased = _mm_sub_epi32(clamped, _mm_set1_epi32(32768));
        return _mm_xor_si128(_mm_packs_epi32(biased, biased), _mm_set1_epi16(-32768));
#endif
    }
    static void store4(uint16_t* dst, __m128 s)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), pack(s));
    }
    static void store1(uint16_t* dst, __m128 s)
    {
        *dst = static_cast<uint16_t>(_mm_cvtsi128_si32(pack(s)));
    }
};
template <> struct VerticalStore<int16_t>
{
    static __m128i pack(__m128 s)
    {
        const __m128i q = truncated(s);
        return _mm_packs_epi32(q, q);
    }
    static void store4(int16_t* dst, __m128 s)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), pack(s));
    }
    static void store1(int16_t* dst, __m128 s)
    {
        *dst = static_cast<int16_t>(_mm_cvtsi128_si32(pack(s)));
    }
};
template <> struct VerticalStore<float>
{
    static void store4(float* dst, __m128 s)
    {
        _mm_storeu_ps(dst, s);
    }
    static void store1(float* dst, __m128 s)
    {
        _mm_store_ss(dst, s);
    }
};

template <typename T> inline T lane0(__m128 s)
{
    T v;
    VerticalStore<T>::store1(&v, s);
    return v;
}

template <typename T> void taps6Vert(T* dst, uint32_t count, const float* weights, const float* const* rows)
{
    __m128 w[6];
    for (int k = 0; k < 6; ++k)
        w[k] = _mm_set1_ps(weights[k]);
    const size_t blocks = count / 4;
    if (blocks > 0)
    {
        for (int k = 0; k < 6; ++k)
            assert(alignedTo(rows[k], 16));
    }
    size_t i = 0;
    if constexpr (std::is_same<T, float>::value)
    {
        if (alignedTo(dst, 16))
            for (; i < 4 * blocks; i += 4)
                _mm_store_ps(dst + i, verticalSum<true>(rows, w, i));
    }
    for (; i < 4 * blocks; i += 4)
        VerticalStore<T>::store4(dst + i, verticalSum<true>(rows, w, i));
    for (; i < count; ++i)
        VerticalStore<T>::store1(dst + i, verticalSum<false>(rows, w, i));
}

// Skip4th: 3n packed positions, position i to sample 4 (i / 3) + i % 3; a
// block's results go out one sample at a time, never over a fourth sample.
template <typename T> void taps6VertSkip4th(T* dst, uint32_t count, const float* weights, const float* const* rows)
{
    __m128 w[6];
    for (int k = 0; k < 6; ++k)
        w[k] = _mm_set1_ps(weights[k]);
    const size_t positions = 3 * static_cast<size_t>(count);
    const size_t blocks = positions / 4;
    if (blocks > 0)
    {
        for (int k = 0; k < 6; ++k)
            assert(alignedTo(rows[k], 16));
    }
    T* out = dst;
    int channel = 0;
    const auto put = [&](T v) {
        *out++ = v;
        if (++channel == 3)
        {
            channel = 0;
            ++out;
        }
    };
    size_t i = 0;
    for (; i < 4 * blocks; i += 4)
    {
        alignas(16) T values[8];
        VerticalStore<T>::store4(values, verticalSum<true>(rows, w, i));
        for (int k = 0; k < 4; ++k)
            put(values[k]);
    }
    for (; i < positions; ++i)
        put(lane0<T>(verticalSum<false>(rows, w, i)));
}

} // namespace

#define MZ_TAPS6_DEFINE_HORZ(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                                    \
    void MZ_TAPS6_CLASS_NAME(t6c4)(const T* row, const int32_t* colOffsets, const float* colWeights, float* out,       \
                                   uint32_t count)                                                                     \
    {                                                                                                                  \
        taps6HorzC4(row, colOffsets, colWeights, out, count);                                                          \
    }                                                                                                                  \
    void MZ_TAPS6_CLASS_NAME(t6c3)(const T* row, int pixelStride, const int32_t* colOffsets, const float* colWeights,  \
                                   float* out, uint32_t count)                                                         \
    {                                                                                                                  \
        taps6HorzC3(row, pixelStride, colOffsets, colWeights, out, count);                                             \
    }                                                                                                                  \
    void MZ_TAPS6_CLASS_NAME(t6c1)(const T* row, const int32_t* colOffsets, const float* colWeights, float* out,       \
                                   uint32_t count)                                                                     \
    {                                                                                                                  \
        taps6HorzC1(row, colOffsets, colWeights, out, count);                                                          \
    }
MZ_TAPS_HORZ_PASSES(MZ_TAPS6_DEFINE_HORZ)
#undef MZ_TAPS6_DEFINE_HORZ

#define MZ_TAPS6_DEFINE_VERT(v4, v4skip, v6, v6skip, T)                                                                \
    void MZ_TAPS6_CLASS_NAME(v6)(T * dst, uint32_t count, const float* weights, const float* row0, const float* row1,  \
                                 const float* row2, const float* row3, const float* row4, const float* row5)           \
    {                                                                                                                  \
        const float* const rows[6] = {row0, row1, row2, row3, row4, row5};                                             \
        taps6Vert(dst, count, weights, rows);                                                                          \
    }                                                                                                                  \
    void MZ_TAPS6_CLASS_NAME(v6skip)(T * dst, uint32_t count, const float* weights, const float* row0,                 \
                                     const float* row1, const float* row2, const float* row3, const float* row4,       \
                                     const float* row5)                                                                \
    {                                                                                                                  \
        const float* const rows[6] = {row0, row1, row2, row3, row4, row5};                                             \
        taps6VertSkip4th(dst, count, weights, rows);                                                                   \
    }
MZ_TAPS_VERT_PASSES(MZ_TAPS6_DEFINE_VERT)
#undef MZ_TAPS6_DEFINE_VERT
