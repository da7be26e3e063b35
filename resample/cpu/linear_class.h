/*
 * Resamples images bilinearly in 128-bit registers, for 8-bit, 16-bit and float samples. A
 * horizontal pass reads a source row through per-position sample offsets and weights and writes a
 * row of intermediates; a vertical pass blends two such rows into the destination. The templates
 * in the unnamed namespace do the arithmetic, the named functions choose an instance by alignment
 * or pixel stride, and ClassPasses hands the named functions to linearKernel, which each exported
 * kernel calls. Wide vertical steps load the intermediate rows with aligned instructions, so those
 * rows must start on a 16-byte boundary, while the destination may start anywhere.
 */
#pragma once
// The shared source of the processor classes' bilinear kernels and row
// passes: included once by each class's file after MZ_CLASS_SUFFIX names the
// class and MZ_CLASS_LEVEL gives its number (1 SSE3, 2 SSSE3, 3 SSE4.1).
//
// Every pass computes the baseline's values in 128-bit registers:
//  - U8 horizontal: both samples of a pair widened into adjacent 16-bit
//    lanes and one PMADDWD against the weight pair, + 128, >> 8;
//  - U8 vertical: the two rows interleaved, one PMADDWD against
//    (16384 - a, a), + 2^19, >> 20, packed to bytes;
//  - 16-bit: exact 32-bit products from PMULLW and PMULHUW (U16) or PMULHW
//    (S16), + 8192, >> 14, the low 16 bits kept. Where two products of one
//    output are side by side, class 1 adds them after gathering even and
//    odd lanes with SHUFPS, classes 2 and 3 with PHADDD;
//  - F32: the baseline's single-precision operations in the same order.
// The classes differ only in that horizontal add; each class keeps its own
// copies of the constants (every function here has internal linkage, and
// the constants are per translation unit). Blocks of 32/16/8/4/2/1 samples
// or 8/4/2/1 pixels stand in for per-sample loops.

#include <emmintrin.h>
#if MZ_CLASS_LEVEL >= 2
#include <tmmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resample/cpu/linear_names.h"
#include "resample/linear_walk.h"

// Appends the class suffix to an external name, so that this source can be compiled once per class
// and the results linked together without clashing. MZ_CLASS_SUFFIX must be defined before the
// first use.
#define MZ_LINEAR_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)

namespace
{

// ---- memory helpers ------------------------------------------------------------

inline bool aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}
inline __m128i load16(const void* p)
{
    // Needs p on a 16-byte boundary; the processor traps otherwise. Callers either tested the
    // address or rely on the row buffers' alignment.
    return _mm_load_si128(static_cast<const __m128i*>(p));
}
inline __m128i loadu16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline __m128i load8(const void* p)
{
    // Touches exactly eight bytes, at any alignment, and zeroes the upper half of the register.
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
inline uint32_t bits32(const void* p)
{
    // Copying through memcpy allows any byte address and any pointee type; a cast to uint32_t*
    // would break the alignment and aliasing rules, since pixel offsets can be odd.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t bits16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline __m128i load4(const void* p)
{
    // Reads four bytes and no more, which lets the one-pixel steps stop at the end of a row. The
    // other twelve bytes of the register become zero.
    return _mm_cvtsi32_si128(static_cast<int>(bits32(p)));
}
// Eight bytes at p in the low and eight at q in the high half.
inline __m128i load8x2(const void* p, const void* q)
{
    // The detour through the double type is only there because the load into the upper half exists
    // for that type; the casts leave every bit as it is.
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(load8(p)), static_cast<const double*>(q)));
}
inline void store8(void* p, __m128i v)
{
    _mm_storel_epi64(static_cast<__m128i*>(p), v);
}
inline void store4(void* p, __m128i v)
{
    const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &bits, 4);
}
inline void store2(void* p, __m128i v)
{
    const uint16_t bits = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &bits, 2);
}
template <bool kAligned> inline void store16(void* p, __m128i v)
{
    // kAligned is a template constant, so the choice costs nothing at run time. With true, p must
    // be on a 16-byte boundary.
    if (kAligned)
        _mm_store_si128(static_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
template <bool kAligned> inline __m128i loadAny16(const void* p)
{
    return kAligned ? load16(p) : loadu16(p);
}
// The first 16-bit sample of each row, in lanes 0 and 1.
inline __m128i firstOfEach(const void* r0, const void* r1)
{
    // Reads two bytes from each row, so blending the last sample of a row touches nothing behind
    // it. The interleaved order matches the (upper weight, lower weight) lanes that weightPairs
    // builds.
    return _mm_unpacklo_epi16(_mm_cvtsi32_si128(bits16(r0)), _mm_cvtsi32_si128(bits16(r1)));
}

// ---- 8-bit horizontal passes ----------------------------------------------------

alignas(16) const int32_t kRound128[4] = {128, 128, 128, 128};

inline __m128i roundShift8(__m128i sums)
{
    // With a weight pair that sums to 16384, dropping 8 of its 14 fraction bits leaves the sample
    // times 64. For samples 10 and 20 with weights 12288 and 4096: 122880 + 81920 = 204800, plus
    // 128, shifted by 8, gives 800, which is 12.5 * 64. A sample of 255 gives at most 16320, which
    // fits a signed 16-bit intermediate.
    return _mm_srai_epi32(_mm_add_epi32(sums, load16(kRound128)), 8);
}

// Four one-channel pixels: each pair read as one 16-bit word (left sample
// low), widened against zero, multiply-added with their four weight pairs.
inline __m128i u8GroupC1(const uint8_t* src, const int32_t* o, __m128i weights)
{
    // Each word is widened to 64 bits before its shift, because shifting a promoted 32-bit int by
    // 32 or 48 would be undefined. Only the two bytes of each pair are read.
    const uint64_t words = uint64_t{bits16(src + o[0])} | uint64_t{bits16(src + o[1])} << 16 |
                           uint64_t{bits16(src + o[2])} << 32 | uint64_t{bits16(src + o[3])} << 48;
    // Widened against zero the samples are 0 to 255, so the signed multiply-add below reads them
    // correctly.
    const __m128i pairs = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(words)), _mm_setzero_si128());
    return roundShift8(_mm_madd_epi16(pairs, weights));
}

// The 16-, 8- and 4-pixel blocks of a one-channel horizontal pass: group()
// gives four pixels' 32-bit results from their offsets and weights, join()
// narrows two groups to eight 16-bit values and half() one group to four
// (in the low 64 bits). Leaves the pointers and count at what remains.
template <bool kAligned, typename B, typename Group, typename Join, typename Half>
void blocksC1(uint32_t& count, const int32_t*& o, const int16_t*& w, B*& out, Group group, Join join, Half half)
{
    // A position takes one offset but two weights, hence w advances twice as far as o. For a count
    // of 29 the steps take 16, 8 and 4 positions and leave 1 to the caller; at most 3 can remain.
    for (; count >= 16; count -= 16, o += 16, w += 32, out += 16)
    {
        const __m128i g0 = group(o, loadAny16<kAligned>(w));
        const __m128i g1 = group(o + 4, loadAny16<kAligned>(w + 8));
        const __m128i g2 = group(o + 8, loadAny16<kAligned>(w + 16));
        const __m128i g3 = group(o + 12, loadAny16<kAligned>(w + 24));
        // The output stores are aligned in both variants, as kAligned speaks only of the weights.
        // The output must therefore start on a 16-byte boundary whenever 8 or more positions are
        // asked for, and steps of 8 or 16 samples of 16 bits keep it there.
        store16<true>(out, join(g0, g1));
        store16<true>(out + 8, join(g2, g3));
    }
    // One test is enough, since the loop above leaves fewer than 16; the same reasoning holds for
    // the step of 4 below.
    if (count >= 8)
    {
        const __m128i g0 = group(o, loadAny16<kAligned>(w));
        const __m128i g1 = group(o + 4, loadAny16<kAligned>(w + 8));
        store16<true>(out, join(g0, g1));
        count -= 8, o += 8, w += 16, out += 8;
    }
    if (count >= 4)
    {
        // Only four results exist here, so exactly eight bytes are written and the samples behind
        // them stay untouched.
        store8(out, half(group(o, loadAny16<kAligned>(w))));
        count -= 4, o += 4, w += 8, out += 4;
    }
}

// Lets blocksC1 take the groups of 16, 8 and 4, then finishes the remaining 0 to 3 pixels with a
// step of two and a step of one. These read two bytes per pixel and write only their own results.
// A count of 0 passes through every test and writes nothing.
template <bool kAligned>
void u8HorzC1(const uint8_t* src, uint32_t count, const int32_t* o, const int16_t* w, int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    // The signed saturating pack does not clip as long as a weight pair sums to 16384, because the
    // rounded sums then stay within 0 to 16320. The half variant packs against zero, as only the
    // low 64 bits are stored.
    blocksC1<kAligned>(
        count, o, w, out, [src](const int32_t* offsets, __m128i weights) { return u8GroupC1(src, offsets, weights); },
        [](__m128i a, __m128i b) { return _mm_packs_epi32(a, b); },
        [zero](__m128i a) { return _mm_packs_epi32(a, zero); });
    if (count >= 2)
    {
        // Two byte pairs fill one 32-bit word, left sample in the low byte of each half, the same
        // order that u8GroupC1 builds for four pixels.
        const uint32_t words = uint32_t{bits16(src + o[0])} | uint32_t{bits16(src + o[1])} << 16;
        const __m128i pairs = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(words)), zero);
        store4(out, _mm_packs_epi32(roundShift8(_mm_madd_epi16(pairs, load8(w))), zero));
        count -= 2, o += 2, w += 4, out += 2;
    }
    if (count >= 1)
    {
        const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits16(src + o[0])), zero);
        store2(out, roundShift8(_mm_madd_epi16(pair, load4(w))));
    }
}

// Eight bytes L0..L3 R0..R3 to the 16-bit lanes (L0, R0, L1, R1, ..., L3, R3).
inline __m128i pairLanes(__m128i bytes)
{
    // Traced in 16-bit lanes: widening gives L0 L1 L2 L3 R0 R1 R2 R3, swapping the middle 32-bit
    // lanes gives L0 L1 R0 R1 L2 L3 R2 R3, and swapping the middle words of each half gives L0 R0
    // L1 R1 L2 R2 L3 R3. The multiply-add then forms one channel's sum in every 32-bit lane.
    const __m128i wide = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    const __m128i halves = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
}

// One pixel of four samples (or the first three of them): the pixel's weight
// pair is lane `lane` of `weights`.
template <int kLane> inline __m128i u8PixelC4(const uint8_t* p, __m128i weights)
{
    // Multiplying by 0x55 repeats the two-bit lane number four times: lane 2 becomes 0xAA, which
    // copies the third weight pair into all four lanes.
    const __m128i pair = _mm_shuffle_epi32(weights, kLane * 0x55);
    // The eight-byte load covers the left pixel and its right neighbour, four samples each, so the
    // pixels must lie four samples apart.
    return roundShift8(_mm_madd_epi16(pairLanes(load8(p)), pair));
}

// Every pixel yields four 16-bit values, so two pixels fill one register. Unlike the one-channel
// pass this one has no unaligned variant: with 4 or more pixels the weights must start on a
// 16-byte boundary, and with 2 or more the output must.
void u8HorzC4(const uint8_t* src, uint32_t count, const int32_t* o, const int16_t* w, int16_t* out)
{
    for (; count >= 8; count -= 8, o += 8, w += 16, out += 32)
    {
        // Each register holds four weight pairs; w0 serves pixels 0 to 3 and w1 pixels 4 to 7,
        // picked by the lane argument.
        const __m128i w0 = load16(w), w1 = load16(w + 8);
        store16<true>(out, _mm_packs_epi32(u8PixelC4<0>(src + o[0], w0), u8PixelC4<1>(src + o[1], w0)));
        store16<true>(out + 8, _mm_packs_epi32(u8PixelC4<2>(src + o[2], w0), u8PixelC4<3>(src + o[3], w0)));
        store16<true>(out + 16, _mm_packs_epi32(u8PixelC4<0>(src + o[4], w1), u8PixelC4<1>(src + o[5], w1)));
        store16<true>(out + 24, _mm_packs_epi32(u8PixelC4<2>(src + o[6], w1), u8PixelC4<3>(src + o[7], w1)));
    }
    if (count >= 4)
    {
        const __m128i w0 = load16(w);
        store16<true>(out, _mm_packs_epi32(u8PixelC4<0>(src + o[0], w0), u8PixelC4<1>(src + o[1], w0)));
        store16<true>(out + 8, _mm_packs_epi32(u8PixelC4<2>(src + o[2], w0), u8PixelC4<3>(src + o[3], w0)));
        count -= 4, o += 4, w += 8, out += 16;
    }
    if (count >= 2)
    {
        // Only two weight pairs are left to use, so eight bytes are loaded; a full load could run
        // past the end of the weight table.
        const __m128i w0 = load8(w);
        store16<true>(out, _mm_packs_epi32(u8PixelC4<0>(src + o[0], w0), u8PixelC4<1>(src + o[1], w0)));
        count -= 2, o += 2, w += 4, out += 8;
    }
    if (count >= 1)
    {
        // The left and right pixels as two 4-byte loads, interleaved by lanes.
        const __m128i zero = _mm_setzero_si128();
        const uint8_t* p = src + o[0];
        const __m128i lanes =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(p), zero), _mm_unpacklo_epi8(load4(p + 4), zero));
        // The single weight pair is copied to all four lanes, so that each channel's (left, right)
        // pair meets the same weights.
        const __m128i sums = roundShift8(_mm_madd_epi16(lanes, _mm_shuffle_epi32(load4(w), 0)));
        store8(out, _mm_packs_epi32(sums, zero));
    }
}

// Three channels with pixels three samples apart: exactly the six bytes of
// the two pixels, paired as (L0, R0, L1, R1, L2, R2, R0, 0).
template <int kLane> inline __m128i u8PixelC3Packed(const uint8_t* p, __m128i weights)
{
    const __m128i zero = _mm_setzero_si128();
    // The four bytes at p are L0, L1, L2 and R0. The last one lands in the fourth lane pair, whose
    // sum means nothing and is dropped by storeThree.
    const __m128i left = _mm_unpacklo_epi8(load4(p), zero);
    // A four-byte load at p + 3 would reach p[6], which can lie behind the last pixel of the row;
    // building the value from two bytes and one byte stops at p[5].
    const uint32_t rightBits = uint32_t{bits16(p + 3)} | uint32_t{p[5]} << 16;
    const __m128i right = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rightBits)), zero);
    const __m128i pair = _mm_shuffle_epi32(weights, kLane * 0x55);
    return roundShift8(_mm_madd_epi16(_mm_unpacklo_epi16(left, right), pair));
}

// The first three values of a pixel's sums: 6 bytes at out.
inline void storeThree(int16_t* out, __m128i sums)
{
    // Written as four bytes plus two, so the slot after the third value, which belongs to the next
    // pixel, is never touched. The four-byte shift brings value 2 down to lane 0. No alignment is
    // needed, as pixels start every six bytes.
    const __m128i packed = _mm_packs_epi32(sums, sums);
    store4(out, packed);
    store2(out + 2, _mm_srli_si128(packed, 4));
}

// With kStride4 a pixel is read by one eight-byte load that includes the unused fourth samples;
// otherwise the two pixels are taken as six adjacent bytes. The stride itself is not used for
// addressing, so only strides of 4 and 3 give meaningful results. Weights must be 16-byte aligned
// for 4 or more pixels.
template <bool kStride4>
void u8HorzC3(const uint8_t* src, uint32_t count, int pixelStride, const int32_t* o, const int16_t* w, int16_t* out)
{
    (void)pixelStride;
    const auto pixel = [&](auto lane, const uint8_t* p, __m128i weights) {
        // The lane travels as a type because the shuffle inside needs its control value as a
        // compile-time constant; an ordinary int argument could not serve as a template argument.
        constexpr int kLane = decltype(lane)::value;
        return kStride4 ? u8PixelC4<kLane>(p, weights) : u8PixelC3Packed<kLane>(p, weights);
    };
    typedef std::integral_constant<int, 0> L0;
    typedef std::integral_constant<int, 1> L1;
    typedef std::integral_constant<int, 2> L2;
    typedef std::integral_constant<int, 3> L3;
    for (; count >= 4; count -= 4, o += 4, w += 8, out += 12)
    {
        const __m128i w0 = load16(w);
        storeThree(out, pixel(L0(), src + o[0], w0));
        storeThree(out + 3, pixel(L1(), src + o[1], w0));
        storeThree(out + 6, pixel(L2(), src + o[2], w0));
        storeThree(out + 9, pixel(L3(), src + o[3], w0));
    }
    if (count >= 2)
    {
        const __m128i w0 = load8(w);
        storeThree(out, pixel(L0(), src + o[0], w0));
        storeThree(out + 3, pixel(L1(), src + o[1], w0));
        count -= 2, o += 2, w += 4, out += 6;
    }
    if (count >= 1)
        storeThree(out, pixel(L0(), src + o[0], load4(w)));
}

// ---- 8-bit vertical passes --------------------------------------------------------

alignas(16) const int32_t kRound2p19[4] = {0x80000, 0x80000, 0x80000, 0x80000};
// Masks for pixels of four bytes: on this little-endian platform the fourth byte is the top byte
// of each 32-bit lane.
alignas(16) const int32_t kLowThreeBytes[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
// Written as a negative number because 0xFF000000 does not fit int32_t and would be a narrowing
// error inside the braces; -0x1000000 has the same bits.
alignas(16) const int32_t kFourthByte[4] = {-0x1000000, -0x1000000, -0x1000000, -0x1000000};

inline __m128i blendU8(__m128i pairs, __m128i weight)
{
    // Removes the weight's 14 fraction bits and the 6 that the horizontal pass left, with
    // rounding. Intermediates 800 and 1600 with weights 12288 and 4096: 9830400 + 6553600 =
    // 16384000, plus 524288, shifted by 20, gives 16 (the exact value is 15.625).
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weight), load16(kRound2p19)), 20);
}

// Eight samples as eight 16-bit values.
inline __m128i u8Unit(const int16_t* r0, const int16_t* r1, __m128i weight)
{
    // Aligned loads: both rows must be on a 16-byte boundary here. Steps of 8 samples or more move
    // the pointers by multiples of 16 bytes, so the condition holds through u8Vert once the rows
    // start aligned.
    const __m128i upper = load16(r0), lower = load16(r1);
    return _mm_packs_epi32(blendU8(_mm_unpacklo_epi16(upper, lower), weight),
                           blendU8(_mm_unpackhi_epi16(upper, lower), weight));
}

// kAligned describes the destination alone. The steps shrink from 32 samples to 1, each writing
// exactly its own bytes, so the padding behind a row keeps its contents. The steps below 8 samples
// use short loads that need no alignment.
template <bool kAligned> void u8Vert(uint8_t* dst, uint32_t count, __m128i weight, const int16_t* r0, const int16_t* r1)
{
    for (; count >= 32; count -= 32, dst += 32, r0 += 32, r1 += 32)
    {
        store16<kAligned>(dst, _mm_packus_epi16(u8Unit(r0, r1, weight), u8Unit(r0 + 8, r1 + 8, weight)));
        store16<kAligned>(dst + 16,
                          _mm_packus_epi16(u8Unit(r0 + 16, r1 + 16, weight), u8Unit(r0 + 24, r1 + 24, weight)));
    }
    if (count >= 16)
    {
        store16<kAligned>(dst, _mm_packus_epi16(u8Unit(r0, r1, weight), u8Unit(r0 + 8, r1 + 8, weight)));
        count -= 16, dst += 16, r0 += 16, r1 += 16;
    }
    if (count >= 8)
    {
        // The unit is packed with itself only to fill the second operand; the low eight bytes are
        // the results.
        const __m128i unit = u8Unit(r0, r1, weight);
        store8(dst, _mm_packus_epi16(unit, unit));
        count -= 8, dst += 8, r0 += 8, r1 += 8;
    }
    if (count >= 4)
    {
        const __m128i sums = blendU8(_mm_unpacklo_epi16(load8(r0), load8(r1)), weight);
        const __m128i words = _mm_packs_epi32(sums, sums);
        store4(dst, _mm_packus_epi16(words, words));
        count -= 4, dst += 4, r0 += 4, r1 += 4;
    }
    if (count >= 2)
    {
        const __m128i sums = blendU8(_mm_unpacklo_epi16(load4(r0), load4(r1)), weight);
        // Control 0x08 moves words 0 and 2, the low halves of the two 32-bit results, next to each
        // other, ready for the pack to bytes.
        const __m128i words = _mm_shufflelo_epi16(sums, 0x08);
        const __m128i bytes = _mm_packus_epi16(words, words);
        const uint16_t two = static_cast<uint16_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(dst, &two, 2);
        count -= 2, dst += 2, r0 += 2, r1 += 2;
    }
    if (count >= 1)
    {
        // This step cuts the result to a byte where the wider ones clamp it. Both agree as long as
        // the blend lies in 0 to 255, which holds for intermediates of 0 to 16320 and a weight of
        // 0 to 16384.
        const __m128i sums = blendU8(firstOfEach(r0, r1), weight);
        *dst = static_cast<uint8_t>(_mm_cvtsi128_si32(sums));
    }
}

// One pixel's three values (and the value after them, whose result is
// dropped) as four 32-bit results.
inline __m128i u8SkipPixel(const int16_t* r0, const int16_t* r1, __m128i weight)
{
    // Loads four values although the pixel has three, so one more intermediate must be readable
    // after the last pixel of each row.
    return blendU8(_mm_unpacklo_epi16(load8(r0), load8(r1)), weight);
}

// Four pixels' bytes, merged with the destination's fourth bytes.
inline __m128i mergeFourth(__m128i results, __m128i old)
{
    // The fourth lane of each pixel holds the blend of an unrelated value, which the first mask
    // clears; the second mask brings back the byte already in the destination.
    return _mm_or_si128(_mm_and_si128(results, load16(kLowThreeBytes)), _mm_and_si128(old, load16(kFourthByte)));
}

// Advances three intermediates per pixel but produces four bytes per pixel, so 12 values per row
// become 16 bytes. The unaligned eight-byte loads are required, as pixels start at multiples of
// six bytes.
inline __m128i u8SkipFour(const int16_t* r0, const int16_t* r1, __m128i weight)
{
    const __m128i p01 = _mm_packs_epi32(u8SkipPixel(r0, r1, weight), u8SkipPixel(r0 + 3, r1 + 3, weight));
    const __m128i p23 = _mm_packs_epi32(u8SkipPixel(r0 + 6, r1 + 6, weight), u8SkipPixel(r0 + 9, r1 + 9, weight));
    return _mm_packus_epi16(p01, p23);
}

// Blends three-channel rows into four-byte destination pixels. Each step reads the destination
// before storing, and writes the fourth bytes back as found, so nothing else may change them
// meanwhile. Rows advance by 3 and the destination by 4 samples per pixel.
template <bool kAligned>
void u8VertSkip4th(uint8_t* dst, uint32_t count, __m128i weight, const int16_t* r0, const int16_t* r1)
{
    for (; count >= 8; count -= 8, dst += 32, r0 += 24, r1 += 24)
    {
        const __m128i a = u8SkipFour(r0, r1, weight), b = u8SkipFour(r0 + 12, r1 + 12, weight);
        store16<kAligned>(dst, mergeFourth(a, loadAny16<kAligned>(dst)));
        store16<kAligned>(dst + 16, mergeFourth(b, loadAny16<kAligned>(dst + 16)));
    }
    if (count >= 4)
    {
        store16<kAligned>(dst, mergeFourth(u8SkipFour(r0, r1, weight), loadAny16<kAligned>(dst)));
        count -= 4, dst += 16, r0 += 12, r1 += 12;
    }
    if (count >= 2)
    {
        const __m128i p01 = _mm_packs_epi32(u8SkipPixel(r0, r1, weight), u8SkipPixel(r0 + 3, r1 + 3, weight));
        // The pixels' eight bytes are duplicated by the pack; only the low half is merged and
        // stored.
        store8(dst, mergeFourth(_mm_packus_epi16(p01, p01), load8(dst)));
        count -= 2, dst += 8, r0 += 6, r1 += 6;
    }
    if (count >= 1)
    {
        const __m128i p = _mm_packs_epi32(u8SkipPixel(r0, r1, weight), _mm_setzero_si128());
        store4(dst, mergeFourth(_mm_packus_epi16(p, p), load4(dst)));
    }
}

// (16384 - a) in the low and a in the high 16 bits of every 32-bit lane.
inline __m128i weightPairs(uint32_t a)
{
    // For a = 4096 each lane is 0x10003000: 12288 for the upper row in the low half, 4096 for the
    // lower row in the high half, matching rows interleaved upper first. At a = 16384 the low half
    // is 0. The mask keeps the low part from spilling into the high one.
    return _mm_set1_epi32(static_cast<int>((a << 16) | ((0x4000 - a) & 0xffff)));
}

// ---- 16-bit arithmetic --------------------------------------------------------------

alignas(16) const int32_t kRound8192[4] = {8192, 8192, 8192, 8192};

inline __m128i roundShift14(__m128i sums)
{
    // The largest U16 case, 65535 * 16384 + 8192 = 1073733632, stays below 2^31, so the signed
    // shift serves both sample types. For negative S16 sums the arithmetic shift rounds toward
    // minus infinity after the offset, so -8192 (minus one half) becomes 0.
    return _mm_srai_epi32(_mm_add_epi32(sums, load16(kRound8192)), 14);
}

// The high halves of the 16 x 16-bit products, unsigned or signed.
template <typename T> inline __m128i mulHigh(__m128i a, __m128i b);
// The low 16 bits of a product are the same for signed and unsigned factors; just the high half
// differs, which is why only this step is specialised. The signed form would read U16 samples
// above 32767 as negative.
template <> inline __m128i mulHigh<uint16_t>(__m128i a, __m128i b)
{
    return _mm_mulhi_epu16(a, b);
}
template <> inline __m128i mulHigh<int16_t>(__m128i a, __m128i b)
{
    return _mm_mulhi_epi16(a, b);
}

// The exact 32-bit products of lanes 0-3 (low) and 4-7 (high).
template <typename T> struct Products
{
    __m128i low, high;
};
template <typename T> inline Products<T> products(__m128i a, __m128i b)
{
    // Interleaving low and high halves forms whole 32-bit products. For 300 * 300 = 90000, lo is
    // 0x5F90 and hi is 1, which side by side read as 0x00015F90.
    const __m128i lo = _mm_mullo_epi16(a, b), hi = mulHigh<T>(a, b);
    return {_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)};
}

// Adjacent pairs of 32-bit lanes of a and b added: (a0 + a1, a2 + a3,
// b0 + b1, b2 + b3).
inline __m128i pairSumsShuffled(__m128i a, __m128i b)
{
    // Control 0x88 gathers lanes 0 and 2 of both inputs, 0xdd lanes 1 and 3, and one addition
    // finishes all four sums. The float casts only give access to the two-source shuffle; no float
    // arithmetic touches the bits.
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, 0x88)),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, 0xdd)));
}
inline __m128i pairSums(__m128i a, __m128i b)
{
#if MZ_CLASS_LEVEL >= 2
    // Gives the same lanes in the same order as the shuffled form, so callers need not know which
    // one they got.
    return _mm_hadd_epi32(a, b);
#else
    return pairSumsShuffled(a, b);
#endif
}

// The low 16 bits of the 32-bit lanes of a (samples 0-3) and b (4-7).
inline __m128i narrow8(__m128i a, __m128i b)
{
    // Keeps the low words without saturation. A signed pack would clip U16 results above 32767,
    // and the unsigned 32-bit pack is not available before SSE4.1. The word shuffles put the low
    // halves into lanes 0 and 2, and the last shuffle gathers those lanes from both inputs.
    const __m128i a2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0x08), 0x08);
    const __m128i b2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(b, 0x08), 0x08);
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a2), _mm_castsi128_ps(b2), 0x88));
}
// The low 16 bits of the four 32-bit lanes of a, in the low 64 bits.
inline __m128i narrow4(__m128i a)
{
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0x08), 0x08), 0x08);
}

// The products of one or two outputs side by side in p's low lanes (lanes
// 0 and 1 of the first, 2 and 3 of the second): each pair summed, rounded
// and stored as one 16-bit value.
inline void storeTwoPairSums(void* out, __m128i p)
{
    // Control 0x08 brings lanes 0 and 2 down, 0x0d lanes 1 and 3, so the addition puts the first
    // output in lane 0 and the second in lane 1. The upper lanes are leftovers and are not stored.
    const __m128i sums = _mm_add_epi32(_mm_shuffle_epi32(p, 0x08), _mm_shuffle_epi32(p, 0x0d));
    store4(out, _mm_shufflelo_epi16(roundShift14(sums), 0x08));
}
inline void storeOnePairSum(void* out, __m128i p)
{
    // Lane 1 is moved onto lane 0 and added; only the low two bytes of the result are written.
    store2(out, roundShift14(_mm_add_epi32(p, _mm_shuffle_epi32(p, 0x01))));
}

// ---- 16-bit horizontal passes -------------------------------------------------------

// Four one-channel pixels: each pair as one 32-bit load, their eight products
// summed by pairs.
template <typename T> inline __m128i groupC1(const T* src, const int32_t* o, __m128i weights)
{
    // A 32-bit load brings the left sample in its low and the right one in its high half, the same
    // order as the weight pairs, so the products of one output end up side by side. No sample past
    // the right one is read.
    const __m128i samples = _mm_unpacklo_epi64(
        _mm_cvtsi64_si128(static_cast<long long>(uint64_t{bits32(src + o[0])} | uint64_t{bits32(src + o[1])} << 32)),
        _mm_cvtsi64_si128(static_cast<long long>(uint64_t{bits32(src + o[2])} | uint64_t{bits32(src + o[3])} << 32)));
    const Products<T> p = products<T>(samples, weights);
    return roundShift14(pairSums(p.low, p.high));
}

// The structure of u8HorzC1 with 32-bit pairs: blocksC1 takes the groups, the two tail steps the
// last 0 to 3 pixels. kAligned again concerns the weights; the output must be 16-byte aligned for
// 8 or more pixels.
template <typename T, bool kAligned>
void horzC1(const T* src, uint32_t count, const int32_t* o, const int16_t* w, T* out)
{
    blocksC1<kAligned>(
        count, o, w, out, [src](const int32_t* offsets, __m128i weights) { return groupC1(src, offsets, weights); },
        narrow8, narrow4);
    if (count >= 2)
    {
        const __m128i samples = _mm_unpacklo_epi32(load4(src + o[0]), load4(src + o[1]));
        storeTwoPairSums(out, products<T>(samples, load8(w)).low);
        count -= 2, o += 2, w += 4, out += 2;
    }
    if (count >= 1)
    {
        storeOnePairSum(out, products<T>(load4(src + o[0]), load4(w)).low);
    }
}

// Two pixels' left and right samples times their w0 and w1, summed lane by
// lane: the eight results of pixels a and b.
template <typename T> inline __m128i twoPixels(__m128i left, __m128i right, __m128i w0, __m128i w1)
{
    // The weights are spread per sample, so left and right products of the same channel stand in
    // equal lanes and a plain addition replaces the horizontal one. Lanes 0-3 belong to pixel a,
    // 4-7 to pixel b.
    const Products<T> l = products<T>(left, w0), r = products<T>(right, w1);
    return narrow8(roundShift14(_mm_add_epi32(l.low, r.low)), roundShift14(_mm_add_epi32(l.high, r.high)));
}

// Works on whole pixels two at a time. The weights must be 16-byte aligned for 4 or more pixels
// and the output for 2 or more, since neither address is tested.
template <typename T> void horzC4(const T* src, uint32_t count, const int32_t* o, const int16_t* w, T* out)
{
    for (; count >= 4; count -= 4, o += 4, w += 8, out += 16)
    {
        const __m128i weights = load16(w);
        // For weights A0 A1 B0 B1 in the low half, 0xa0 gives A0 A0 B0 B0 and 0x50 widens that to
        // four A0 and four B0; with 0xf5 the same path yields A1 and B1. The lines for pixels 2
        // and 3 do the same from the high half with 0xfa.
        const __m128i w0a = _mm_shuffle_epi32(_mm_shufflelo_epi16(weights, 0xa0), 0x50);
        const __m128i w1a = _mm_shuffle_epi32(_mm_shufflelo_epi16(weights, 0xf5), 0x50);
        const __m128i w0b = _mm_shuffle_epi32(_mm_shufflehi_epi16(weights, 0xa0), 0xfa);
        const __m128i w1b = _mm_shuffle_epi32(_mm_shufflehi_epi16(weights, 0xf5), 0xfa);
        const T *p0 = src + o[0], *p1 = src + o[1], *p2 = src + o[2], *p3 = src + o[3];
        // The left pixels of both positions share one register and their right neighbours, four
        // samples on, another, each lane matching w0a and w1a.
        store16<true>(out, twoPixels<T>(load8x2(p0, p1), load8x2(p0 + 4, p1 + 4), w0a, w1a));
        store16<true>(out + 8, twoPixels<T>(load8x2(p2, p3), load8x2(p2 + 4, p3 + 4), w0b, w1b));
    }
    if (count >= 2)
    {
        const __m128i weights = load8(w);
        const __m128i w0a = _mm_shuffle_epi32(_mm_shufflelo_epi16(weights, 0xa0), 0x50);
        const __m128i w1a = _mm_shuffle_epi32(_mm_shufflelo_epi16(weights, 0xf5), 0x50);
        const T *p0 = src + o[0], *p1 = src + o[1];
        store16<true>(out, twoPixels<T>(load8x2(p0, p1), load8x2(p0 + 4, p1 + 4), w0a, w1a));
        count -= 2, o += 2, w += 4, out += 8;
    }
    if (count >= 1)
    {
        const __m128i pair = load4(w);
        const T* p = src + o[0];
        // Control 0x00 repeats the left weight over four lanes and 0x55 the right one, one weight
        // per channel.
        const __m128i l = products<T>(load8(p), _mm_shufflelo_epi16(pair, 0x00)).low;
        const __m128i r = products<T>(load8(p + 4), _mm_shufflelo_epi16(pair, 0x55)).low;
        store8(out, narrow4(roundShift14(_mm_add_epi32(l, r))));
    }
}

// One S16 pixel of three channels: the lanes (L0, R0, L1, R1, L2, R2, x, y)
// times its weight pair; products of channels 0 and 1 in `low`, of channel 2
// and the dropped fourth lane in `high`.
template <bool kStride4> inline Products<int16_t> s16PixelC3(const int16_t* p, __m128i pair)
{
    const __m128i left = load8(p);
    __m128i right;
    // With pixels three samples apart an eight-byte load at p + 3 would reach p[6], possibly
    // behind the row; p[3] to p[5] are therefore collected from four and two bytes and the top
    // lane is zero. The load at p is harmless in both layouts, as p[3] belongs to the pixel pair.
    if (kStride4)
        right = load8(p + 4);
    else
        right = _mm_cvtsi64_si128(static_cast<long long>(uint64_t{bits32(p + 3)} | uint64_t{bits16(p + 5)} << 32));
    return products<int16_t>(_mm_unpacklo_epi16(left, right), pair);
}

// Two pixels' sums: channels 0 and 1 of a and b in `ab01` (a0, a1, b0, b1),
// channel 2 of a in lane 0 and of b in lane kB of `ab2`.
struct SumsC3
{
    // The position of b's third channel in ab2 depends on the class; read it through kChannel2OfB,
    // which must change together with sumsC3.
    __m128i ab01, ab2;
};
#if MZ_CLASS_LEVEL >= 2
// The horizontal add of a.high and b.high gives (a2, unused, b2, unused), so b's third channel
// sits in lane 2.
constexpr int kChannel2OfB = 2;
inline SumsC3 sumsC3(const Products<int16_t>& a, const Products<int16_t>& b)
{
    return {roundShift14(_mm_hadd_epi32(a.low, b.low)), roundShift14(_mm_hadd_epi32(a.high, b.high))};
}
#else
// Interleaving the high products gives (a's left, b's left, a's right, b's right); adding the
// swapped halves leaves a's sum in lane 0 and b's in lane 1.
constexpr int kChannel2OfB = 1;
inline SumsC3 sumsC3(const Products<int16_t>& a, const Products<int16_t>& b)
{
    const __m128i c2 = _mm_unpacklo_epi32(a.high, b.high);
    return {roundShift14(pairSumsShuffled(a.low, b.low)), roundShift14(_mm_add_epi32(c2, _mm_shuffle_epi32(c2, 0x4e)))};
}
#endif

// Pixel k of a pair (0: a, 1: b): two samples by a 4-byte and one by a
// 2-byte store.
template <int k> inline void storePixelC3(int16_t* out, const SumsC3& s)
{
    // Shifting by eight bytes brings b's two channels down to lanes 0 and 1; then the low words
    // are put together for the four-byte store.
    const __m128i c01 = _mm_shufflelo_epi16(_mm_srli_si128(s.ab01, 8 * k), 0x08);
    store4(out, c01);
    // For pixel b the shift is 8 bytes where its value is in lane 2 and 4 bytes where it is in
    // lane 1. For pixel a it is 0.
    store2(out + 2, _mm_srli_si128(s.ab2, 4 * k * kChannel2OfB));
}

// Handles two pixels per sumsC3 call, so that one horizontal add serves both. As in the 8-bit
// pass, false means pixels exactly three samples apart. The stores are short and need no
// alignment, but the weights must be 16-byte aligned for 4 or more pixels.
template <bool kStride4>
void s16HorzC3(const int16_t* src, uint32_t count, const int32_t* o, const int16_t* w, int16_t* out)
{
    for (; count >= 4; count -= 4, o += 4, w += 8, out += 12)
    {
        const __m128i weights = load16(w);
        // Controls 0x00, 0x55, 0xaa and 0xff copy weight pair 0, 1, 2 or 3 to all lanes.
        const SumsC3 s01 = sumsC3(s16PixelC3<kStride4>(src + o[0], _mm_shuffle_epi32(weights, 0x00)),
                                  s16PixelC3<kStride4>(src + o[1], _mm_shuffle_epi32(weights, 0x55)));
        const SumsC3 s23 = sumsC3(s16PixelC3<kStride4>(src + o[2], _mm_shuffle_epi32(weights, 0xaa)),
                                  s16PixelC3<kStride4>(src + o[3], _mm_shuffle_epi32(weights, 0xff)));
        storePixelC3<0>(out, s01);
        storePixelC3<1>(out + 3, s01);
        storePixelC3<0>(out + 6, s23);
        storePixelC3<1>(out + 9, s23);
    }
    if (count >= 2)
    {
        const __m128i weights = load8(w);
        const SumsC3 s01 = sumsC3(s16PixelC3<kStride4>(src + o[0], _mm_shuffle_epi32(weights, 0x00)),
                                  s16PixelC3<kStride4>(src + o[1], _mm_shuffle_epi32(weights, 0x55)));
        storePixelC3<0>(out, s01);
        storePixelC3<1>(out + 3, s01);
        count -= 2, o += 2, w += 4, out += 6;
    }
    if (count >= 1)
    {
        const Products<int16_t> a = s16PixelC3<kStride4>(src + o[0], _mm_shuffle_epi32(load4(w), 0x00));
        // The pixel is passed twice merely to fill the second operand, and only pixel 0 is stored.
        storePixelC3<0>(out, sumsC3(a, a));
    }
}

// ---- 16-bit vertical passes -------------------------------------------------------

// Eight samples of each row: their blends as eight 16-bit results.
template <typename T> inline __m128i vertGroup(const T* r0, const T* r1, __m128i weight)
{
    // Both rows must be 16-byte aligned. Interleaving puts the upper and lower sample of each
    // position side by side, so pairSums adds exactly the two products of one output.
    const __m128i upper = load16(r0), lower = load16(r1);
    const Products<T> a = products<T>(_mm_unpacklo_epi16(upper, lower), weight);
    const Products<T> b = products<T>(_mm_unpackhi_epi16(upper, lower), weight);
    return narrow8(roundShift14(pairSums(a.low, a.high)), roundShift14(pairSums(b.low, b.high)));
}

// Steps of 16, 8, 4, 2 and 1 samples, of which only the first two need aligned rows. For a count
// of 23 the loop takes 16, then 4, 2 and 1 follow. kAligned covers the destination, whose wide
// stores are the only ones that depend on it.
template <typename T, bool kAligned> void vert16(T* dst, uint32_t count, __m128i weight, const T* r0, const T* r1)
{
    for (; count >= 16; count -= 16, dst += 16, r0 += 16, r1 += 16)
    {
        store16<kAligned>(dst, vertGroup(r0, r1, weight));
        store16<kAligned>(dst + 8, vertGroup(r0 + 8, r1 + 8, weight));
    }
    if (count >= 8)
    {
        store16<kAligned>(dst, vertGroup(r0, r1, weight));
        count -= 8, dst += 8, r0 += 8, r1 += 8;
    }
    if (count >= 4)
    {
        const Products<T> p = products<T>(_mm_unpacklo_epi16(load8(r0), load8(r1)), weight);
        store8(dst, narrow4(roundShift14(pairSumsShuffled(p.low, p.high))));
        count -= 4, dst += 4, r0 += 4, r1 += 4;
    }
    if (count >= 2)
    {
        storeTwoPairSums(dst, products<T>(_mm_unpacklo_epi16(load4(r0), load4(r1)), weight).low);
        count -= 2, dst += 2, r0 += 2, r1 += 2;
    }
    if (count >= 1)
    {
        storeOnePairSum(dst, products<T>(firstOfEach(r0, r1), weight).low);
    }
}

// Pixels p (low half) and p + 1 (high half) of three values, each with the
// value after it, blended lane by lane: four 32-bit results per pixel.
template <typename T> inline Products<T> skipTwo(const T* r0, const T* r1, __m128i rest, __m128i weight)
{
    // Every lane of a row gets the same weight, so the rows are multiplied apart and added lane by
    // lane without interleaving. The second load ends at r0[6], one value past the two pixels, and
    // that value must be readable.
    const Products<T> u = products<T>(load8x2(r0, r0 + 3), rest), l = products<T>(load8x2(r1, r1 + 3), weight);
    return {roundShift14(_mm_add_epi32(u.low, l.low)), roundShift14(_mm_add_epi32(u.high, l.high))};
}

// A pixel's three results with its destination's own fourth sample, as one
// 8-byte store.
template <typename T> inline void storeKeepingFourth(T* dst, __m128i results)
{
    // The destination's fourth sample is read before the store and put into word 3, so one
    // eight-byte store can cover the pixel without changing it.
    const __m128i three = _mm_shuffle_epi32(_mm_shufflelo_epi16(results, 0x08), 0x08);
    store8(dst, _mm_insert_epi16(three, bits16(dst + 3), 3));
}

// Takes the plain weight rather than prepared pairs, because skipTwo wants one register per row.
// No address has to be aligned. Rows advance three samples per pixel, the destination four.
template <typename T> void vert16Skip4th(T* dst, uint32_t count, uint32_t weight, const T* r0, const T* r1)
{
    // For weights of 0 to 16384 both values stay in the same range and so read alike as signed and
    // unsigned, whichever mulHigh is used.
    const __m128i rest = _mm_set1_epi16(static_cast<short>(0x4000 - weight));
    const __m128i share = _mm_set1_epi16(static_cast<short>(weight));
    for (; count >= 4; count -= 4, dst += 16, r0 += 12, r1 += 12)
    {
        const Products<T> a = skipTwo(r0, r1, rest, share), b = skipTwo(r0 + 6, r1 + 6, rest, share);
        storeKeepingFourth(dst, a.low);
        storeKeepingFourth(dst + 4, a.high);
        storeKeepingFourth(dst + 8, b.low);
        storeKeepingFourth(dst + 12, b.high);
    }
    if (count >= 2)
    {
        const Products<T> a = skipTwo(r0, r1, rest, share);
        storeKeepingFourth(dst, a.low);
        storeKeepingFourth(dst + 4, a.high);
        count -= 2, dst += 8, r0 += 6, r1 += 6;
    }
    if (count >= 1)
    {
        // The last pixel also loads one value behind its three, from both rows. Its results are
        // written as four and two bytes, so the destination's fourth sample needs no merging.
        const Products<T> u = products<T>(load8(r0), rest), l = products<T>(load8(r1), share);
        const __m128i three = narrow4(roundShift14(_mm_add_epi32(u.low, l.low)));
        store4(dst, three);
        store2(dst + 2, _mm_srli_si128(three, 4));
    }
}

// ---- float passes -------------------------------------------------------------------

alignas(16) const float kOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kOne = 1.0f;

// Four pixels: pairs (a, b) gathered two to a register, then (b - a) t + a.
inline __m128 f32GroupC1(const float* src, const int32_t* o, const float* t)
{
    // Each half is an eight-byte load of one left and right sample, giving (a0, b0, a1, b1); the
    // shuffles below then separate the a values from the b values.
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + o[0])),
                                    reinterpret_cast<const __m64*>(src + o[1]));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + o[2])),
                                    reinterpret_cast<const __m64*>(src + o[3]));
    const __m128 a = _mm_shuffle_ps(p01, p23, 0x88), b = _mm_shuffle_ps(p01, p23, 0xdd);
    // There is one weight per position, not a pair, and t must be 16-byte aligned. For a = 2, b =
    // 6 and t = 0.25 the result is 4 * 0.25 + 2 = 3.
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), _mm_load_ps(t)), a);
}

inline float horzF32(const float* p, int right, float t)
{
    // Keeps the same operations as f32GroupC1, difference first, so a pixel's rounding does not
    // depend on whether a group or the tail computes it.
    return (p[right] - p[0]) * t + p[0];
}

// From 4 positions on, weights and output must both be 16-byte aligned; groups of 4 floats keep
// them so. The last 0 to 3 positions go through the scalar formula.
void f32HorzC1(const float* src, uint32_t count, const int32_t* o, const float* t, float* dst)
{
    for (; count >= 8; count -= 8, o += 8, t += 8, dst += 8)
    {
        _mm_store_ps(dst, f32GroupC1(src, o, t));
        _mm_store_ps(dst + 4, f32GroupC1(src, o + 4, t + 4));
    }
    if (count >= 4)
    {
        _mm_store_ps(dst, f32GroupC1(src, o, t));
        count -= 4, o += 4, t += 4, dst += 4;
    }
    for (uint32_t i = 0; i < count; ++i)
        dst[i] = horzF32(src + o[i], 1, t[i]);
}

template <bool kAligned> inline void storeF32(float* p, __m128 v)
{
    if (kAligned)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}

// Weights both rows and adds, unlike the horizontal form a + (b - a) * t; the two can round
// differently, so they must not be exchanged. The rows must be 16-byte aligned for 4 or more
// samples, and kAligned covers the destination.
template <bool kAligned>
void f32Vert(float* dst, uint32_t count, __m128 rest, __m128 share, const float* r0, const float* r1)
{
    const auto group = [&](const float* a, const float* b) {
        return _mm_add_ps(_mm_mul_ps(_mm_load_ps(a), rest), _mm_mul_ps(_mm_load_ps(b), share));
    };
    for (; count >= 8; count -= 8, dst += 8, r0 += 8, r1 += 8)
    {
        storeF32<kAligned>(dst, group(r0, r1));
        storeF32<kAligned>(dst + 4, group(r0 + 4, r1 + 4));
    }
    if (count >= 4)
    {
        storeF32<kAligned>(dst, group(r0, r1));
        count -= 4, dst += 4, r0 += 4, r1 += 4;
    }
    // The tail takes its weights out of the registers, so it multiplies by the very values the
    // groups used.
    const float w = _mm_cvtss_f32(share), w1 = _mm_cvtss_f32(rest);
    for (uint32_t i = 0; i < count; ++i)
        dst[i] = r0[i] * w1 + r1[i] * w;
}

// The baseline's loops, one pixel per step.
template <int kChannels>
void f32HorzPixels(const float* src, int count, int right, const int32_t* o, const float* t, float* dst)
{
    // Output pixels are packed kChannels floats apart, whereas the source distance to the
    // neighbour is given by `right`, so a three-channel pass can read four-sample pixels. A count
    // of 0 or less writes nothing.
    for (int i = 0; i < count; ++i, dst += kChannels)
    {
        const float* p = src + o[i];
        for (int c = 0; c < kChannels; ++c)
            dst[c] = p[c] + (p[right + c] - p[c]) * t[i];
    }
}

// ---- the class's pass sets ----------------------------------------------------------

template <typename T> struct ClassPasses;

// The members are constant function pointers under fixed names, through which linearKernel reaches
// the passes of a sample type. Each specialisation must offer the same five names.
template <> struct ClassPasses<uint8_t>
{
    static constexpr auto horzC1 = MZ_LINEAR_CLASS_NAME(gLinearHorzU8C1);
    static constexpr auto horzC3 = MZ_LINEAR_CLASS_NAME(gLinearHorzU8C3);
    static constexpr auto horzC4 = MZ_LINEAR_CLASS_NAME(gLinearHorzU8C4);
    static constexpr auto vert = MZ_LINEAR_CLASS_NAME(gLinearVertU8);
    static constexpr auto vertSkip4th = MZ_LINEAR_CLASS_NAME(gLinearVertU8Skip4th);
};
template <> struct ClassPasses<uint16_t>
{
    static constexpr auto horzC1 = MZ_LINEAR_CLASS_NAME(gLinearHorzU16C1);
#if MZ_CLASS_LEVEL == 1
    // Class 1 uses the function without a suffix here; no pass of this file replaces it.
    static constexpr auto horzC3 = gLinearHorzU16C3;
#else
    // This function is defined only where MZ_CLASS_LEVEL is 2, so class 3 depends on class 2's
    // file being linked in.
    static constexpr auto horzC3 = gLinearHorzU16C3_SSSE3;
#endif
    static constexpr auto horzC4 = MZ_LINEAR_CLASS_NAME(gLinearHorzU16C4);
    static constexpr auto vert = MZ_LINEAR_CLASS_NAME(gLinearVertU16);
    static constexpr auto vertSkip4th = MZ_LINEAR_CLASS_NAME(gLinearVertU16Skip4th);
};
template <> struct ClassPasses<int16_t>
{
    static constexpr auto horzC1 = MZ_LINEAR_CLASS_NAME(gLinearHorzS16C1);
    static constexpr auto horzC3 = MZ_LINEAR_CLASS_NAME(gLinearHorzS16C3);
    static constexpr auto horzC4 = MZ_LINEAR_CLASS_NAME(gLinearHorzS16C4);
    static constexpr auto vert = MZ_LINEAR_CLASS_NAME(gLinearVertS16);
    static constexpr auto vertSkip4th = MZ_LINEAR_CLASS_NAME(gLinearVertS16Skip4th);
};
template <> struct ClassPasses<float>
{
    static constexpr auto horzC1 = MZ_LINEAR_CLASS_NAME(gLinearHorzF32C1);
#if MZ_CLASS_LEVEL == 1
    // As with U16, the multi-channel horizontal passes of class 1 are the functions without a
    // suffix, and classes 2 and 3 share one pair.
    static constexpr auto horzC3 = gLinearHorzF32C3;
    static constexpr auto horzC4 = gLinearHorzF32C4;
#else
    static constexpr auto horzC3 = gLinearHorzF32C3_SSSE3;
    static constexpr auto horzC4 = gLinearHorzF32C4_SSSE3;
#endif
    // The full-row pass takes the row's entry of rowWeights by address.
    static void vert(float* dst, int count, const float& weight, const float* row0, const float* row1)
    {
        // Adapts the walk's signed count and weight reference to the named pass. The count must
        // not be negative, because the cast would turn it into a huge unsigned number.
        MZ_LINEAR_CLASS_NAME(gLinearVertF32)(dst, static_cast<uint32_t>(count), &weight, row0, row1);
    }
    static constexpr auto vertSkip4th = MZ_LINEAR_CLASS_NAME(gLinearVertF32Skip4th);
};

} // namespace

// ---- the named passes -----------------------------------------------------------------

void MZ_LINEAR_CLASS_NAME(gLinearHorzU8C1)(const uint8_t* src, uint32_t count, const int32_t* colOffsets,
                                           const int16_t* colWeights, int16_t* out)
{
    // Only the weight table's alignment is tested; the offsets are read one by one, and the output
    // has no unaligned variant.
    if (aligned16(colWeights))
        u8HorzC1<true>(src, count, colOffsets, colWeights, out);
    else
        u8HorzC1<false>(src, count, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearHorzU8C4)(const uint8_t* src, uint32_t count, const int32_t* colOffsets,
                                           const int16_t* colWeights, int16_t* out)
{
    u8HorzC4(src, count, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearHorzU8C3)(const uint8_t* src, uint32_t count, int pixelStride,
                                           const int32_t* colOffsets, const int16_t* colWeights, int16_t* out)
{
    // Any stride other than 4 is handled as 3.
    if (pixelStride == 4)
        u8HorzC3<true>(src, count, pixelStride, colOffsets, colWeights, out);
    else
        u8HorzC3<false>(src, count, pixelStride, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearVertU8)(uint8_t* dst, uint32_t count, uint32_t weight, const int16_t* row0,
                                         const int16_t* row1)
{
    // The destination is caller memory at any address, so it decides the variant; the intermediate
    // rows have to be aligned either way.
    if (aligned16(dst))
        u8Vert<true>(dst, count, weightPairs(weight), row0, row1);
    else
        u8Vert<false>(dst, count, weightPairs(weight), row0, row1);
}
void MZ_LINEAR_CLASS_NAME(gLinearVertU8Skip4th)(uint8_t* dst, uint32_t count, uint32_t weight, const int16_t* row0,
                                                const int16_t* row1)
{
    // Alignment matters for loads as well as stores here, because the destination is read back for
    // its fourth bytes.
    if (aligned16(dst))
        u8VertSkip4th<true>(dst, count, weightPairs(weight), row0, row1);
    else
        u8VertSkip4th<false>(dst, count, weightPairs(weight), row0, row1);
}

void MZ_LINEAR_CLASS_NAME(gLinearHorzU16C1)(const uint16_t* src, uint32_t count, const int32_t* colOffsets,
                                            const int16_t* colWeights, uint16_t* out)
{
    if (aligned16(colWeights))
        horzC1<uint16_t, true>(src, count, colOffsets, colWeights, out);
    else
        horzC1<uint16_t, false>(src, count, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearHorzS16C1)(const int16_t* src, uint32_t count, const int32_t* colOffsets,
                                            const int16_t* colWeights, int16_t* out)
{
    // Always the aligned variant: unlike the U16 pass, this one needs its weights on a 16-byte
    // boundary from 4 positions on.
    horzC1<int16_t, true>(src, count, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearHorzU16C4)(const uint16_t* src, uint32_t count, const int32_t* colOffsets,
                                            const int16_t* colWeights, uint16_t* out)
{
    horzC4(src, count, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearHorzS16C4)(const int16_t* src, uint32_t count, const int32_t* colOffsets,
                                            const int16_t* colWeights, int16_t* out)
{
    horzC4(src, count, colOffsets, colWeights, out);
}
void MZ_LINEAR_CLASS_NAME(gLinearHorzS16C3)(const int16_t* src, uint32_t count, int pixelStride,
                                            const int32_t* colOffsets, const int16_t* colWeights, int16_t* out)
{
    if (pixelStride == 4)
        s16HorzC3<true>(src, count, colOffsets, colWeights, out);
    else
        s16HorzC3<false>(src, count, colOffsets, colWeights, out);
}

// Defines the full-row and the three-of-four pass for one sample type. Tag is pasted into the
// function name and T selects the signed or unsigned products. Only the full-row pass tests the
// destination, as the other stores eight bytes or fewer at a time.
#define MZ_LINEAR_CLASS_VERT16(Tag, T)                                                                                 \
    void MZ_LINEAR_CLASS_NAME(gLinearVert##Tag)(T * dst, uint32_t count, uint32_t weight, const T* row0,               \
                                                const T* row1)                                                         \
    {                                                                                                                  \
        if (aligned16(dst))                                                                                            \
            vert16<T, true>(dst, count, weightPairs(weight), row0, row1);                                              \
        else                                                                                                           \
            vert16<T, false>(dst, count, weightPairs(weight), row0, row1);                                             \
    }                                                                                                                  \
    void MZ_LINEAR_CLASS_NAME(gLinearVert##Tag##Skip4th)(T * dst, uint32_t count, uint32_t weight, const T* row0,      \
                                                         const T* row1)                                                \
    {                                                                                                                  \
        vert16Skip4th(dst, count, weight, row0, row1);                                                                 \
    }
MZ_LINEAR_CLASS_VERT16(U16, uint16_t)
MZ_LINEAR_CLASS_VERT16(S16, int16_t)
#undef MZ_LINEAR_CLASS_VERT16

void MZ_LINEAR_CLASS_NAME(gLinearHorzF32C1)(const float* src, uint32_t count, const int32_t* colOffsets,
                                            const float* colWeights, float* dst)
{
    f32HorzC1(src, count, colOffsets, colWeights, dst);
}
void MZ_LINEAR_CLASS_NAME(gLinearVertF32)(float* dst, uint32_t count, const float* weight, const float* row0,
                                          const float* row1)
{
    const __m128 share = _mm_set1_ps(*weight);
    // The upper row's weight is computed once for the whole row, and all lanes hold the same
    // value.
    const __m128 rest = _mm_sub_ps(_mm_load_ps(kOnes), share);
    if (aligned16(dst))
        f32Vert<true>(dst, count, rest, share, row0, row1);
    else
        f32Vert<false>(dst, count, rest, share, row0, row1);
}
void MZ_LINEAR_CLASS_NAME(gLinearVertF32Skip4th)(float* dst, int count, float weight, const float* row0,
                                                 const float* row1)
{
    // Plain scalar code: dst[3] of every pixel is neither read nor written, rows advance by 3 and
    // the destination by 4, and no alignment is assumed.
    const float rest = kOne - weight;
    for (int p = 0; p < count; ++p, dst += 4, row0 += 3, row1 += 3)
        for (int k = 0; k < 3; ++k)
            dst[k] = row0[k] * rest + row1[k] * weight;
}

#if MZ_CLASS_LEVEL == 2
// Shared by classes 2 and 3: the baseline's arithmetic, one pixel at a time.
void gLinearHorzU16C3_SSSE3(const uint16_t* src, int count, int pixelStride, const int32_t* colOffsets,
                            const int16_t* colWeights, uint16_t* out)
{
    // Compiled for class 2 alone, since a second definition in class 3's file would clash at link
    // time. Here pixelStride is really used for addressing, so it may be any distance in samples.
    for (int i = 0; i < count; ++i, out += 3)
    {
        const uint16_t* p = src + colOffsets[i];
        // Going through uint16_t avoids sign extension, so the products are formed in unsigned
        // 32-bit arithmetic. Samples 1000 and 2000 with weights 12288 and 4096 give 20480000, plus
        // 8192, shifted by 14: 1250.
        const uint32_t w0 = static_cast<uint16_t>(colWeights[2 * i]), w1 = static_cast<uint16_t>(colWeights[2 * i + 1]);
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<uint16_t>((w0 * p[c] + w1 * p[pixelStride + c] + 8192) >> 14);
    }
}
void gLinearHorzF32C4_SSSE3(const float* src, int count, const int32_t* colOffsets, const float* colWeights, float* dst)
{
    // Four-channel pixels are adjacent, so the right neighbour is always four samples on.
    f32HorzPixels<4>(src, count, 4, colOffsets, colWeights, dst);
}
void gLinearHorzF32C3_SSSE3(const float* src, int count, int pixelStride, const int32_t* colOffsets,
                            const float* colWeights, float* dst)
{
    f32HorzPixels<3>(src, count, pixelStride, colOffsets, colWeights, dst);
}
#endif

// ---- the kernels: the baseline's walk over the class's passes ------------------------

#define MZ_LINEAR_CLASS_KERNEL_BODY(name, T, oneChannel)                                                               \
    void MZ_LINEAR_CLASS_NAME(name)(const T* src, T* dst, int srcStep, int dstStep, int width, int height,             \
                                    const int32_t* rowOffsets, const int32_t* colOffsets,                              \
                                    const gLinearTraits<T>::Weight* rowWeights,                                        \
                                    const gLinearTraits<T>::Weight* colWeights, gLinearTraits<T>::Buffer* buffer1,     \
                                    gLinearTraits<T>::Buffer* buffer2, int samplesPerPixel, int channels)              \
    {                                                                                                                  \
        linearKernel<T, oneChannel, ClassPasses<T>>(src, dst, srcStep, dstStep, width, height, rowOffsets, colOffsets, \
                                                    rowWeights, colWeights, buffer1, buffer2, samplesPerPixel,         \
                                                    channels);                                                         \
    }
// Expands the body once per entry of the kernel list. Each kernel only forwards its arguments; the
// entry's sample type picks the ClassPasses specialisation and its oneChannel value is passed on
// as a template argument.
MZ_LINEAR_KERNELS(MZ_LINEAR_CLASS_KERNEL_BODY)
#undef MZ_LINEAR_CLASS_KERNEL_BODY
