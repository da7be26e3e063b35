#pragma once
// Floating-point control of the calling thread (the SSE control register
// MXCSR and the x87 control and status words) and bit tests of doubles. A
// change made here holds for the calling thread until it is changed again;
// nothing else is touched and nothing is remembered.

#include <cstdint>

// A processor-independent flag set. For a control word an exception bit means
// the exception is masked; for a status word that it has been raised.
enum : uint32_t
{
    FpInexact = 0x00000001,
    FpUnderflow = 0x00000002,
    FpOverflow = 0x00000004,
    FpZeroDivide = 0x00000008,
    FpInvalid = 0x00000010,
    FpDenormal = 0x00080000,
    // Rounding field 0x300; 0 rounds to nearest.
    FpRoundDown = 0x00000100,
    FpRoundUp = 0x00000200,
    FpRoundTowardZero = 0x00000300,
    // Precision field 0x30000; 0 is 64-bit.
    FpPrecision53 = 0x00010000,
    FpPrecision24 = 0x00020000,
    FpInfinityAffine = 0x00040000,
};

// MXCSR. The caller sets no reserved bit (16-31), and DAZ (bit 6) only where
// gCpuHasDaz answers 1; a rounding mode is 0, 0x2000, 0x4000 or 0x6000.
uint32_t gFpResetMxcsr(); // MXCSR = 0x1F80; answers the previous value
uint32_t gFpGetMxcsr();
void gFpLoadMxcsr(uint32_t value);
uint32_t gFpSetMxcsrMasked(uint32_t value, uint32_t mask); // answers the previous value
uint32_t gFpSetMxcsrRounding(uint32_t mode);               // written only when it changes

// x87 words in the low 16 bits. The waiting forms deliver pending unmasked x87
// exceptions first; gFpSetX87ControlIfChanged, gFpSetControlFlags and
// gFpGetStatusFlags read in that form, the others do not wait.
uint32_t gFpGetX87Control();
void gFpLoadX87Control(uint32_t value);
uint32_t gFpSetX87ControlMasked(uint32_t value, uint32_t mask); // answers the previous word
void gFpSetX87ControlIfChanged(uint32_t value, uint32_t mask);  // `value` holds only bits of `mask`
uint32_t gFpGetX87Status();
uint32_t gFpGetClearX87Status(); // the word before its exception flags were cleared

// The x87 control word through the flag set: the new set is (value & mask)
// OR (current set & ~mask); answers it.
uint32_t gFpSetControlFlags(uint32_t value, uint32_t mask);
uint32_t gFpGetStatusFlags();
uint32_t gFpGetClearStatusFlags();

// 1 when the processor supports denormals-are-zero in MXCSR.
int gCpuHasDaz();

int gIsNaN(double x);
int gIsFinite(double x);
