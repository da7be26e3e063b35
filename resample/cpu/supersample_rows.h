#pragma once
// The shared source of the processor classes' row accumulators: included once
// by each class's file after MZ_CLASS_SUFFIX names the class (and, for the
// SSE4.1 class, MZ_SUM_ROWS_WIDENING_LOADS is 1). What they compute is
// described in resample/cpu/supersample_names.h.
//
// The row is cut into blocks of columns; a block's sums stay in registers
// while every row is read and are stored once, with aligned 16-byte stores,
// so the accumulator is never read. Blocks: 8 integer or 16 float sums (one
// and four samples per pixel), 4 pixels at pixel stride 3, and 2 integer or
// 4 float pixels at pixel stride 4, of which three sums each are stored. The
// columns or pixels after the last block go one at a time. Sources are read
// four samples at a time, exactly the samples of the pixels summed (at
// stride 4 with the skipped fourth one), never past the last pixel.

#include <emmintrin.h>
#if MZ_SUM_ROWS_WIDENING_LOADS
#include <smmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resample/cpu/supersample_names.h"

namespace
{

template <typename T> inline const T* sourceRow(const T* src, int srcStep, uint32_t row)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + static_cast<ptrdiff_t>(row) * srcStep);
}

// Four consecutive samples, widened to four 32-bit elements.
inline __m128i loadFour(const uint8_t* p)
{
    int32_t bits;
    std::memcpy(&bits, p, 4);
    const __m128i x = _mm_cvtsi32_si128(bits);
#if MZ_SUM_ROWS_WIDENING_LOADS
    return _mm_cvtepu8_epi32(x);
#else
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(x, zero), zero);
#endif
}
inline __m128i loadFour(const uint16_t* p)
{
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi16(x, _mm_setzero_si128());
}
inline __m128i loadFour(const int16_t* p)
{
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
#if MZ_SUM_ROWS_WIDENING_LOADS
    return _mm_cvtepi16_epi32(x);
#else
    return _mm_unpacklo_epi16(x, _mm_srai_epi16(x, 15));
#endif
}
inline __m128 loadFour(const float* p)
{
    return _mm_loadu_ps(p);
}

// 32-bit integer sums: two vectors to a block, additions that wrap.
struct IntegerSums
{
    using Vector = __m128i;
    using Sum = int32_t;
    static constexpr int kBlockVectors = 2;
    static Vector zero()
    {
        return _mm_setzero_si128();
    }
    static Vector add(Vector a, Vector b)
    {
        return _mm_add_epi32(a, b);
    }
    static void store(Sum* p, Vector v)
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static void storeThree(Sum* p, Vector v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        p[2] = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    }
    template <typename T> static Sum addOne(Sum sum, T sample)
    {
        return static_cast<Sum>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(static_cast<int32_t>(sample)));
    }
};

// Single-precision sums from +0.0: four vectors to a block.
struct FloatSums
{
    using Vector = __m128;
    using Sum = float;
    static constexpr int kBlockVectors = 4;
    static Vector zero()
    {
        return _mm_setzero_ps();
    }
    static Vector add(Vector a, Vector b)
    {
        return _mm_add_ps(a, b);
    }
    static void store(Sum* p, Vector v)
    {
        _mm_store_ps(p, v);
    }
    static void storeThree(Sum* p, Vector v)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
        _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
    }
    static Sum addOne(Sum sum, float sample)
    {
        return sum + sample;
    }
};

template <typename T> struct SumsOf
{
    using type = IntegerSums;
};
template <> struct SumsOf<float>
{
    using type = FloatSums;
};

// One sample position summed over every row: a column after the last block.
template <typename T, typename Sums>
inline typename Sums::Sum sumColumn(const T* src, int srcStep, uint32_t rows, size_t position)
{
    typename Sums::Sum sum = typename Sums::Sum();
    for (uint32_t r = 0; r < rows; ++r)
        sum = Sums::addOne(sum, sourceRow(src, srcStep, r)[position]);
    return sum;
}

// `vectors` vectors of sums down every row, each of four consecutive samples,
// the first from position `first`.
template <typename T, typename Sums>
inline void sumBlock(const T* src, int srcStep, uint32_t rows, size_t first, int vectors, typename Sums::Vector* sums)
{
    for (int v = 0; v < vectors; ++v)
        sums[v] = Sums::zero();
    for (uint32_t r = 0; r < rows; ++r)
    {
        const T* row = sourceRow(src, srcStep, r) + first;
        for (int v = 0; v < vectors; ++v)
            sums[v] = Sums::add(sums[v], loadFour(row + 4 * v));
    }
}

// Pixels of kUnit samples back to back (C1: 1, C4: 4): blocks of four vectors
// of sums, then one pixel at a time.
template <typename T, int kUnit>
void sumPacked(const T* src, int srcStep, uint32_t width, uint32_t rows, typename SumsOf<T>::type::Sum* acc)
{
    using Sums = typename SumsOf<T>::type;
    constexpr int kVectors = Sums::kBlockVectors;
    constexpr size_t kBlock = 4 * kVectors;
    const size_t total = static_cast<size_t>(width) * kUnit;
    size_t i = 0;
    for (; i + kBlock <= total; i += kBlock)
    {
        typename Sums::Vector sums[kVectors];
        sumBlock<T, Sums>(src, srcStep, rows, i, kVectors, sums);
        for (int v = 0; v < kVectors; ++v)
            Sums::store(acc + i + 4 * v, sums[v]);
    }
    if (kUnit == 4)
    {
        for (; i < total; i += 4)
        {
            typename Sums::Vector sum;
            sumBlock<T, Sums>(src, srcStep, rows, i, 1, &sum);
            Sums::store(acc + i, sum);
        }
        return;
    }
    for (; i < total; ++i)
        acc[i] = sumColumn<T, Sums>(src, srcStep, rows, i);
}

// The first three samples of pixels 3 or 4 samples apart.
template <typename T>
void sumThree(const T* src, int srcStep, uint32_t width, uint32_t rows, typename SumsOf<T>::type::Sum* acc,
              int pixelStride)
{
    using Sums = typename SumsOf<T>::type;
    const size_t stride = pixelStride == 4 ? 4 : 3;
    // Pixels per block, and vectors of sums per block: at stride 4 one vector
    // per pixel, its fourth element formed but not stored.
    const uint32_t blockPixels = stride == 4 ? Sums::kBlockVectors : 4;
    constexpr int kMaxVectors = 4;
    const int vectors = stride == 4 ? Sums::kBlockVectors : 3;
    uint32_t x = 0;
    for (; x + blockPixels <= width; x += blockPixels)
    {
        const size_t first = x * stride;
        typename Sums::Vector sums[kMaxVectors];
        sumBlock<T, Sums>(src, srcStep, rows, first, vectors, sums);
        for (int v = 0; v < vectors; ++v)
        {
            if (stride == 4)
                Sums::storeThree(acc + first + 4 * v, sums[v]);
            else
                Sums::store(acc + first + 4 * v, sums[v]);
        }
    }
    for (; x < width; ++x)
        for (size_t c = 0; c < 3; ++c)
            acc[x * stride + c] = sumColumn<T, Sums>(src, srcStep, rows, x * stride + c);
}

} // namespace

#define MZ_DEFINE_CLASS_SUM_ROWS(Tag, T, A)                                                                            \
    void MZ_SUPERSAMPLE_NAME_CAT(gSumRows##Tag##C1, MZ_CLASS_SUFFIX)(const T* src, int srcStep, uint32_t width,        \
                                                                     uint32_t rows, A* acc)                            \
    {                                                                                                                  \
        sumPacked<T, 1>(src, srcStep, width, rows, acc);                                                               \
    }                                                                                                                  \
    void MZ_SUPERSAMPLE_NAME_CAT(gSumRows##Tag##C4, MZ_CLASS_SUFFIX)(const T* src, int srcStep, uint32_t width,        \
                                                                     uint32_t rows, A* acc)                            \
    {                                                                                                                  \
        sumPacked<T, 4>(src, srcStep, width, rows, acc);                                                               \
    }                                                                                                                  \
    void MZ_SUPERSAMPLE_NAME_CAT(gSumRows##Tag##C3, MZ_CLASS_SUFFIX)(const T* src, int srcStep, uint32_t width,        \
                                                                     uint32_t rows, A* acc, int pixelStride)           \
    {                                                                                                                  \
        sumThree<T>(src, srcStep, width, rows, acc, pixelStride);                                                      \
    }
MZ_CLASS_SUM_ROWS(MZ_DEFINE_CLASS_SUM_ROWS)
#undef MZ_DEFINE_CLASS_SUM_ROWS
