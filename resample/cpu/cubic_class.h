#pragma once
// The shared source of the processor classes' cubic kernels and cubic row
// passes: included once by each class's file after MZ_CLASS_SUFFIX names the
// class and MZ_CLASS_LEVEL gives its number (1 SSE3, 2 SSSE3, 3 SSE4.1). The
// kernels are the baseline's walk (resample/cubic_run.h) over the class's
// passes.
//
// The cubic through (-1, p0), (0, p1), (1, p2), (2, p3) at t, in Newton form,
// comes in two operation orders, each fixed to the last bit:
//  - the vector form (the four-at-a-time loops, the C3 and C4 passes):
//    s = t + 1, a = (t x 0.5) x s, b = ((t - 1) x 0x1.555554p-2) x a, with
//    the single-precision constant one unit below the float nearest 1/3;
//    d1 = p1 - p0, d2 = (p2 - p1) - d1, d3 = ((p3 - p2) - p2) + (p1 - d2);
//    v = (p0 + s d1) + (a d2 + b d3); integer samples add 0.5000001 as the
//    float 0x3F000002 in single precision, truncate and narrow by saturating
//    packs (NaN and out-of-range sums: 0 for U8, 65535 for U16 in classes 1
//    and 2, whose pack is biased, and 0 in class 3, which packs unsigned);
//  - the scalar form (the last count mod 4 values of a row, and the F32
//    Skip4th vertical pass), the baseline's arithmetic operation for
//    operation: b = ((t - 1) x a) / 3, the horizontal and the vertical sums
//    in the baseline's orders, integers rounded by adding 0.5000001 in double
//    precision, truncated and clamped.
// So the vector form's values can differ from the baseline's in the last
// bits, and integer samples by one near a rounding boundary; at t = 2 its b
// is 1 - 2^-24, not 1. Class 1 widens bytes by unpacking with zeros, classes
// 2 and 3 with the byte shuffle; otherwise the three classes are the same
// code, apart from class 3's unsigned 16-bit pack.

#include <emmintrin.h>
#if MZ_CLASS_LEVEL >= 2
#include <tmmintrin.h>
#endif
#if MZ_CLASS_LEVEL >= 3
#include <smmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "resample/cpu/class_samples.h"
#include "resample/cpu/cubic_names.h"
#include "resample/cubic_run.h"

#define MZ_CUBIC_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

// The cubic passes widen bytes with the byte shuffle from class 2 on, but
// use no instruction of class 3.
template <typename T> using CubicSamples = ClassSamples<T, (MZ_CLASS_LEVEL >= 2 ? 2 : 1)>;

// The class's own constant vectors.
alignas(16) const float kCubicOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
alignas(16) const float kCubicHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};
alignas(16) const float kCubicThird[4] = {0x1.555554p-2f, 0x1.555554p-2f, 0x1.555554p-2f, 0x1.555554p-2f};
alignas(16) const float kCubicRound[4] = {0x1.000004p-1f, 0x1.000004p-1f, 0x1.000004p-1f, 0x1.000004p-1f};
#if MZ_CLASS_LEVEL < 3
alignas(16) const int32_t kCubicBias32[4] = {-32768, -32768, -32768, -32768};
alignas(16) const int16_t kCubicBias16[8] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
#endif

inline __m128 cubicConstant(const float* c)
{
    return _mm_load_ps(c);
}

struct VectorCoefficients
{
    __m128 s, a, b;
    explicit VectorCoefficients(__m128 t)
    {
        s = _mm_add_ps(t, cubicConstant(kCubicOne));
        a = _mm_mul_ps(_mm_mul_ps(t, cubicConstant(kCubicHalf)), s);
        b = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(t, cubicConstant(kCubicOne)), cubicConstant(kCubicThird)), a);
    }
};

inline __m128 vectorCubic(const VectorCoefficients& k, __m128 p0, __m128 p1, __m128 p2, __m128 p3)
{
    const __m128 d1 = _mm_sub_ps(p1, p0);
    const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p2, p1), d1);
    const __m128 d3 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(p3, p2), p2), _mm_sub_ps(p1, d2));
    return _mm_add_ps(_mm_add_ps(p0, _mm_mul_ps(k.s, d1)), _mm_add_ps(_mm_mul_ps(k.a, d2), _mm_mul_ps(k.b, d3)));
}

// The scalar store: 0.5000001 added in double precision, truncated and
// clamped with explicit tests (a NaN stores 0, an overflow the maximum), as
// the baseline stores.
template <typename T> inline T scalarStore(float v)
{
    if constexpr (std::is_same<T, float>::value)
        return v;
    else
    {
        const double d = static_cast<double>(v) + 0.5000001;
        if (!(d >= 1.0))
            return 0;
        constexpr double kMax = std::numeric_limits<T>::max();
        if (d >= kMax)
            return std::numeric_limits<T>::max();
        return static_cast<T>(static_cast<int32_t>(d));
    }
}

// ---- horizontal passes --------------------------------------------------------

// Four columns' taps at o - 1 .. o + 2 as one vector each (tap -1 in lane 0).
template <typename T> inline __m128 columnTaps(const T* p)
{
    if constexpr (std::is_same<T, float>::value)
        return _mm_movelh_ps(CubicSamples<float>::load2(p), CubicSamples<float>::load2(p + 2));
    else
        return CubicSamples<T>::load4(p);
}

// One group of four columns from j on, in the vector form.
template <typename T>
inline void horzGroup(const T* src, size_t j, const int32_t* colOffsets, const float* colFractions, float* out)
{
    __m128 c0 = columnTaps(src + static_cast<ptrdiff_t>(colOffsets[j]) - 1);
    __m128 c1 = columnTaps(src + static_cast<ptrdiff_t>(colOffsets[j + 1]) - 1);
    __m128 c2 = columnTaps(src + static_cast<ptrdiff_t>(colOffsets[j + 2]) - 1);
    __m128 c3 = columnTaps(src + static_cast<ptrdiff_t>(colOffsets[j + 3]) - 1);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const VectorCoefficients k(_mm_load_ps(colFractions + j));
    _mm_store_ps(out + j, vectorCubic(k, c0, c1, c2, c3));
}

template <typename T>
void cubicHorzC1Vec4(const T* src, uint32_t count, const int32_t* colOffsets, const float* colFractions, float* out)
{
    size_t j = 0;
    for (; j + 8 <= count; j += 8)
    {
        horzGroup(src, j, colOffsets, colFractions, out);
        horzGroup(src, j + 4, colOffsets, colFractions, out);
    }
    if (j + 4 <= count)
        horzGroup(src, j, colOffsets, colFractions, out);
}

// The columns of a whole number of groups go to the loop, the rest to the
// scalar form.
template <typename T, typename Loop>
void cubicHorzC1(const T* src, int count, const int32_t* colOffsets, const float* colFractions, float* out, Loop loop)
{
    if (count <= 0)
        return;
    const int n = count - (count & 3);
    if (n >= 4)
        loop(src, static_cast<uint32_t>(n), colOffsets, colFractions, out);
    for (int j = n; j < count; ++j)
    {
        const T* p = src + static_cast<ptrdiff_t>(colOffsets[j]);
        const CubicCoefficients k(colFractions[j]);
        out[j] = cubicHorzValue(k, static_cast<float>(p[-1]), static_cast<float>(p[0]), static_cast<float>(p[1]),
                                static_cast<float>(p[2]));
    }
}

// One pixel's channels (lanes) from tap pixels `stride` samples apart; the
// last tap read by `last`.
template <typename T, typename LoadLast>
inline __m128 cubicPixel(const T* src, int32_t offset, ptrdiff_t stride, float t, LoadLast last)
{
    const T* p = src + static_cast<ptrdiff_t>(offset);
    const VectorCoefficients k(_mm_set1_ps(t));
    return vectorCubic(k, CubicSamples<T>::load4(p - stride), CubicSamples<T>::load4(p),
                       CubicSamples<T>::load4(p + stride), last(p + 2 * stride));
}

template <typename T>
void cubicHorzC4(const T* src, uint32_t count, const int32_t* colOffsets, const float* colFractions, float* out)
{
    for (size_t j = 0; j < count; ++j)
        _mm_store_ps(out + 4 * j, cubicPixel(src, colOffsets[j], 4, colFractions[j], CubicSamples<T>::load4));
}

// Any stride other than 4 is taken as 3; then the last tap reads exactly its
// three samples.
template <typename T>
void cubicHorzC3(const T* src, uint32_t count, int pixelStride, const int32_t* colOffsets, const float* colFractions,
                 float* out)
{
    const bool wide = pixelStride == 4;
    for (size_t j = 0; j < count; ++j)
    {
        const __m128 v = wide ? cubicPixel(src, colOffsets[j], 4, colFractions[j], CubicSamples<T>::load4)
                              : cubicPixel(src, colOffsets[j], 3, colFractions[j], CubicSamples<T>::load3);
        float* o = out + 3 * j;
        _mm_storel_pi(reinterpret_cast<__m64*>(o), v);
        _mm_store_ss(o + 2, _mm_movehl_ps(v, v));
    }
}

// ---- vertical passes ----------------------------------------------------------

// The vector form's integers: rounded and truncated lanes.
inline __m128i vectorTruncated(__m128 v)
{
    return _mm_cvttps_epi32(_mm_add_ps(v, cubicConstant(kCubicRound)));
}

// Eight (or, with b = a, four) lanes narrowed to 16 bits.
inline __m128i narrowU16(__m128i a, __m128i b)
{
#if MZ_CLASS_LEVEL >= 3
    return _mm_packus_epi32(a, b);
#else
    const __m128i bias = _mm_load_si128(reinterpret_cast<const __m128i*>(kCubicBias32));
    const __m128i packed = _mm_packs_epi32(_mm_add_epi32(a, bias), _mm_add_epi32(b, bias));
    return _mm_add_epi16(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(kCubicBias16)));
#endif
}

struct VerticalRows
{
    const float* r[4];
    __m128 group(const VectorCoefficients& k, size_t i) const
    {
        return vectorCubic(k, _mm_load_ps(r[0] + i), _mm_load_ps(r[1] + i), _mm_load_ps(r[2] + i),
                           _mm_load_ps(r[3] + i));
    }
};

// Stores of 8 and 4 vector-form samples.
template <typename T> struct VectorStore;
template <> struct VectorStore<uint8_t>
{
    static void store8(uint8_t* dst, __m128 a, __m128 b, bool)
    {
        const __m128i words = _mm_packs_epi32(vectorTruncated(a), vectorTruncated(b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(words, words));
    }
    static __m128i four(__m128 a)
    {
        const __m128i q = vectorTruncated(a);
        const __m128i words = _mm_packs_epi32(q, q);
        return _mm_packus_epi16(words, words);
    }
    static void store4(uint8_t* dst, __m128 a)
    {
        const int bits = _mm_cvtsi128_si32(four(a));
        std::memcpy(dst, &bits, 4);
    }
};
template <> struct VectorStore<uint16_t>
{
    static void store8(uint16_t* dst, __m128 a, __m128 b, bool aligned)
    {
        const __m128i v = narrowU16(vectorTruncated(a), vectorTruncated(b));
        if (aligned)
            _mm_store_si128(reinterpret_cast<__m128i*>(dst), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    }
    static __m128i four(__m128 a)
    {
        const __m128i q = vectorTruncated(a);
        return narrowU16(q, q);
    }
    static void store4(uint16_t* dst, __m128 a)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), four(a));
    }
};

// The consecutive loop: n is a positive multiple of 4.
template <typename T> void cubicVertVec4(T* dst, uint32_t n, const float* t, const VerticalRows& rows)
{
    const VectorCoefficients k(_mm_set1_ps(*t));
    size_t i = 0;
    if constexpr (std::is_same<T, float>::value)
    {
        if (classAligned16(dst))
            for (; i < n; i += 4)
                _mm_store_ps(dst + i, rows.group(k, i));
        else
            for (; i < n; i += 4)
                _mm_storeu_ps(dst + i, rows.group(k, i));
    }
    else
    {
        const bool aligned = classAligned16(dst);
        for (; i + 8 <= n; i += 8)
            VectorStore<T>::store8(dst + i, rows.group(k, i), rows.group(k, i + 4), aligned);
        if (i < n)
            VectorStore<T>::store4(dst + i, rows.group(k, i));
    }
}

// The Skip4th loop: float elements 0 .. n - 1 to their places in pixels of
// four samples, three phases of four elements repeating every four pixels.
template <typename T> void cubicVertSkip4thVec4(T* dst, uint32_t n, const float* t, const VerticalRows& rows)
{
    static const int kPlaces[3][4] = {{0, 1, 2, 4}, {0, 1, 3, 4}, {0, 2, 3, 4}};
    static const int kAdvance[3] = {5, 5, 6};
    const VectorCoefficients k(_mm_set1_ps(*t));
    T* p = dst;
    int phase = 0;
    for (size_t i = 0; i < n; i += 4)
    {
        alignas(16) T values[16 / sizeof(T)];
        _mm_store_si128(reinterpret_cast<__m128i*>(values), VectorStore<T>::four(rows.group(k, i)));
        for (int e = 0; e < 4; ++e)
            p[kPlaces[phase][e]] = values[e];
        p += kAdvance[phase];
        phase = phase == 2 ? 0 : phase + 1;
    }
}

template <typename T, typename Loop>
void cubicVert(T* dst, int count, const float* t, const VerticalRows& rows, Loop loop)
{
    if (count <= 0)
        return;
    const int m = count - (count & 3);
    if (m >= 4)
        loop(dst, static_cast<uint32_t>(m), t, rows.r[0], rows.r[1], rows.r[2], rows.r[3]);
    const CubicCoefficients k(*t);
    for (int i = m; i < count; ++i)
        dst[i] = scalarStore<T>(cubicVertValue(k, rows.r[0][i], rows.r[1][i], rows.r[2][i], rows.r[3][i]));
}

// Skip4th: the loop takes the float elements of whole groups, the scalar form
// the rest from where it stopped; no fourth sample is written.
template <bool kLoop, typename T, typename Loop>
void cubicVertSkip4th(T* dst, int pixels, float t, const VerticalRows& rows, Loop loop)
{
    if (pixels <= 0)
        return;
    const size_t elements = 3 * static_cast<size_t>(pixels);
    const size_t n = kLoop ? elements - elements % 4 : 0;
    if (n >= 4)
        loop(dst, static_cast<uint32_t>(n), &t, rows.r[0], rows.r[1], rows.r[2], rows.r[3]);
    const CubicCoefficients k(t);
    for (size_t i = n; i < elements; ++i)
        dst[4 * (i / 3) + i % 3] =
            scalarStore<T>(cubicVertValue(k, rows.r[0][i], rows.r[1][i], rows.r[2][i], rows.r[3][i]));
}

} // namespace

#define MZ_CUBIC_CLASS_DEFINE(Tag, T)                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C1Vec4)(const T* src, uint32_t count, const int32_t* colOffsets,         \
                                                      const float* colFractions, float* out)                           \
    {                                                                                                                  \
        cubicHorzC1Vec4(src, count, colOffsets, colFractions, out);                                                    \
    }                                                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C1)(const T* src, int count, const int32_t* colOffsets,                  \
                                                  const float* colFractions, float* out)                               \
    {                                                                                                                  \
        cubicHorzC1(src, count, colOffsets, colFractions, out, MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C1Vec4));          \
    }                                                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C4)(const T* src, uint32_t count, const int32_t* colOffsets,             \
                                                  const float* colFractions, float* out)                               \
    {                                                                                                                  \
        cubicHorzC4(src, count, colOffsets, colFractions, out);                                                        \
    }                                                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C3)(const T* src, uint32_t count, int pixelStride,                       \
                                                  const int32_t* colOffsets, const float* colFractions, float* out)    \
    {                                                                                                                  \
        cubicHorzC3(src, count, pixelStride, colOffsets, colFractions, out);                                           \
    }                                                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicVert##Tag##Vec4)(T * dst, uint32_t n, const float* t, const float* r0,              \
                                                    const float* r1, const float* r2, const float* r3)                 \
    {                                                                                                                  \
        cubicVertVec4(dst, n, t, VerticalRows{{r0, r1, r2, r3}});                                                      \
    }                                                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicVert##Tag)(T * dst, int count, const float* t, const float* r0, const float* r1,    \
                                              const float* r2, const float* r3)                                        \
    {                                                                                                                  \
        cubicVert(dst, count, t, VerticalRows{{r0, r1, r2, r3}}, MZ_CUBIC_CLASS_NAME(gCubicVert##Tag##Vec4));          \
    }
MZ_CUBIC_CLASS_TYPES(MZ_CUBIC_CLASS_DEFINE)
#undef MZ_CUBIC_CLASS_DEFINE

#define MZ_CUBIC_CLASS_DEFINE_SKIP(Tag, T)                                                                             \
    void MZ_CUBIC_CLASS_NAME(gCubicVert##Tag##Skip4thVec4)(T * dst, uint32_t n, const float* t, const float* r0,       \
                                                           const float* r1, const float* r2, const float* r3)          \
    {                                                                                                                  \
        cubicVertSkip4thVec4(dst, n, t, VerticalRows{{r0, r1, r2, r3}});                                               \
    }                                                                                                                  \
    void MZ_CUBIC_CLASS_NAME(gCubicVert##Tag##Skip4th)(T * dst, int pixels, const float* t, const float* r0,           \
                                                       const float* r1, const float* r2, const float* r3)              \
    {                                                                                                                  \
        cubicVertSkip4th<true>(dst, pixels, *t, VerticalRows{{r0, r1, r2, r3}},                                        \
                               MZ_CUBIC_CLASS_NAME(gCubicVert##Tag##Skip4thVec4));                                     \
    }
MZ_CUBIC_CLASS_INTEGER_TYPES(MZ_CUBIC_CLASS_DEFINE_SKIP)
#undef MZ_CUBIC_CLASS_DEFINE_SKIP

// The F32 Skip4th pass is scalar throughout and takes its fraction by value.
void MZ_CUBIC_CLASS_NAME(gCubicVertF32Skip4th)(float* dst, int pixels, float t, const float* r0, const float* r1,
                                               const float* r2, const float* r3)
{
    const auto noLoop = [](float*, uint32_t, const float*, const float*, const float*, const float*, const float*) {};
    cubicVertSkip4th<false>(dst, pixels, t, VerticalRows{{r0, r1, r2, r3}}, noLoop);
}

namespace
{

// The class kernels' pass set: the vertical passes take the fraction by
// pointer, the F32 Skip4th pass by value.
template <typename T> struct ClassCubicPasses;
#define MZ_CUBIC_CLASS_PASS_SET(Tag, T)                                                                                \
    template <> struct ClassCubicPasses<T>                                                                             \
    {                                                                                                                  \
        static constexpr auto horzC1 = MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C1);                                       \
        static constexpr auto horzC3 = MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C3);                                       \
        static constexpr auto horzC4 = MZ_CUBIC_CLASS_NAME(gCubicHorz##Tag##C4);                                       \
        static constexpr auto vert = MZ_CUBIC_CLASS_NAME(gCubicVert##Tag);                                             \
        static void vertSkip4th(T* dst, int pixels, const float* t, const float* r0, const float* r1, const float* r2, \
                                const float* r3)                                                                       \
        {                                                                                                              \
            MZ_CUBIC_CLASS_NAME(gCubicVert##Tag##Skip4th)(dst, pixels, MZ_CUBIC_FRACTION_##Tag(t), r0, r1, r2, r3);    \
        }                                                                                                              \
    };
#define MZ_CUBIC_FRACTION_U8(t) t
#define MZ_CUBIC_FRACTION_U16(t) t
#define MZ_CUBIC_FRACTION_F32(t) (*t)
MZ_CUBIC_CLASS_TYPES(MZ_CUBIC_CLASS_PASS_SET)
#undef MZ_CUBIC_FRACTION_F32
#undef MZ_CUBIC_FRACTION_U16
#undef MZ_CUBIC_FRACTION_U8
#undef MZ_CUBIC_CLASS_PASS_SET

} // namespace

#define MZ_CUBIC_CLASS_KERNEL_DEFINE(name, T, oneChannel) MZ_CUBIC_DEFINITION(MZ_CUBIC_CLASS_NAME(name), T, oneChannel)
#define MZ_CUBIC_PASS_SET ClassCubicPasses
MZ_CUBIC_KERNELS(MZ_CUBIC_CLASS_KERNEL_DEFINE)
#undef MZ_CUBIC_PASS_SET
#undef MZ_CUBIC_CLASS_KERNEL_DEFINE
