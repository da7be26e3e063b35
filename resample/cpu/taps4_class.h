#pragma once
// The shared source of the processor classes' 4-tap weight-record kernels and
// 4-tap row passes: included once by each class's file after MZ_CLASS_SUFFIX
// names the class and MZ_CLASS_LEVEL gives its number (1 SSE3, 2 SSSE3,
// 3 SSE4.1). The kernels are the baseline's walk (resample/extra/taps_run.h)
// over the class's passes. Class 3 builds no float forms: its table holds
// class 2's.
//
// Horizontal passes, with A to D the products of the taps at -1 .. +2 with
// the record's weights: three and four channels (A + D) + (B + C), a pixel's
// channels in the lanes of one vector; one channel (A + B) + (C + D) for the
// pixels of whole groups of four, formed by a transpose in class 1 and by
// horizontal adds in classes 2 and 3, and (A + C) + (B + D) for the last
// count mod 4 pixels. Integer samples are widened the class's way (unpacking,
// the byte shuffle in class 2, the extending moves in class 3); every
// widening gives the same floats, so the classes agree bit for bit.
// Vertical passes: (r0 w0 + r1 w1) + (r2 w2 + r3 w3); classes 1 and 2 add
// 0.5000001 as the float 0x3F000002 in single precision, truncate and narrow
// by saturating packs (U16 through a pack biased by 32768); class 3 truncates
// the sum by rounding toward zero, with no addend, and narrows U16 with the
// unsigned pack. A sum that is NaN or beyond the 32-bit range narrows as its
// truncation to -2^31 does: 0 for U8 and for U16 in class 3, 65535 for U16
// in classes 1 and 2, -32768 for S16; only weights far outside those of an
// interpolation reach them.

#include <emmintrin.h>
#include <pmmintrin.h>
#if MZ_CLASS_LEVEL >= 2
#include <tmmintrin.h>
#endif
#if MZ_CLASS_LEVEL >= 3
#include <smmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resample/cpu/class_samples.h"
#include "resample/cpu/taps_names.h"
#include "resample/extra/row_passes.h"
#include "resample/extra/taps_run.h"

#define MZ_TAPS4_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

template <typename T> using Taps4Samples = ClassSamples<T, MZ_CLASS_LEVEL>;

// The class's own constant vectors.
alignas(16) const float kTaps4Round[4] = {0x1.000004p-1f, 0x1.000004p-1f, 0x1.000004p-1f, 0x1.000004p-1f};
#if MZ_CLASS_LEVEL < 3
alignas(16) const int32_t kTaps4Bias32[4] = {-32768, -32768, -32768, -32768};
alignas(16) const int16_t kTaps4Bias16[8] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
#endif

// ---- horizontal passes --------------------------------------------------------

// One pixel's channels (lanes) from tap pixels `stride` samples apart, the
// last tap read by `last`: (A + D) + (B + C).
template <typename T, typename LoadLast>
inline __m128 taps4Pixel(const T* row, int32_t offset, ptrdiff_t stride, const float* w, LoadLast last)
{
    const T* p = row + static_cast<ptrdiff_t>(offset);
    const __m128 record = _mm_load_ps(w);
    const __m128 a = _mm_mul_ps(Taps4Samples<T>::load4(p - stride), _mm_shuffle_ps(record, record, 0x00));
    const __m128 b = _mm_mul_ps(Taps4Samples<T>::load4(p), _mm_shuffle_ps(record, record, 0x55));
    const __m128 c = _mm_mul_ps(Taps4Samples<T>::load4(p + stride), _mm_shuffle_ps(record, record, 0xAA));
    const __m128 d = _mm_mul_ps(last(p + 2 * stride), _mm_shuffle_ps(record, record, 0xFF));
    return _mm_add_ps(_mm_add_ps(a, d), _mm_add_ps(b, c));
}

template <typename T>
void taps4HorzC4(const T* row, int count, const int32_t* offsets, const float* weights, float* out)
{
    for (ptrdiff_t i = 0; i < count; ++i)
        _mm_store_ps(out + 4 * i, taps4Pixel(row, offsets[i], 4, weights + 4 * i, Taps4Samples<T>::load4));
}

// Any stride other than 3 is taken as 4; at stride 3 the last tap reads its
// three samples only.
template <typename T>
void taps4HorzC3(const T* row, int count, int pixelStride, const int32_t* offsets, const float* weights, float* out)
{
    const bool narrow = pixelStride == 3;
    for (ptrdiff_t i = 0; i < count; ++i)
    {
        const float* w = weights + 4 * i;
        const __m128 v = narrow ? taps4Pixel(row, offsets[i], 3, w, Taps4Samples<T>::load3)
                                : taps4Pixel(row, offsets[i], 4, w, Taps4Samples<T>::load4);
        float* o = out + 3 * i;
        _mm_storel_pi(reinterpret_cast<__m64*>(o), v);
        _mm_store_ss(o + 2, _mm_movehl_ps(v, v));
    }
}

// (A, B, C, D) of one pixel of one channel.
template <typename T> inline __m128 taps4Products(const T* row, int32_t offset, const float* w)
{
    return _mm_mul_ps(Taps4Samples<T>::load4(row + static_cast<ptrdiff_t>(offset) - 1), _mm_load_ps(w));
}

// (A + B) + (C + D) of four pixels' products, in pixel order.
inline __m128 groupSums(__m128 p0, __m128 p1, __m128 p2, __m128 p3)
{
#if MZ_CLASS_LEVEL >= 2
    return _mm_hadd_ps(_mm_hadd_ps(p0, p1), _mm_hadd_ps(p2, p3));
#else
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    return _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3));
#endif
}

template <typename T>
void taps4HorzC1(const T* row, int count, const int32_t* offsets, const float* weights, float* out)
{
    const int groups = count & ~3;
    ptrdiff_t i = 0;
    for (; i < groups; i += 4)
    {
        const float* w = weights + 4 * i;
        const __m128 sums =
            groupSums(taps4Products(row, offsets[i], w), taps4Products(row, offsets[i + 1], w + 4),
                      taps4Products(row, offsets[i + 2], w + 8), taps4Products(row, offsets[i + 3], w + 12));
        _mm_store_ps(out + i, sums);
    }
    for (; i < count; ++i)
    {
        const __m128 v = taps4Products(row, offsets[i], weights + 4 * i);
        const __m128 halves = _mm_add_ps(v, _mm_movehl_ps(v, v)); // A + C, B + D
        _mm_store_ss(out + i, _mm_add_ss(halves, _mm_shuffle_ps(halves, halves, 0x55)));
    }
}

// ---- vertical passes ----------------------------------------------------------

struct Taps4Rows
{
    const float* r[4];
    __m128 w[4];
    Taps4Rows(const float* weights, const float* r0, const float* r1, const float* r2, const float* r3)
        : r{r0, r1, r2, r3}
    {
        for (int k = 0; k < 4; ++k)
            w[k] = _mm_set1_ps(weights[k]);
    }
    // Four sums from element i (aligned), or one in lane 0.
    template <bool kFour> __m128 sum(size_t i) const
    {
        __m128 v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_mul_ps(kFour ? _mm_load_ps(r[k] + i) : _mm_load_ss(r[k] + i), w[k]);
        return _mm_add_ps(_mm_add_ps(v[0], v[1]), _mm_add_ps(v[2], v[3]));
    }
};

// The sums as 32-bit integers: rounded and truncated, or (class 3) truncated.
inline __m128i taps4Integers(__m128 s)
{
#if MZ_CLASS_LEVEL >= 3
    return _mm_cvtps_epi32(_mm_round_ps(s, _MM_FROUND_TO_ZERO));
#else
    return _mm_cvttps_epi32(_mm_add_ps(s, _mm_load_ps(kTaps4Round)));
#endif
}

// Four sums narrowed to the sample type, in the low lanes.
template <typename T> inline __m128i taps4Narrow(__m128 s)
{
    const __m128i q = taps4Integers(s);
    if constexpr (std::is_same<T, uint8_t>::value)
    {
        const __m128i words = _mm_packs_epi32(q, q);
        return _mm_packus_epi16(words, words);
    }
    else if constexpr (std::is_same<T, int16_t>::value)
        return _mm_packs_epi32(q, q);
    else
    {
#if MZ_CLASS_LEVEL >= 3
        return _mm_packus_epi32(q, q);
#else
        const __m128i biased = _mm_add_epi32(q, _mm_load_si128(reinterpret_cast<const __m128i*>(kTaps4Bias32)));
        return _mm_add_epi16(_mm_packs_epi32(biased, biased),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(kTaps4Bias16)));
#endif
    }
}

// Four sums as samples, in order.
template <typename T> inline void taps4Values(__m128 s, T* values)
{
    if constexpr (std::is_same<T, float>::value)
        _mm_storeu_ps(values, s);
    else
    {
        alignas(16) T lanes[16 / sizeof(T)];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), taps4Narrow<T>(s));
        std::memcpy(values, lanes, 4 * sizeof(T));
    }
}

// Float sample k of the rows goes to destination sample k (plain) or to
// 4 (k / 3) + k % 3 (Skip4th).
template <typename T, bool kSkip4th>
void taps4Vert(T* dst, int count, const float* weights, const float* r0, const float* r1, const float* r2,
               const float* r3)
{
    if (count <= 0)
        return;
    const Taps4Rows rows(weights, r0, r1, r2, r3);
    const size_t total = kSkip4th ? 3 * static_cast<size_t>(count) : static_cast<size_t>(count);
    const size_t groups = total - total % 4;
    const auto place = [](size_t k) { return kSkip4th ? 4 * (k / 3) + k % 3 : k; };
    size_t k = 0;
    if constexpr (!kSkip4th && std::is_same<T, float>::value)
    {
        if (classAligned16(dst))
            for (; k < groups; k += 4)
                _mm_store_ps(dst + k, rows.sum<true>(k));
    }
    for (; k < groups; k += 4)
    {
        T values[4];
        taps4Values(rows.sum<true>(k), values);
        if (kSkip4th)
            for (size_t e = 0; e < 4; ++e)
                dst[place(k + e)] = values[e];
        else
            std::memcpy(dst + k, values, sizeof values);
    }
    for (; k < total; ++k)
    {
        T values[4];
        taps4Values(rows.sum<false>(k), values);
        dst[place(k)] = values[0];
    }
}

} // namespace

#define MZ_TAPS4_CLASS_DEFINE(Tag, T)                                                                                  \
    void MZ_TAPS4_CLASS_NAME(gTaps4Horz##Tag##C4)(const T* row, int width, const int32_t* colOffsets,                  \
                                                  const float* colWeights, float* out)                                 \
    {                                                                                                                  \
        taps4HorzC4(row, width, colOffsets, colWeights, out);                                                          \
    }                                                                                                                  \
    void MZ_TAPS4_CLASS_NAME(gTaps4Horz##Tag##C3)(const T* row, int width, int pixelStride, const int32_t* colOffsets, \
                                                  const float* colWeights, float* out)                                 \
    {                                                                                                                  \
        taps4HorzC3(row, width, pixelStride, colOffsets, colWeights, out);                                             \
    }                                                                                                                  \
    void MZ_TAPS4_CLASS_NAME(gTaps4Horz##Tag##C1)(const T* row, int width, const int32_t* colOffsets,                  \
                                                  const float* colWeights, float* out)                                 \
    {                                                                                                                  \
        taps4HorzC1(row, width, colOffsets, colWeights, out);                                                          \
    }                                                                                                                  \
    void MZ_TAPS4_CLASS_NAME(gTaps4Vert##Tag)(T * dst, int count, const float* weights, const float* row0,             \
                                              const float* row1, const float* row2, const float* row3)                 \
    {                                                                                                                  \
        taps4Vert<T, false>(dst, count, weights, row0, row1, row2, row3);                                              \
    }                                                                                                                  \
    void MZ_TAPS4_CLASS_NAME(gTaps4Vert##Tag##Skip4th)(T * dst, int count, const float* weights, const float* row0,    \
                                                       const float* row1, const float* row2, const float* row3)        \
    {                                                                                                                  \
        taps4Vert<T, true>(dst, count, weights, row0, row1, row2, row3);                                               \
    }

namespace
{

// The class kernels' pass set, under the walk's signatures.
template <typename T, int Taps> struct ClassTaps4Passes;
#define MZ_TAPS4_CLASS_PASS_SET(Tag, T)                                                                                \
    template <> struct ClassTaps4Passes<T, 4>                                                                          \
    {                                                                                                                  \
        static void horzC4(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            MZ_TAPS4_CLASS_NAME(gTaps4Horz##Tag##C4)(row, width, o, w, out);                                           \
        }                                                                                                              \
        static void horzC3(const T* row, int stride, const int32_t* o, const float* w, float* out, int width)          \
        {                                                                                                              \
            MZ_TAPS4_CLASS_NAME(gTaps4Horz##Tag##C3)(row, width, stride, o, w, out);                                   \
        }                                                                                                              \
        static void horzC1(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            MZ_TAPS4_CLASS_NAME(gTaps4Horz##Tag##C1)(row, width, o, w, out);                                           \
        }                                                                                                              \
        static void vert(T* dst, int count, const float* w, float* const* r)                                           \
        {                                                                                                              \
            MZ_TAPS4_CLASS_NAME(gTaps4Vert##Tag)(dst, count, w, r[0], r[1], r[2], r[3]);                               \
        }                                                                                                              \
        static void vertSkip4th(T* dst, int count, const float* w, float* const* r)                                    \
        {                                                                                                              \
            MZ_TAPS4_CLASS_NAME(gTaps4Vert##Tag##Skip4th)(dst, count, w, r[0], r[1], r[2], r[3]);                      \
        }                                                                                                              \
    };

} // namespace

// The passes, pass sets and kernels of the sample types this class builds.
#define MZ_TAPS4_CLASS_TYPE(Tag, T)                                                                                    \
    MZ_TAPS4_CLASS_DEFINE(Tag, T)                                                                                      \
    namespace                                                                                                          \
    {                                                                                                                  \
    MZ_TAPS4_CLASS_PASS_SET(Tag, T)                                                                                    \
    }
MZ_TAPS4_CLASS_TYPE(U8, uint8_t)
MZ_TAPS4_CLASS_TYPE(U16, uint16_t)
MZ_TAPS4_CLASS_TYPE(S16, int16_t)
#if MZ_CLASS_LEVEL < 3
MZ_TAPS4_CLASS_TYPE(F32, float)
#endif
#undef MZ_TAPS4_CLASS_TYPE

#define MZ_TAPS4_CLASS_KERNEL_uint8_t(name, T, Kernel) MZ_TAPS_DEFINITION(MZ_TAPS4_CLASS_NAME(name), T, Kernel)
#define MZ_TAPS4_CLASS_KERNEL_uint16_t(name, T, Kernel) MZ_TAPS_DEFINITION(MZ_TAPS4_CLASS_NAME(name), T, Kernel)
#define MZ_TAPS4_CLASS_KERNEL_int16_t(name, T, Kernel) MZ_TAPS_DEFINITION(MZ_TAPS4_CLASS_NAME(name), T, Kernel)
#if MZ_CLASS_LEVEL < 3
#define MZ_TAPS4_CLASS_KERNEL_float(name, T, Kernel) MZ_TAPS_DEFINITION(MZ_TAPS4_CLASS_NAME(name), T, Kernel)
#else
#define MZ_TAPS4_CLASS_KERNEL_float(name, T, Kernel)
#endif
#define MZ_TAPS4_CLASS_KERNEL(name, T, Kernel) MZ_TAPS4_CLASS_KERNEL_##T(name, T, Kernel)
#define MZ_TAPS_PASS_SET ClassTaps4Passes
MZ_TAPS4_KERNELS(MZ_TAPS4_CLASS_KERNEL)
#undef MZ_TAPS_PASS_SET
