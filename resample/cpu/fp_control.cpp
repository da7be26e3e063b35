/*
 * Reads and changes the calling thread's MXCSR and x87 words, and classifies doubles by their bit
 * pattern. MXCSR goes through intrinsics, the x87 words through small assembler helpers. The
 * flag-set functions add a translation: the control word is read, turned into flags, merged,
 * turned back and loaded, so the two translations must agree on every field. The state lives in
 * the processor's registers alone.
 */
#include "resample/cpu/fp_control.h"

#include <cstring>
#include <xmmintrin.h>

namespace
{

// All six exceptions masked, their raised flags clear, rounding to nearest, denormals-are-zero and
// flush-to-zero off.
constexpr uint32_t kMxcsrReset = 0x1F80;
constexpr uint32_t kMxcsrRounding = 0x6000;
constexpr uint32_t kMxcsrDaz = 0x40;

constexpr uint32_t kFlagRounding = 0x300;
constexpr uint32_t kFlagPrecision = 0x30000;

// The bits of `mask` from `value`, the others from `old`.
uint32_t merged(uint32_t old, uint32_t value, uint32_t mask)
{
    return (old & ~mask) | (value & mask);
}

// The six x87 exception bits (same order in the control and the status word)
// and their flags.
constexpr uint32_t kExceptionFlags[6] = {FpInvalid, FpDenormal, FpZeroDivide, FpOverflow, FpUnderflow, FpInexact};

// Bits above the low six are ignored, so a whole control or status word can be passed: bit 2
// (0x04) becomes FpZeroDivide (0x08).
uint32_t exceptionsToFlags(uint32_t word)
{
    uint32_t flags = 0;
    for (int b = 0; b < 6; ++b)
    {
        if (word & (1u << b))
            flags |= kExceptionFlags[b];
    }
    return flags;
}

uint32_t flagsToExceptions(uint32_t flags)
{
    uint32_t word = 0;
    for (int b = 0; b < 6; ++b)
    {
        if (flags & kExceptionFlags[b])
            word |= 1u << b;
    }
    return word;
}

// Rounding needs no table because both layouts number the modes alike; precision does, as its
// codes differ. Example: 0x027F gives the six exception flags (0x8001F) plus FpPrecision53,
// 0x9001F.
uint32_t controlWordToFlags(uint32_t word)
{
    uint32_t flags = exceptionsToFlags(word);
    flags |= ((word >> 10) & 3u) << 8;
    switch ((word >> 8) & 3u)
    {
    case 0:
        flags |= FpPrecision24;
        break;
    case 2:
        flags |= FpPrecision53;
        break;
    default: // 64-bit, and the reserved 01
        break;
    }
    if (word & 0x1000)
        flags |= FpInfinityAffine;
    return flags;
}

// Builds the word from the flags alone: bits without a flag come out 0, and a reserved precision
// code read as 64-bit is written back as 3.
uint32_t flagsToControlWord(uint32_t flags)
{
    uint32_t word = flagsToExceptions(flags);
    word |= ((flags & kFlagRounding) >> 8) << 10;
    switch (flags & kFlagPrecision)
    {
    case 0:
        word |= 3u << 8;
        break;
    case FpPrecision53:
        word |= 2u << 8;
        break;
    default: // 24-bit: precision control 00
        break;
    }
    if (flags & FpInfinityAffine)
        word |= 0x1000;
    return word;
}

uint32_t storeControl()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t storeControlWaiting()
{
    uint16_t word;
    __asm__ __volatile__("fstcw %0" : "=m"(word));
    return word;
}

// Only the low 16 bits are loaded. Unmasking an exception whose status flag is already raised
// makes it pending for the next waiting x87 instruction.
void loadControl(uint32_t value)
{
    const uint16_t word = static_cast<uint16_t>(value);
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}

uint32_t storeStatus()
{
    uint16_t word;
    __asm__ __volatile__("fnstsw %0" : "=m"(word));
    return word;
}

uint32_t storeStatusWaiting()
{
    uint16_t word;
    __asm__ __volatile__("fstsw %0" : "=m"(word));
    return word;
}

void clearExceptions()
{
    __asm__ __volatile__("fnclex");
}

uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

constexpr uint64_t kExponent = 0x7FF0000000000000ull;
constexpr uint64_t kMantissa = 0x000FFFFFFFFFFFFFull;

} // namespace

uint32_t gFpResetMxcsr()
{
    const uint32_t previous = _mm_getcsr();
    _mm_setcsr(kMxcsrReset);
    return previous;
}

uint32_t gFpGetMxcsr()
{
    return _mm_getcsr();
}

// A set reserved bit makes the processor fault on the load.
void gFpLoadMxcsr(uint32_t value)
{
    _mm_setcsr(value);
}

uint32_t gFpSetMxcsrMasked(uint32_t value, uint32_t mask)
{
    const uint32_t previous = _mm_getcsr();
    _mm_setcsr(merged(previous, value, mask));
    return previous;
}

uint32_t gFpSetMxcsrRounding(uint32_t mode)
{
    const uint32_t previous = _mm_getcsr();
    // The mode is compared in place, at bits 13 and 14, not as a number from 0 to 3.
    if ((previous & kMxcsrRounding) != mode)
        _mm_setcsr((previous & ~kMxcsrRounding) | mode);
    return previous;
}

uint32_t gFpGetX87Control()
{
    return storeControl();
}

void gFpLoadX87Control(uint32_t value)
{
    loadControl(value);
}

uint32_t gFpSetX87ControlMasked(uint32_t value, uint32_t mask)
{
    const uint32_t previous = storeControl();
    loadControl(merged(previous, value, mask));
    return previous;
}

void gFpSetX87ControlIfChanged(uint32_t value, uint32_t mask)
{
    const uint32_t word = storeControlWaiting();
    // A value bit outside the mask would keep this comparison unequal and be ORed into the word.
    if ((word & mask) != value)
        loadControl((word & ~mask) | value);
}

uint32_t gFpGetX87Status()
{
    return storeStatus();
}

uint32_t gFpGetClearX87Status()
{
    // The store must come first, since clearing wipes the flags being answered.
    const uint32_t word = storeStatus();
    clearExceptions();
    return word;
}

uint32_t gFpSetControlFlags(uint32_t value, uint32_t mask)
{
    const uint32_t current = controlWordToFlags(storeControlWaiting());
    const uint32_t flags = merged(current, value, mask);
    loadControl(flagsToControlWord(flags));
    // Answers the merged set as computed; the register is not read back.
    return flags;
}

uint32_t gFpGetStatusFlags()
{
    return exceptionsToFlags(storeStatusWaiting());
}

uint32_t gFpGetClearStatusFlags()
{
    return exceptionsToFlags(gFpGetClearX87Status());
}

int gCpuHasDaz()
{
    // The MXCSR mask that FXSAVE stores says which MXCSR bits the processor
    // accepts; a mask of 0 comes from processors that predate the field.
    alignas(16) unsigned char area[512];
    // A mask field the processor leaves unwritten then reads as 0. FXSAVE needs the 512 bytes on a
    // 16-byte boundary.
    std::memset(area, 0, sizeof area);
    __asm__ __volatile__("fxsave %0" : "=m"(area));
    uint32_t mask;
    std::memcpy(&mask, area + 28, sizeof mask);
    return mask != 0 && (mask & kMxcsrDaz) ? 1 : 0;
}

int gIsNaN(double x)
{
    const uint64_t bits = bitsOf(x);
    // An all-ones exponent is shared with infinity, so the mantissa decides: 0x7FF0000000000000
    // gives 0, 0x7FF8000000000000 gives 1. The sign bit is in neither mask.
    return (bits & kExponent) == kExponent && (bits & kMantissa) != 0 ? 1 : 0;
}

int gIsFinite(double x)
{
    return (bitsOf(x) & kExponent) == kExponent ? 0 : 1;
}
