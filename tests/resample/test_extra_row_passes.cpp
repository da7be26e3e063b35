// Row passes of the Lanczos and weight-record kernels, and the float-row copy.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "resample/extra/row_passes.h"
#include "tests/resample/test_extra_support.h"

using namespace extra_test;

namespace
{

// One value through the vertical passes: weight 1 on the first row, 0 on the
// others (whose floats are 0), so the sum is the value itself.
template <typename T> T storeThroughTaps6(float value)
{
    const float w[6] = {1, 0, 0, 0, 0, 0};
    const float r0[1] = {value}, zero[1] = {0.0f};
    // The sentinel is what comes back if the pass writes nothing.
    T out[1] = {sentinel<T>()};
    // For each of the four sample types exactly one of these branches is compiled; any other type
    // would return the sentinel.
    if constexpr (std::is_same<T, uint8_t>::value)
        gTaps6VertU8(out, 1, w, r0, zero, zero, zero, zero, zero);
    if constexpr (std::is_same<T, uint16_t>::value)
        gTaps6VertU16(out, 1, w, r0, zero, zero, zero, zero, zero);
    if constexpr (std::is_same<T, int16_t>::value)
        gTaps6VertS16(out, 1, w, r0, zero, zero, zero, zero, zero);
    if constexpr (std::is_same<T, float>::value)
        gTaps6VertF32(out, 1, w, r0, zero, zero, zero, zero, zero);
    return out[0];
}

// The four-tap counterpart of storeThroughTaps6, which lets expectStores hold both families of
// passes to the same storing rule.
template <typename T> T storeThroughTaps4(float value)
{
    const float w[4] = {1, 0, 0, 0};
    const float r0[1] = {value}, zero[1] = {0.0f};
    T out[1] = {sentinel<T>()};
    if constexpr (std::is_same<T, uint8_t>::value)
        gTaps4VertU8(out, 1, w, r0, zero, zero, zero);
    if constexpr (std::is_same<T, uint16_t>::value)
        gTaps4VertU16(out, 1, w, r0, zero, zero, zero);
    if constexpr (std::is_same<T, int16_t>::value)
        gTaps4VertS16(out, 1, w, r0, zero, zero, zero);
    if constexpr (std::is_same<T, float>::value)
        gTaps4VertF32(out, 1, w, r0, zero, zero, zero);
    return out[0];
}

// The expected number must fit T, since it is converted with a plain cast. The unary plus makes
// failures print 8-bit samples as numbers.
template <typename T> void expectStores(float value, double expected)
{
    EXPECT_EQ(+storeThroughTaps6<T>(value), +static_cast<T>(expected)) << value;
    EXPECT_EQ(+storeThroughTaps4<T>(value), +static_cast<T>(expected)) << value;
}

TEST(ExtraVerticalPass, StoresRoundedAndClampedIntegers)
{
    expectStores<uint8_t>(0.4999999f, 1); // +0.5000001, not +0.5
    // 1.4999998 plus 0.5000001 stays just below 2 and truncates to 1.
    expectStores<uint8_t>(1.4999998f, 1);
    expectStores<uint8_t>(2.5f, 3);
    // 254.49 becomes about 254.99 and is cut to 254, while 254.5 just reaches 255.
    expectStores<uint8_t>(254.49f, 254);
    expectStores<uint8_t>(254.5f, 255);
    // Rounding gives 256 here, so the clamp has to come after it.
    expectStores<uint8_t>(255.6f, 255);
    expectStores<uint8_t>(300.0f, 255);
    // About 0.1 after the addition, hence 0; the next value gives about -0.1, which truncation
    // also brings to 0. For -3.7 the result is -3, and the clamp is what makes it 0.
    expectStores<uint8_t>(-0.4f, 0);
    expectStores<uint8_t>(-0.6f, 0);
    expectStores<uint8_t>(-3.7f, 0);
    expectStores<uint16_t>(65535.4f, 65535);
    expectStores<uint16_t>(65535.5f, 65535);
    expectStores<uint16_t>(70000.0f, 65535);
    expectStores<uint16_t>(-3.0f, 0);
    expectStores<int16_t>(-1.7f, -1); // -1.1999999 truncated toward zero
    // Adding the half leaves about -0.1, which truncates toward zero, not down to -1.
    expectStores<int16_t>(-0.6f, 0);
    expectStores<int16_t>(40000.0f, 32767);
    expectStores<int16_t>(-40000.0f, -32768);
}

// Sums beyond the 32-bit range saturate instead of wrapping, and a sum that
// is not a number stores the type's minimum.
TEST(ExtraVerticalPass, SaturatesHugeSumsAndStoresNaNAsTheMinimum)
{
    // 3e9 lies above 2147483647, the largest 32-bit signed integer, so a bare conversion could not
    // represent it.
    expectStores<uint8_t>(3e9f, 255);
    expectStores<uint16_t>(std::numeric_limits<float>::infinity(), 65535);
    expectStores<int16_t>(-3e9f, -32768);
    expectStores<int16_t>(3e9f, 32767);
    // Comparisons with NaN are false, so the outcome depends on how the clamp is arranged; these
    // lines pin it to 0 for the unsigned types and -32768 for int16_t.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectStores<uint8_t>(nan, 0);
    expectStores<uint16_t>(nan, 0);
    expectStores<int16_t>(nan, -32768);
}

TEST(ExtraVerticalPass, FloatsAreStoredAsComputed)
{
    // Neither the rounding half nor a clamp applies to floats: 0.4999999 and 1e20 must come back
    // unchanged. Passing them through double loses nothing.
    for (float v : {-7.25f, 1e20f, -1e-30f, 0.4999999f})
        expectStores<float>(v, v);
}

TEST(ExtraVerticalPass, AllZeroWeightsGiveZero)
{
    // The four-tap pass below reads only the first four of these.
    const float w[6] = {0, 0, 0, 0, 0, 0};
    const float r[3] = {200.0f, -50.0f, 1e6f};
    uint8_t u8[3];
    int16_t s16[3];
    float f32[3];
    gTaps6VertU8(u8, 3, w, r, r, r, r, r, r);
    gTaps4VertS16(s16, 3, w, r, r, r, r);
    gTaps6VertF32(f32, 3, w, r, r, r, r, r, r);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(u8[i], 0);
        EXPECT_EQ(s16[i], 0);
        // Negative zero compares equal to zero, so the sign left by -50 times 0 does not matter.
        EXPECT_EQ(f32[i], 0.0f);
    }
}

// Products are added from the first row to the last, in single precision.
TEST(ExtraVerticalPass, SumsRowsFirstToLast)
{
    const float w[6] = {1, 1, 1, 1, 1, 1};
    // Floats near 1e8 are 8 apart, so each added 1 is rounded away. Combining the two large rows
    // first would leave 4 instead of 0.
    const float r0[1] = {1e8f}, r1[1] = {1.0f}, r2[1] = {1.0f}, r3[1] = {1.0f}, r4[1] = {1.0f}, r5[1] = {-1e8f};
    float out[1];
    gTaps6VertF32(out, 1, w, r0, r1, r2, r3, r4, r5);
    EXPECT_EQ(out[0], ((((1e8f + 1.0f) + 1.0f) + 1.0f) + 1.0f) + -1e8f);
    EXPECT_EQ(out[0], 0.0f); // the ones vanish against 1e8
}

TEST(ExtraVerticalPass, Skip4thWritesThreeOfFourSamples)
{
    const float w[4] = {0.5f, 0.25f, 0.25f, 0.0f};
    // Input rows are packed three floats per pixel, while the output advances four samples per
    // pixel. The last row has weight 0, so its 999s must not show.
    const float rows[4][6] = {
        {10, 20, 30, 40, 50, 60}, {2, 4, 6, 8, 10, 12}, {6, 8, 10, 12, 14, 16}, {999, 999, 999, 999, 999, 999}};
    uint16_t out[9];
    for (auto& v : out)
        v = sentinel<uint16_t>();
    // The count is in pixels: 2 here stores six values.
    gTaps4VertU16Skip4th(out, 2, w, rows[0], rows[1], rows[2], rows[3]);
    const uint16_t s = sentinel<uint16_t>();
    // The first value is 0.5 * 10 + 0.25 * 2 + 0.25 * 6 = 7. Two pixels span eight samples, so the
    // ninth entry catches a write past the end.
    const uint16_t expected[9] = {7, 13, 19, s, 25, 31, 37, s, s};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    uint8_t bytes[8];
    // A byte value absent from the expected colours marks the fourth samples, which must survive
    // the call.
    std::memset(bytes, 0xEE, sizeof bytes);
    const float w6[6] = {1, 0, 0, 0, 0, 0};
    gTaps6VertU8Skip4th(bytes, 2, w6, rows[0], rows[1], rows[1], rows[1], rows[1], rows[1]);
    const uint8_t expected8[8] = {10, 20, 30, 0xEE, 40, 50, 60, 0xEE};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], expected8[i]) << i;

    // The first row now holds 999, which would be stored as 255, so a stray write to the first
    // sample could not pass for the 10 already there.
    gTaps6VertU8Skip4th(bytes, 0, w6, rows[3], rows[3], rows[3], rows[3], rows[3], rows[3]);
    gTaps6VertU8(bytes, -1, w6, rows[3], rows[3], rows[3], rows[3], rows[3], rows[3]);
    EXPECT_EQ(bytes[0], 10); // counts of 0 or less write nothing
}

// The edge runs of the Lanczos horizontal pass, one channel: taps past the
// edge are folded onto the edge column, their weights summed first.
TEST(LanczosHorizontalPass, FoldsTapsOntoTheEdgeColumn)
{
    const uint8_t row[8] = {9, 20, 31, 45, 50, 67, 71, 88};
    const float c[6] = {0.01f, -0.07f, 0.31f, 0.52f, 0.27f, -0.04f};
    auto S = [&](int x) { return static_cast<float>(row[x]); };
    // Starts the region columnsLeft into the row and tells the pass how many columns lie on each
    // side, so position 0 is column columnsLeft of the full row.
    auto run = [&](int columnsLeft, int position) {
        const int32_t offset[1] = {position};
        float out[1] = {-1.0f};
        gLanczosHorzU8C1(row + columnsLeft, offset, c, out, 1, columnsLeft, 8 - columnsLeft);
        return out[0];
    };
    // The taps fall on columns -2 to 3, so three of them meet on column 0.
    EXPECT_EQ(run(0, 0), ((c[0] + c[1]) + c[2]) * S(0) + ((c[3] * S(1) + c[4] * S(2)) + c[5] * S(3)));
    EXPECT_EQ(run(0, 1), (c[0] + c[1]) * S(0) + (((c[2] * S(1) + c[3] * S(2)) + c[4] * S(3)) + c[5] * S(4)));
    // One column left of the region: that column is the edge.
    EXPECT_EQ(run(1, 0), (c[0] + c[1]) * S(0) + (((c[2] * S(1) + c[3] * S(2)) + c[4] * S(3)) + c[5] * S(4)));
    // Two columns left: nothing folds.
    EXPECT_EQ(run(2, 0), ((((c[0] * S(0) + c[1] * S(1)) + c[2] * S(2)) + c[3] * S(3)) + c[4] * S(4)) + c[5] * S(5));
    const int W = 8;
    // Position 5 reaches column 8, one past the end, so tap 5 joins tap 4 on column 7. Each step
    // further right folds one more tap.
    EXPECT_EQ(run(0, W - 3), (c[4] + c[5]) * S(7) + (((c[0] * S(3) + c[1] * S(4)) + c[2] * S(5)) + c[3] * S(6)));
    EXPECT_EQ(run(0, W - 2), ((c[3] + c[4]) + c[5]) * S(7) + ((c[0] * S(4) + c[1] * S(5)) + c[2] * S(6)));
    EXPECT_EQ(run(0, W - 1), (((c[2] + c[3]) + c[4]) + c[5]) * S(7) + (c[0] * S(5) + c[1] * S(6)));
}

// Multi-channel Lanczos passes keep the channels apart, take pixels at the
// given stride and never read a fourth sample in the three-channel pass.
TEST(LanczosHorizontalPass, MultiChannelPassesFilterEachChannel)
{
    const int W = 9;
    std::vector<uint16_t> four(4 * W), packed(3 * W);
    for (int x = 0; x < W; ++x)
        for (int k = 0; k < 4; ++k)
        {
            // Each channel gets its own range (at most 448, 1448 and 2448), and the fourth is far
            // larger, so mixing channels changes the result clearly.
            four[4 * x + k] = static_cast<uint16_t>(k == 3 ? 60000 : 1000 * k + 7 * x * x);
            if (k < 3)
                packed[3 * x + k] = four[4 * x + k];
        }
    // Two records of six weights, the first for position 0 and the second for position 4.
    const float c[12] = {0.0f, 0.1f, 0.4f, 0.4f, 0.1f, 0.0f, -0.02f, 0.05f, 0.9f, 0.1f, -0.05f, 0.02f};
    // Offsets count samples, so pixel 4 is 4, 16 or 12 depending on the pixel size. Position 0
    // folds on the left; position 4 reads columns 2 to 7 of 9 and folds nothing.
    const int32_t pos[2] = {0, 4}, pos4[2] = {0, 16}, pos3[2] = {0, 12};
    float c4[8], c3a[6], c3b[6], c1[2];
    gLanczosHorzU16C4(four.data(), pos4, c, c4, 2, 0, W);
    gLanczosHorzU16C3(four.data(), 4, pos4, c, c3a, 2, 0, W);
    gLanczosHorzU16C3(packed.data(), 3, pos3, c, c3b, 2, 0, W);
    for (int k = 0; k < 3; ++k)
    {
        // Pulls out one channel as a row of its own and uses the one-channel pass as reference.
        // Exact equality requires the same order of additions in both.
        std::vector<uint16_t> plane(W);
        for (int x = 0; x < W; ++x)
            plane[x] = four[4 * x + k];
        gLanczosHorzU16C1(plane.data(), pos, c, c1, 2, 0, W);
        for (int j = 0; j < 2; ++j)
        {
            EXPECT_EQ(c4[4 * j + k], c1[j]);
            EXPECT_EQ(c3a[3 * j + k], c1[j]);
            EXPECT_EQ(c3b[3 * j + k], c1[j]);
        }
    }
    // The constant channel is still written out in fold order, because rounding may keep the sum
    // from being exactly 60000.
    EXPECT_EQ(c4[3], ((0.0f + 0.1f) + 0.4f) * 60000.0f + ((0.4f * 60000.0f + 0.1f * 60000.0f) + 0.0f * 60000.0f));
}

// Multi-channel weight-record passes add their taps first to last, the
// one-channel passes last to first; the order shows in the last bits.
TEST(TapsHorizontalPass, SumsInTheDefinedTapOrder)
{
    const float row[8] = {0, 0, 1.0f, 1.0f, 1e8f, -1e8f, 0, 0};
    const float w4[4] = {1, 1, 1, 1};
    const int32_t at3[1] = {3};
    float out[4] = {};
    gTaps4HorzF32C1(row, 1, at3, w4, out);
    // The taps cover columns 2 to 5. From the last, the large pair cancels first and both ones
    // survive.
    EXPECT_EQ(out[0], ((-1e8f + 1e8f) + 1.0f) + 1.0f); // 2
    // With a stride of one sample the three channels overlap, the last one ending at column 7, the
    // end of the row; only channel 0 is compared.
    gTaps4HorzF32C3(row, 1, 1, at3, w4, out);
    // From the first tap, 2 is lost when added to 1e8, where neighbouring floats are 8 apart.
    EXPECT_EQ(out[0], ((1.0f + 1.0f) + 1e8f) + -1e8f); // 0
    EXPECT_NE(out[0], 2.0f);

    const float w6[6] = {1, 1, 1, 1, 1, 1};
    const float row6[8] = {0, 1.0f, 1.0f, 1e8f, -1e8f, 1.0f, 1.0f, 0};
    gTaps6HorzF32C1(row6, at3, w6, out, 1);
    // Here the taps cover columns 1 to 6; two ones vanish against the large pair and the other two
    // remain, giving 2.
    EXPECT_EQ(out[0], ((((1.0f + 1.0f) + -1e8f) + 1e8f) + 1.0f) + 1.0f);
}

TEST(TapsHorizontalPass, ReadsTapsAroundTheOffsetAtThePixelStride)
{
    // Pixel p of the four-sample row holds 10p + k in sample k.
    std::vector<int16_t> four(4 * 8);
    // Negative samples would come out wrong if the pass read them as unsigned.
    for (int p = 0; p < 8; ++p)
        for (int k = 0; k < 4; ++k)
            four[4 * p + k] = static_cast<int16_t>(-(10 * p + k));
    // One record per destination column; powers of two keep every sum exact.
    const float w4[8] = {1, 2, 4, 8, 1, 2, 4, 8};
    const float w6[12] = {1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 32};
    const int32_t at[2] = {4 * 2, 4 * 3};
    float out[8];
    // Recomputes a sum from the fill formula alone, first being the pixel distance from the centre
    // to tap 0. For centre 2, channel 0 and four taps it is -(10 + 2 * 20 + 4 * 30 + 8 * 40) =
    // -490.
    auto taps = [&](int center, int k, const float* w, int n, int first) {
        float s = 0.0f;
        for (int i = 0; i < n; ++i)
            s += w[i] * static_cast<float>(-(10 * (center + first + i) + k));
        return s;
    };
    gTaps4HorzS16C4(four.data(), 2, at, w4, out);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[4 * j + k], taps(2 + j, k, w4, 4, -1));
    // Six taps start two pixels before the centre, so centres 2 and 3 read pixels 0 to 6, all
    // inside the row.
    gTaps6HorzS16C4(four.data(), at, w6, out, 2);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[4 * j + k], taps(2 + j, k, w6, 6, -2));
    // The source is still read four samples apart, but the output is packed three per column.
    gTaps6HorzS16C3(four.data(), 4, at, w6, out, 2);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[3 * j + k], taps(2 + j, k, w6, 6, -2));
    out[0] = 42.0f;
    gTaps4HorzS16C1(four.data(), 0, at, w4, out);
    gTaps6HorzU8C4(nullptr, at, w6, out, -1); // widths of 0 or less read and write nothing
    EXPECT_EQ(out[0], 42.0f);
}

TEST(Copy32, RefusesNullPointersAndEmptyCounts)
{
    float src[4] = {1, 2, 3, 4};
    float dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(gCopy32(src, nullptr, 4), ResizeErrNullPointer);
    EXPECT_EQ(gCopy32(nullptr, dst, 4), ResizeErrNullPointer);
    EXPECT_EQ(gCopy32(src, dst, 0), ResizeErrSize);
    EXPECT_EQ(gCopy32(src, dst, -3), ResizeErrSize);
    // None of the refused calls may have touched the destination.
    for (float v : dst)
        EXPECT_EQ(v, 9.0f);
    // The count is in 32-bit elements; copying three of four leaves the last one to show where the
    // copy stops.
    EXPECT_EQ(gCopy32(src, dst, 3), ResizeOk);
    EXPECT_EQ(dst[0], 1.0f);
    EXPECT_EQ(dst[2], 3.0f);
    EXPECT_EQ(dst[3], 9.0f);
}

// Every destination alignment and every length up to a few blocks: the copy
// equals the source and nothing around it changes.
TEST(CopyBytes, CopiesExactlyTheBytesWhateverTheAlignment)
{
    std::vector<unsigned char> src(160);
    // 37 is odd, so the 160 bytes all differ and a copy taken from a shifted position cannot
    // match.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 37 + 11);
    // The fixed base alignment makes dstShift alone decide the destination's alignment. The
    // furthest copy ends at 8 + 3 + 100 = 111, leaving guard bytes on both sides.
    alignas(8) unsigned char dst[180];
    for (int srcShift = 0; srcShift < 4; ++srcShift)
    {
        for (int dstShift = 0; dstShift < 4; ++dstShift)
        {
            // Lengths -1 and 0 must copy nothing and still return the destination pointer.
            for (int n = -1; n <= 100; ++n)
            {
                // Refilled for each length, so that bytes from the previous copy cannot hide a
                // missing one.
                std::memset(dst, 0xCC, sizeof dst);
                void* result = gCopyBytes(src.data() + srcShift, dst + 8 + dstShift, n);
                ASSERT_EQ(result, dst + 8 + dstShift);
                for (int i = 0; i < static_cast<int>(sizeof dst); ++i)
                {
                    // Negative inside the leading guard and at least n behind the copy; both
                    // places must still hold the fill byte.
                    const int at = i - 8 - dstShift;
                    const unsigned char expected = at >= 0 && at < n ? src[srcShift + at] : 0xCC;
                    ASSERT_EQ(dst[i], expected) << "shift " << srcShift << "/" << dstShift << " length " << n;
                }
            }
        }
    }
}

} // namespace
