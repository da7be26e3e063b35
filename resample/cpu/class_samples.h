#pragma once
// Source samples as four 32-bit floats for the processor classes' passes,
// widened the way a class's instruction set allows: level 1 unpacks with
// zeros (or with the sign words of signed samples), level 2 widens bytes with
// the SSSE3 byte shuffle, level 3 with the SSE4.1 zero- and sign-extending
// moves. Every widening gives the same exact floats. load4 reads four
// consecutive samples; load3 exactly three (lane 3 zero), so a pixel of three
// samples at a row's end is read without passing it; load2 two (lanes 2 and 3
// zero). Internal linkage: a
// class file includes this after its intrinsics headers.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace
{

template <typename T, int kLevel> struct ClassSamples;

template <int kLevel> inline __m128 widenBytes(uint32_t bits)
{
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(bits));
#if MZ_CLASS_LEVEL >= 3
    if constexpr (kLevel >= 3)
        return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(v));
#endif
#if MZ_CLASS_LEVEL >= 2
    if constexpr (kLevel >= 2)
    {
        alignas(16) static const int8_t kMask[16] = {0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1};
        return _mm_cvtepi32_ps(_mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kMask))));
    }
#endif
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
}

template <int kLevel> struct ClassSamples<uint8_t, kLevel>
{
    static __m128 load4(const uint8_t* p)
    {
        uint32_t bits;
        std::memcpy(&bits, p, 4);
        return widenBytes<kLevel>(bits);
    }
    static __m128 load3(const uint8_t* p)
    {
        uint16_t low;
        std::memcpy(&low, p, 2);
        return widenBytes<kLevel>(low | static_cast<uint32_t>(p[2]) << 16);
    }
    static __m128 load2(const uint8_t* p)
    {
        uint16_t low;
        std::memcpy(&low, p, 2);
        return widenBytes<kLevel>(low);
    }
};

template <bool kSigned, int kLevel> inline __m128 widenWords(__m128i v)
{
#if MZ_CLASS_LEVEL >= 3
    if constexpr (kLevel >= 3)
        return _mm_cvtepi32_ps(kSigned ? _mm_cvtepi16_epi32(v) : _mm_cvtepu16_epi32(v));
#endif
    const __m128i high = kSigned ? _mm_srai_epi16(v, 15) : _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, high));
}

template <typename T, int kLevel> struct ClassWordSamples
{
    static constexpr bool kSigned = static_cast<T>(-1) < 0;
    static __m128 load4(const T* p)
    {
        return widenWords<kSigned, kLevel>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static __m128 load3(const T* p)
    {
        uint32_t low;
        std::memcpy(&low, p, 4);
        return widenWords<kSigned, kLevel>(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(low)), p[2], 2));
    }
    static __m128 load2(const T* p)
    {
        uint32_t low;
        std::memcpy(&low, p, 4);
        return widenWords<kSigned, kLevel>(_mm_cvtsi32_si128(static_cast<int>(low)));
    }
};
template <int kLevel> struct ClassSamples<uint16_t, kLevel> : ClassWordSamples<uint16_t, kLevel>
{
};
template <int kLevel> struct ClassSamples<int16_t, kLevel> : ClassWordSamples<int16_t, kLevel>
{
};

template <int kLevel> struct ClassSamples<float, kLevel>
{
    static __m128 load4(const float* p)
    {
        return _mm_loadu_ps(p);
    }
    static __m128 load3(const float* p)
    {
        return _mm_movelh_ps(load2(p), _mm_load_ss(p + 2));
    }
    // Two floats with an unaligned 8-byte load (lanes 2 and 3 zero).
    static __m128 load2(const float* p)
    {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
};

inline bool classAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

} // namespace
