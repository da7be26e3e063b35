#pragma once
// The one zero-fill and copy algorithm of the processor classes, instantiated
// by each class's own source file, which is compiled for the class's
// instruction set. Internal linkage throughout, so that a copy built for a
// newer processor can never serve another class or the baseline. Class 1
// copies with its own algorithm (small blocks from the end down, misaligned
// sources through LDDQU); classes 2 and 3 share the other one (small blocks in
// power-of-two pieces, aligned blocks forward or backward by their page
// offsets, sources 4, 8 or 12 bytes off a boundary shifted with PALIGNR).

#include <emmintrin.h>
#include <pmmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "resample/cpu/fill_copy.h"

namespace
{

typedef unsigned char Byte;

// Lengths above which the cores consider non-temporal stores.
constexpr size_t kZeroStreamFloor = 0x80000;
template <int Class> constexpr size_t kCopyStreamFloor = Class == 1 ? 0x80000 : 0x100000;
// The non-temporal copy reads its source ahead in blocks of this size, one
// byte per touch stride, to have the block in the cache before it is moved.
constexpr size_t kStreamBlock = 0x40000;
template <int Class> constexpr size_t kTouchStride = Class == 1 ? 128 : 64;

bool aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

template <typename Word> void zeroWord(Byte* d)
{
    const Word zero = 0;
    std::memcpy(d, &zero, sizeof zero);
}

template <typename Word> void moveWord(Byte* d, const Byte* s)
{
    Word w;
    std::memcpy(&w, s, sizeof w);
    std::memcpy(d, &w, sizeof w);
}

__m128i loadAligned(const Byte* s)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(s));
}
__m128i loadUnaligned(const Byte* s)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
void storeAligned(Byte* d, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
}
void storeUnaligned(Byte* d, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

// Below 16 bytes, any alignment: two overlapping stores of 8 or 4 bytes.
void zeroSmall(Byte* d, size_t n)
{
    if (n >= 8)
    {
        zeroWord<uint64_t>(d);
        if (n > 8)
            zeroWord<uint64_t>(d + n - 8);
    }
    else if (n >= 4)
    {
        zeroWord<uint32_t>(d);
        if (n > 4)
            zeroWord<uint32_t>(d + n - 4);
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
            d[i] = 0;
    }
}

gFillCopyPath zeroCore(void* dst, size_t n, gCacheSizeLookup lookup)
{
    Byte* d = static_cast<Byte*>(dst);
    if (n < 16)
    {
        zeroSmall(d, n);
        return FillCopySmall;
    }
    if (!aligned16(d))
    {
        const size_t head = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        if (head & 1)
            *d++ = 0;
        if (head & 2)
        {
            zeroWord<uint16_t>(d);
            d += 2;
        }
        if (head & 4)
        {
            zeroWord<uint32_t>(d);
            d += 4;
        }
        if (head & 8)
        {
            zeroWord<uint64_t>(d);
            d += 8;
        }
        n -= head;
    }
    const __m128i zero = _mm_setzero_si128();
    if (n > kZeroStreamFloor)
    {
        const size_t cache = lookup(false);
        if (cache != 0 && n >= cache)
        {
            for (; n >= 16; n -= 16, d += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d), zero);
            _mm_sfence();
            zeroSmall(d, n);
            return FillCopyNonTemporal;
        }
    }
    const gFillCopyPath path = n >= 16 ? FillCopyAligned : FillCopySmall;
    for (; n >= 64; n -= 64, d += 64)
    {
        storeAligned(d, zero);
        storeAligned(d + 16, zero);
        storeAligned(d + 32, zero);
        storeAligned(d + 48, zero);
    }
    for (; n >= 16; n -= 16, d += 16)
        storeAligned(d, zero);
    zeroSmall(d, n);
    return path;
}

// Class 1, below 64 bytes: below 8 byte by byte from the last; else the last
// word, the destination's 8-byte aligned words from the highest down, and the
// first word unless the lowest aligned word began there.
void copySmallDown(Byte* d, const Byte* s, size_t n)
{
    if (n < 8)
    {
        while (n-- > 0)
            d[n] = s[n];
        return;
    }
    moveWord<uint64_t>(d + n - 8, s + n - 8);
    const size_t first = (8 - (reinterpret_cast<uintptr_t>(d) & 7)) & 7;
    bool startCovered = false;
    if (first + 8 <= n)
    {
        for (size_t k = first + (n - 8 - first) / 8 * 8;; k -= 8)
        {
            moveWord<uint64_t>(d + k, s + k);
            if (k == first)
                break;
        }
        startCovered = first == 0;
    }
    if (!startCovered)
        moveWord<uint64_t>(d, s);
}

// Forward pieces of 32, 16, 8 and 4 bytes as the bits of n say; the 16-byte
// blocks with aligned stores where both positions are on their boundaries.
template <bool Aligned> void copyPiecesForward(Byte*& d, const Byte*& s, size_t n)
{
    const auto block = [](Byte* to, const Byte* from) {
        if constexpr (Aligned)
            storeAligned(to, loadAligned(from));
        else
            storeUnaligned(to, loadUnaligned(from));
    };
    if (n & 32)
    {
        block(d, s);
        block(d + 16, s + 16);
        d += 32;
        s += 32;
    }
    if (n & 16)
    {
        block(d, s);
        d += 16;
        s += 16;
    }
    if (n & 8)
    {
        moveWord<uint64_t>(d, s);
        d += 8;
        s += 8;
    }
    if (n & 4)
    {
        moveWord<uint32_t>(d, s);
        d += 4;
        s += 4;
    }
}

// Classes 2 and 3, below 64 bytes: forward in power-of-two pieces, the last
// 1 to 3 bytes from the last one down.
void copySmallUp(Byte* d, const Byte* s, size_t n)
{
    copyPiecesForward<false>(d, s, n);
    for (size_t i = n & 3; i-- > 0;)
        d[i] = s[i];
}

template <int Class> void copySmall(Byte* d, const Byte* s, size_t n)
{
    if constexpr (Class == 1)
        copySmallDown(d, s, n);
    else
        copySmallUp(d, s, n);
}

void copyRound(Byte* d, const Byte* s)
{
    const __m128i a = loadAligned(s), b = loadAligned(s + 16), c = loadAligned(s + 32), e = loadAligned(s + 48);
    storeAligned(d, a);
    storeAligned(d + 16, b);
    storeAligned(d + 32, c);
    storeAligned(d + 48, e);
}

template <int Class> void copyRoundUnaligned(Byte* d, const Byte* s)
{
    __m128i a, b, c, e;
    if constexpr (Class == 1)
    {
        const __m128i* p = reinterpret_cast<const __m128i*>(s);
        a = _mm_lddqu_si128(p);
        b = _mm_lddqu_si128(p + 1);
        c = _mm_lddqu_si128(p + 2);
        e = _mm_lddqu_si128(p + 3);
    }
    else
    {
        a = loadUnaligned(s);
        b = loadUnaligned(s + 16);
        c = loadUnaligned(s + 32);
        e = loadUnaligned(s + 48);
    }
    storeAligned(d, a);
    storeAligned(d + 16, b);
    storeAligned(d + 32, c);
    storeAligned(d + 48, e);
}

// Both positions on 16-byte boundaries, class 1: always forward.
void alignedForwardClass1(Byte* d, const Byte* s, size_t n)
{
    for (; n >= 64; n -= 64, d += 64, s += 64)
        copyRound(d, s);
    for (; n >= 16; n -= 16, d += 16, s += 16)
        storeAligned(d, loadAligned(s));
    copySmallDown(d, s, n);
}

void alignedForward(Byte* d, const Byte* s, size_t n)
{
    for (; n >= 64; n -= 64, d += 64, s += 64)
        copyRound(d, s);
    copyPiecesForward<true>(d, s, n);
    if (n & 2)
    {
        moveWord<uint16_t>(d, s);
        d += 2;
        s += 2;
    }
    if (n & 1)
        *d = *s;
}

// From the end: the odd pieces first, smallest first, then 64-byte rounds
// down to the start (the end is on a 16-byte boundary once 15 bytes at most
// are done).
void alignedBackward(Byte* d, const Byte* s, size_t n)
{
    Byte* de = d + n;
    const Byte* se = s + n;
    if (n & 1)
        *--de = *--se;
    if (n & 2)
    {
        de -= 2;
        se -= 2;
        moveWord<uint16_t>(de, se);
    }
    if (n & 4)
    {
        de -= 4;
        se -= 4;
        moveWord<uint32_t>(de, se);
    }
    if (n & 8)
    {
        de -= 8;
        se -= 8;
        moveWord<uint64_t>(de, se);
    }
    if (n & 16)
    {
        de -= 16;
        se -= 16;
        storeAligned(de, loadAligned(se));
    }
    if (n & 32)
    {
        de -= 32;
        se -= 32;
        storeAligned(de + 16, loadAligned(se + 16));
        storeAligned(de, loadAligned(se));
    }
    for (size_t rounds = n / 64; rounds > 0; --rounds)
    {
        de -= 64;
        se -= 64;
        const __m128i e = loadAligned(se + 48), c = loadAligned(se + 32), b = loadAligned(se + 16), a = loadAligned(se);
        storeAligned(de + 48, e);
        storeAligned(de + 32, c);
        storeAligned(de + 16, b);
        storeAligned(de, a);
    }
}

// Classes 2 and 3: the direction follows the distance of the page offsets.
gFillCopyPath alignedCopyByPages(Byte* d, const Byte* s, size_t n)
{
    const long distance = static_cast<long>(reinterpret_cast<uintptr_t>(s) % 4096) -
                          static_cast<long>(reinterpret_cast<uintptr_t>(d) % 4096);
    if ((distance > 0 && distance <= 160) || distance < -3936)
    {
        alignedForward(d, s, n);
        return FillCopyAligned;
    }
    alignedBackward(d, s, n);
    return FillCopyAlignedBackward;
}

// Aligned loads of five neighbouring blocks, shifted together into four
// destination blocks; the shift is an immediate, hence one instance per offset.
template <int Offset> void byteAlignRounds(Byte*& d, const Byte*& s, size_t& n)
{
    for (; n >= 80; n -= 64, d += 64, s += 64)
    {
        const Byte* base = s - Offset;
        const __m128i b0 = loadAligned(base), b1 = loadAligned(base + 16), b2 = loadAligned(base + 32),
                      b3 = loadAligned(base + 48), b4 = loadAligned(base + 64);
        storeAligned(d, _mm_alignr_epi8(b1, b0, Offset));
        storeAligned(d + 16, _mm_alignr_epi8(b2, b1, Offset));
        storeAligned(d + 32, _mm_alignr_epi8(b3, b2, Offset));
        storeAligned(d + 48, _mm_alignr_epi8(b4, b3, Offset));
    }
}

// The destination is on a 16-byte boundary, the source is not.
template <int Class> gFillCopyPath misalignedCopy(Byte* d, const Byte* s, size_t n)
{
    const size_t offset = reinterpret_cast<uintptr_t>(s) & 15;
    if constexpr (Class != 1)
    {
        if (offset % 4 == 0)
        {
            storeAligned(d, loadUnaligned(s));
            d += 16;
            s += 16;
            n -= 16;
            switch (offset)
            {
            case 4:
                byteAlignRounds<4>(d, s, n);
                break;
            case 8:
                byteAlignRounds<8>(d, s, n);
                break;
            default:
                byteAlignRounds<12>(d, s, n);
                break;
            }
            if (n >= 64)
            {
                copyRoundUnaligned<Class>(d, s);
                d += 64;
                s += 64;
                n -= 64;
            }
            copySmall<Class>(d, s, n);
            return FillCopyByteAlign;
        }
    }
    for (; n >= 64; n -= 64, d += 64, s += 64)
        copyRoundUnaligned<Class>(d, s);
    copySmall<Class>(d, s, n);
    return FillCopyUnaligned;
}

template <int Class> void streamCopy(Byte* d, const Byte* s, size_t n)
{
    constexpr size_t stride = kTouchStride<Class>;
    for (; n >= kStreamBlock; n -= kStreamBlock)
    {
        for (size_t i = 0; i < kStreamBlock; i += stride)
            static_cast<void>(*static_cast<const volatile Byte*>(s + i));
        for (size_t i = 0; i < kStreamBlock; i += 16, d += 16, s += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadUnaligned(s));
    }
    for (size_t i = n; i >= stride; i -= stride)
        static_cast<void>(*static_cast<const volatile Byte*>(s + i - stride));
    for (; n >= 16; n -= 16, d += 16, s += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadUnaligned(s));
    _mm_sfence();
    copySmall<Class>(d, s, n);
}

template <int Class> gFillCopyPath copyCore(const void* src, void* dst, size_t n, gCacheSizeLookup lookup)
{
    Byte* d = static_cast<Byte*>(dst);
    const Byte* s = static_cast<const Byte*>(src);
    if (n < 64)
    {
        copySmall<Class>(d, s, n);
        return FillCopySmall;
    }
    bool streamCandidate = n >= kCopyStreamFloor<Class>;
    if (!aligned16(d))
    {
        // One unaligned block takes the destination to its boundary; the part
        // beyond the boundary is copied again by the bulk.
        const size_t head = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        storeUnaligned(d, loadUnaligned(s));
        d += head;
        s += head;
        n -= head;
        if (n < 64)
        {
            copySmall<Class>(d, s, n);
            return FillCopySmall;
        }
        streamCandidate = !aligned16(s) && n >= kCopyStreamFloor<Class>;
    }
    if (streamCandidate)
    {
        // Class 1 takes half the cache share of one core, the others half the
        // whole cache.
        const size_t cache = lookup(Class == 1);
        if (cache != 0 && n >= cache / 2)
        {
            streamCopy<Class>(d, s, n);
            return FillCopyNonTemporal;
        }
    }
    if (!aligned16(s))
        return misalignedCopy<Class>(d, s, n);
    if constexpr (Class == 1)
    {
        alignedForwardClass1(d, s, n);
        return FillCopyAligned;
    }
    else
    {
        return alignedCopyByPages(d, s, n);
    }
}

} // namespace

// The named routines of one class.
#define MZ_DEFINE_FILL_COPY(suffix, Class)                                                                             \
    gResizeStatus gZeroFill##suffix(void* dst, int length)                                                             \
    {                                                                                                                  \
        if (dst == nullptr)                                                                                            \
            return ResizeErrNullPointer;                                                                               \
        if (length <= 0)                                                                                               \
            return ResizeErrSize;                                                                                      \
        zeroCore(dst, static_cast<size_t>(length), gCpuCacheSize);                                                     \
        return ResizeOk;                                                                                               \
    }                                                                                                                  \
    void* gZeroBytes##suffix(void* dst, int length)                                                                    \
    {                                                                                                                  \
        if (length > 0)                                                                                                \
            zeroCore(dst, static_cast<size_t>(length), gCpuCacheSize);                                                 \
        return dst;                                                                                                    \
    }                                                                                                                  \
    gResizeStatus gCopy32##suffix(const void* src, void* dst, int count)                                               \
    {                                                                                                                  \
        if (src == nullptr || dst == nullptr)                                                                          \
            return ResizeErrNullPointer;                                                                               \
        if (count <= 0)                                                                                                \
            return ResizeErrSize;                                                                                      \
        /* In size_t: four times a count above 536,870,911 does not fit 32 bits. */                                    \
        copyCore<Class>(src, dst, static_cast<size_t>(count) * 4, gCpuCacheSize);                                      \
        return ResizeOk;                                                                                               \
    }                                                                                                                  \
    void* gCopyBytes##suffix(const void* src, void* dst, int length)                                                   \
    {                                                                                                                  \
        if (length > 0)                                                                                                \
            copyCore<Class>(src, dst, static_cast<size_t>(length), gCpuCacheSize);                                     \
        return dst;                                                                                                    \
    }                                                                                                                  \
    gFillCopyPath gZeroBytesWith##suffix(void* dst, size_t length, gCacheSizeLookup lookup)                            \
    {                                                                                                                  \
        return zeroCore(dst, length, lookup);                                                                          \
    }                                                                                                                  \
    gFillCopyPath gCopyBytesWith##suffix(const void* src, void* dst, size_t length, gCacheSizeLookup lookup)           \
    {                                                                                                                  \
        return copyCore<Class>(src, dst, length, lookup);                                                              \
    }
