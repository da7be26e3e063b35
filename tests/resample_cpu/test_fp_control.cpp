// The floating-point control routines on this thread's MXCSR and x87 words,
// each test restoring both, and the bit tests of doubles.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "resample/cpu/fp_control.h"

namespace
{

// Puts MXCSR and the x87 control word back and clears raised x87 flags on
// every way out of a test.
class FpState : public ::testing::Test
{
protected:
    FpState() : mxcsr_(gFpGetMxcsr()), control_(gFpGetX87Control())
    {
    }
    ~FpState() override
    {
        gFpLoadMxcsr(mxcsr_);
        gFpLoadX87Control(control_);
        gFpGetClearX87Status();
    }

private:
    uint32_t mxcsr_;
    uint32_t control_;
};

constexpr uint32_t kMxcsrTowardZero = 0x6000;

TEST_F(FpState, MxcsrReadsSetsAndResets)
{
    gFpLoadMxcsr(0x1F80 | kMxcsrTowardZero);
    EXPECT_EQ(gFpGetMxcsr(), 0x1F80u | kMxcsrTowardZero);
    EXPECT_EQ(gFpResetMxcsr(), 0x1F80u | kMxcsrTowardZero);
    EXPECT_EQ(gFpGetMxcsr(), 0x1F80u);

    // Only the masked bits change: round up, and the overflow mask cleared.
    EXPECT_EQ(gFpSetMxcsrMasked(0x4000, 0x6000 | 0x0400), 0x1F80u);
    EXPECT_EQ(gFpGetMxcsr(), (0x1F80u & ~0x0400u) | 0x4000u);
    gFpResetMxcsr();

    EXPECT_EQ(gFpSetMxcsrRounding(kMxcsrTowardZero), 0x1F80u);
    EXPECT_EQ(gFpSetMxcsrRounding(kMxcsrTowardZero), 0x1F80u | kMxcsrTowardZero);
    EXPECT_EQ(gFpGetMxcsr(), 0x1F80u | kMxcsrTowardZero);
    // The mode reaches SSE arithmetic: 1 + 2^-30 rounds down in single precision.
    volatile float one = 1.0f, tiny = 0x1p-30f;
    EXPECT_EQ(one - tiny, 0x1.fffffep-1f);
    // The arithmetic raised the inexact flag meanwhile.
    EXPECT_EQ(gFpSetMxcsrRounding(0) & ~0x3Fu, 0x1F80u | kMxcsrTowardZero);
    EXPECT_EQ(one - tiny, 1.0f);
}

TEST_F(FpState, DenormalsAreZeroWhereSupported)
{
    // Every x86-64 processor accepts DAZ.
    ASSERT_EQ(gCpuHasDaz(), 1);
    volatile float denormal = 0x1p-140f, zero = 0.0f;
    EXPECT_NE(denormal + zero, 0.0f);
    gFpSetMxcsrMasked(0x40, 0x40);
    EXPECT_EQ(denormal + zero, 0.0f);
}

TEST_F(FpState, X87ControlWordMaskedAndOnlyWhenChanged)
{
    gFpLoadX87Control(0x037F);
    EXPECT_EQ(gFpGetX87Control(), 0x037Fu);
    // Precision to 53 bits, round down; the masks stay.
    EXPECT_EQ(gFpSetX87ControlMasked(0x0600, 0x0F00), 0x037Fu);
    EXPECT_EQ(gFpGetX87Control(), 0x067Fu);
    gFpSetX87ControlIfChanged(0x0C00, 0x0C00);
    EXPECT_EQ(gFpGetX87Control(), 0x0E7Fu);
    gFpSetX87ControlIfChanged(0x0C00, 0x0C00);
    EXPECT_EQ(gFpGetX87Control(), 0x0E7Fu);
    // Toward zero at 53 bits reaches x87 arithmetic: 1/10, which rounds up to
    // nearest, is truncated.
    volatile long double one = 1.0L, ten = 10.0L;
    volatile double truncated = static_cast<double>(one / ten);
    gFpLoadX87Control(0x037F);
    EXPECT_LT(truncated, 0.1);
}

TEST_F(FpState, ControlFlagsRoundTripTheControlWord)
{
    struct Case
    {
        uint32_t word;
        uint32_t flags;
    };
    const Case cases[] = {
        {0x037F, FpInexact | FpUnderflow | FpOverflow | FpZeroDivide | FpInvalid | FpDenormal},
        {0x0261, FpPrecision53 | FpInexact | FpInvalid},
        {0x007F & ~0x4u, FpPrecision24 | FpInexact | FpUnderflow | FpOverflow | FpInvalid | FpDenormal},
        {0x0700 | 0x20, FpRoundDown | FpInexact},
        {0x0B00 | 0x08, FpRoundUp | FpOverflow},
        {0x1F00 | 0x02, FpRoundTowardZero | FpInfinityAffine | FpDenormal},
    };
    for (const Case& c : cases)
    {
        gFpLoadX87Control(c.word);
        EXPECT_EQ(gFpSetControlFlags(0, 0), c.flags) << std::hex << c.word;
        EXPECT_EQ(gFpGetX87Control() & 0x1F3Fu, c.word & 0x1F3Fu) << std::hex << c.word;
    }
    // The reserved precision control 01 comes back as 64-bit.
    gFpLoadX87Control(0x017F);
    EXPECT_EQ(gFpSetControlFlags(0, 0) & 0x30000u, 0u);
    EXPECT_EQ(gFpGetX87Control() & 0x0300u, 0x0300u);

    // Rounding toward zero changes only the rounding; with 24-bit precision in
    // force the answer says so.
    gFpLoadX87Control(0x007F);
    const uint32_t flags = gFpSetControlFlags(FpRoundTowardZero, 0x300);
    EXPECT_EQ(flags & 0x300u, FpRoundTowardZero);
    EXPECT_EQ(flags & 0x30000u, FpPrecision24);
    EXPECT_EQ(gFpGetX87Control() & 0x1F3Fu, 0x0C3Fu);
    // 0x30000 is taken as 24-bit as well.
    gFpSetControlFlags(0x30000, 0x30000);
    EXPECT_EQ(gFpGetX87Control() & 0x0300u, 0u);
}

TEST_F(FpState, X87DivisionByZeroIsReportedOnceThenCleared)
{
    gFpGetClearStatusFlags();
    volatile long double one = 1.0L, zero = 0.0L;
    volatile long double quotient = one / zero;
    static_cast<void>(quotient);
    EXPECT_NE(gFpGetX87Status() & 0x4u, 0u);
    EXPECT_NE(gFpGetStatusFlags() & FpZeroDivide, 0u);
    EXPECT_NE(gFpGetClearStatusFlags() & FpZeroDivide, 0u);
    EXPECT_EQ(gFpGetClearStatusFlags() & FpZeroDivide, 0u);

    quotient = one / zero;
    EXPECT_NE(gFpGetClearX87Status() & 0x4u, 0u);
    EXPECT_EQ(gFpGetX87Status() & 0x3Fu, 0u);
}

TEST(FpNumbers, NaNAndFiniteByTheirBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double x;
        int nan;
        int finite;
    };
    const Case cases[] = {
        {inf, 0, 0},
        {-inf, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0},
        {-std::numeric_limits<double>::quiet_NaN(), 1, 0},
        {std::numeric_limits<double>::signaling_NaN(), 1, 0},
        {DBL_MAX, 0, 1},
        {-DBL_MAX, 0, 1},
        {0.0, 0, 1},
        {-0.0, 0, 1},
        {std::numeric_limits<double>::denorm_min(), 0, 1},
        {1.5, 0, 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(gIsNaN(c.x), c.nan) << c.x;
        EXPECT_EQ(gIsFinite(c.x), c.finite) << c.x;
    }
}

} // namespace
