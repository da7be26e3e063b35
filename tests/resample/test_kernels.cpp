// The nearest, bilinear and cubic kernels and their row passes, called
// directly with hand-made offsets and weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "resample/cubic_kernels.h"
#include "resample/lanczos_weights.h"
#include "resample/linear_kernels.h"

namespace
{

// Traces a mean of 127.5 through both passes, then checks that the two extreme weights give back
// one input untouched. A weight pair sums to 16384, which stands for 1.
TEST(LinearPasses, U8KeepsSixFractionBitsAndRoundsHalfUp)
{
    const uint8_t src[2] = {0, 255};
    const int32_t offsets[1] = {0};
    const int16_t half[2] = {8192, 8192};
    int16_t row[1] = {};
    gLinearHorzU8C1(src, 1, offsets, half, row);
    // (8192 * 255 + 128) >> 8 is 8160, or 64 * 127.5. The row keeps the half, so rounding to a
    // whole sample happens once, in the vertical pass.
    EXPECT_EQ(row[0], 8160);
    uint8_t out = 0;
    gLinearVertU8(&out, 1, 0, row, row);
    EXPECT_EQ(out, 128); // 127.5 rounds up

    // All the weight is on the left sample, so the 3 beside it must not show. The row value is
    // then 16384 * v >> 8, which is exactly 64 * v.
    const int16_t left[2] = {16384, 0};
    for (int v : {0, 1, 77, 254, 255})
    {
        const uint8_t sample[2] = {uint8_t(v), 3};
        gLinearHorzU8C1(sample, 1, offsets, left, row);
        EXPECT_EQ(row[0], 64 * v);
        // A row worth 9 differs from each v tried here, so taking the wrong row at either extreme
        // weight fails the check.
        int16_t other[1] = {int16_t(64 * 9)};
        gLinearVertU8(&out, 1, 0, row, other);
        EXPECT_EQ(out, v); // row weight 0: the upper row
        gLinearVertU8(&out, 1, 16384, other, row);
        EXPECT_EQ(out, v); // row weight 16384: the lower row
    }
}

// Samples above 32767 would turn negative if read as signed 16-bit values. The largest sum, 16384
// * 65535 + 8192, still fits in 32 signed bits.
TEST(LinearPasses, SixteenBitSamplesAboveHalfScaleStayPositive)
{
    const uint16_t src[2] = {60000, 65535};
    const int32_t offsets[1] = {0};
    const int16_t weights[2] = {4096, 12288};
    uint16_t row[1];
    gLinearHorzU16C1(src, 1, offsets, weights, row);
    // The exact blend is 64151.25, which is stored as 64151. Unlike the U8 row, a 16-bit row holds
    // whole samples with no fraction bits.
    EXPECT_EQ(row[0], (4096 * 60000 + 12288 * 65535 + 8192) >> 14);
    uint16_t out;
    const uint16_t low[1] = {40000};
    gLinearVertU16(&out, 1, 8192, row, low);
    // The mean of 64151 and 40000 is 52075.5, and adding 8192 before the shift takes it to 52076.
    EXPECT_EQ(out, (8192 * 40000 + 8192 * row[0] + 8192) >> 14);
}

// Both blends end in a half, -2.5 and -0.5. Adding 8192 before a shift that floors gives the
// larger neighbour, -2 and 0. Truncating the sum toward zero would differ for other negative
// values.
TEST(LinearPasses, SignedSamplesRoundTowardMinusInfinityAtHalf)
{
    const int16_t src[2] = {-3, -2};
    const int32_t offsets[1] = {0};
    const int16_t half[2] = {8192, 8192};
    int16_t row[1];
    gLinearHorzS16C1(src, 1, offsets, half, row);
    EXPECT_EQ(row[0], -2); // floor((-40960 + 8192) / 16384) = floor(-2)
    const int16_t a[1] = {-32768}, b[1] = {32767};
    int16_t out;
    gLinearVertS16(&out, 1, 8192, a, b);
    EXPECT_EQ(out, 0); // floor((-8192 + 8192) / 16384)
}

// A one-channel U8 image whose row r holds the value 10 r + column.
std::vector<uint8_t> rampRows(int width, int height)
{
    // Values must stay at or below 255 or the cast wraps and rows stop being distinct. The largest
    // image used here, 5 by 16, ends at 154.
    std::vector<uint8_t> image(size_t(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            image[size_t(r) * width + c] = uint8_t(10 * r + c);
    return image;
}

TEST(LinearKernel, CachesRowsAsTheOffsetsAdvanceInEitherDirection)
{
    const int width = 3, height = 6;
    const std::vector<uint8_t> image = rampRows(width, height);
    const int32_t colOffsets[2] = {0, 1};
    // Each column has a pair of weights, here all on the left sample, so output column x is source
    // column x. Rows have a single weight each, that of the lower row.
    const int16_t colWeights[4] = {16384, 0, 16384, 0};
    const int16_t rowWeights[4] = {0, 8192, 0, 16384};
    int16_t b1[6], b2[6];
    for (int direction : {1, -1})
    {
        SCOPED_TRACE(direction);
        // Source rows 0, 0, 1 and 3 below (or above, for a bottom-up image) the
        // origin; the last destination row blends rows 3 and 4 fully into 4.
        const int step = direction * width;
        // For a bottom-up image the origin is the start of the last row and the step is negative,
        // so the same offsets walk backwards through memory.
        const uint8_t* origin = direction > 0 ? image.data() : image.data() + (height - 1) * width;
        const int32_t rowOffsets[4] = {0, 0, step, 3 * step};
        uint8_t dst[4 * 2];
        gResizeLinearU8C1(origin, dst, step, 2, 2, 4, rowOffsets, colOffsets, rowWeights, colWeights, b1, b2, 0, 0);
        const auto row = [&](int k) { return direction > 0 ? 10 * k : 10 * (height - 1 - k); };
        // Going down, the expected first column is 0, 5, 10, 40. Going up it is 50, 45, 40, 10,
        // where 45 is (50 + 40 + 1) / 2.
        const int expected[4] = {row(0), (row(0) + row(1) + 1) / 2, row(1), row(4)};
        for (int y = 0; y < 4; ++y)
        {
            EXPECT_EQ(dst[2 * y], expected[y]) << y;
            EXPECT_EQ(dst[2 * y + 1], expected[y] + 1) << y;
        }
    }
}

TEST(LinearKernel, ThreeChannelsInFourSamplePixelsLeaveTheFourthAlone)
{
    // The two source rows are equal, so only the horizontal blend and the channel layout decide
    // the result.
    const uint16_t src[2 * 2 * 4] = {10, 20, 30, 40, 50, 60, 70, 80, 10, 20, 30, 40, 50, 60, 70, 80};
    const int32_t rowOffsets[2] = {0, 0}, colOffsets[2] = {0, 0};
    const int16_t rowWeights[2] = {0, 0}, colWeights[4] = {8192, 8192, 16384, 0};
    uint16_t b1[16], b2[16];
    uint16_t dst[2 * 2 * 4];
    // 999 occurs nowhere in the source, so a write to a fourth sample is visible.
    for (uint16_t& v : dst)
        v = 999;
    // Steps count samples, not bytes: a row of two four-sample pixels is 8. The final 4 and 3 are
    // the samples per pixel and the channels processed.
    gResizeLinearU16Cn(src, dst, 8, 8, 2, 2, rowOffsets, colOffsets, rowWeights, colWeights, b1, b2, 4, 3);
    // The first pixel is the mean of both source pixels, (10 + 50) / 2 = 30 and so on. The second
    // has weights 16384 and 0 and copies the first source pixel.
    const uint16_t expected[8] = {30, 40, 50, 999, 10, 20, 30, 999};
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(dst[8 * y + i], expected[i]);
}

TEST(NearestKernel, CopiesThreeSamplesAtThePixelStride)
{
    const uint32_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Column offsets count samples, so 4 is the second pixel and the output is the two pixels
    // swapped.
    const int32_t rowOffsets[1] = {0}, colOffsets[2] = {4, 0};
    uint32_t dst[8] = {0, 0, 0, 99, 0, 0, 0, 99};
    gResizeNearest32C3(src, dst, 8, 2, 1, rowOffsets, colOffsets, 4);
    const uint32_t expected[8] = {5, 6, 7, 99, 1, 2, 3, 99};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);
}

// One vertical cubic step on four one-sample rows.
template <typename T> T cubicAt(float a, float b, float c, float d, float t)
{
    const float r0[1] = {a}, r1[1] = {b}, r2[1] = {c}, r3[1] = {d};
    T out{};
    // The sample size selects the pass: one byte for U8, two for U16, otherwise F32. The untaken
    // branches are discarded at compile time, so the pointer type of `out` need only match one
    // pass.
    if constexpr (sizeof(T) == 1)
        gCubicVertU8(&out, 1, t, r0, r1, r2, r3);
    else if constexpr (sizeof(T) == 2)
        gCubicVertU16(&out, 1, t, r0, r1, r2, r3);
    else
        gCubicVertF32(&out, 1, t, r0, r1, r2, r3);
    return out;
}

TEST(CubicPasses, ReproduceTheTapsAndClampOvershoot)
{
    // The fraction is measured from the second tap, so -1, 0, 1 and 2 land on the four taps in
    // turn.
    EXPECT_EQ(cubicAt<uint8_t>(3, 7, 11, 200, -1.0f), 3);
    EXPECT_EQ(cubicAt<uint8_t>(3, 7, 11, 200, 0.0f), 7);
    EXPECT_EQ(cubicAt<uint8_t>(3, 7, 11, 200, 1.0f), 11);
    EXPECT_EQ(cubicAt<uint8_t>(3, 7, 11, 200, 2.0f), 200);
    // At 0.5 the tap weights are -1/16, 9/16, 9/16 and -1/16, so the value is 510 * 9/16 =
    // 286.875. Integer outputs must clamp this; the float output keeps it.
    EXPECT_FLOAT_EQ(cubicAt<float>(0, 255, 255, 0, 0.5f), 286.875f);
    EXPECT_EQ(cubicAt<uint8_t>(0, 255, 255, 0, 0.5f), 255);
    EXPECT_EQ(cubicAt<uint8_t>(255, 0, 0, 255, 0.5f), 0);
    EXPECT_EQ(cubicAt<uint16_t>(0, 65535, 65535, 0, 0.5f), 65535);
    EXPECT_EQ(cubicAt<uint16_t>(65535, 0, 0, 65535, 0.5f), 0);
}

TEST(CubicPasses, RoundWithTheConstantAboveOneHalf)
{
    // With all four taps equal the value is the tap itself.
    const float almostHalf = 0.49999991f;
    // The largest float below 127.5 is about 0.0000076 lower, far more than the extra 0.0000001 in
    // the rounding constant, so it still goes to 127. Just under 0.5 floats are dense enough for
    // the extra to matter: 0.49999991 becomes 1.
    const float belowHalfUp = std::nextafter(127.5f, 0.0f);
    EXPECT_EQ(cubicAt<uint8_t>(almostHalf, almostHalf, almostHalf, almostHalf, 0.3f), 1);
    EXPECT_EQ(cubicAt<uint8_t>(127.5f, 127.5f, 127.5f, 127.5f, 0.3f), 128);
    EXPECT_EQ(cubicAt<uint8_t>(belowHalfUp, belowHalfUp, belowHalfUp, belowHalfUp, 0.3f), 127);
}

// Every value near a rounding or clamping boundary is stored as
// trunc(clamp((double)v + 0.5000001)), in blocks and in the tail alike.
TEST(CubicPasses, StoreLikeTheDoubleFormNearEveryBoundary)
{
    std::vector<float> values = {-1.0f, -0.0f, 0.0f, 1e-30f, 1e30f, -1e30f, std::nanf(""), 0.49999991f};
    for (float edge : {0.4999999f, 0.5f, 1.5f, 127.5f, 254.5f, 255.5f, 256.0f, 65534.5f, 65535.5f, 65536.0f})
    {
        float below = edge, above = edge;
        for (int k = 0; k < 4; ++k)
        {
            // Four neighbouring floats on each side of an edge catch a comparison or rounding that
            // is off by a single float step.
            below = std::nextafter(below, -1.0f);
            above = std::nextafter(above, 1e9f);
            values.insert(values.end(), {below, above});
        }
        values.push_back(edge);
    }
    // The sum is formed in double because a float sum near 127.5 could not hold the extra
    // 0.0000001.
    const auto expected = [](float v, double maxValue) {
        const double x = double(v) + 0.5000001;
        // NaN fails both comparisons and ends as 0. Clamping comes before the conversion to int,
        // which would be undefined for 1e30.
        return int(x >= maxValue ? maxValue : x > 0.0 ? x : 0.0);
    };
    // There are 98 values, not a multiple of 4, 8 or 16, so blocks of those sizes leave a tail.
    const int n = int(values.size());
    std::vector<uint8_t> out8(n);
    std::vector<uint16_t> out16(n);
    // Equal rows: the cubic returns the row's value itself.
    gCubicVertU8(out8.data(), n, 0.3f, values.data(), values.data(), values.data(), values.data());
    gCubicVertU16(out16.data(), n, 0.3f, values.data(), values.data(), values.data(), values.data());
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(out8[i], expected(values[i], 255.0)) << values[i];
        EXPECT_EQ(out16[i], expected(values[i], 65535.0)) << values[i];
    }
}

TEST(CubicPasses, HorizontalMatchesTheCubicThroughFourPoints)
{
    const float src[6] = {1.0f, 4.0f, -2.0f, 8.0f, 0.0f, 0.0f};
    // The offset names the second tap, so the pass reads src[0] to src[3].
    const int32_t offsets[1] = {1};
    for (float t : {-1.0f, -0.25f, 0.0f, 0.5f, 1.0f, 1.75f, 2.0f})
    {
        const float fractions[1] = {t};
        float out[1];
        gCubicHorzF32C1(src, 1, offsets, fractions, out);
        // Lagrange through (-1, 1), (0, 4), (1, -2), (2, 8).
        const double x = t;
        // At t = 0.5 this gives (-1 + 36 - 18 - 8) / 16 = 0.5625.
        const double expected = 1 * (x) * (x - 1) * (x - 2) / -6.0 + 4 * (x + 1) * (x - 1) * (x - 2) / 2.0 +
                                -2 * (x + 1) * x * (x - 2) / -2.0 + 8 * (x + 1) * x * (x - 1) / 6.0;
        EXPECT_NEAR(out[0], expected, 1e-4) << t;
    }
}

TEST(CubicKernel, KeepsItsRowWindowAcrossJumpsInEitherDirection)
{
    // Rows hold 10 r + column; a cubic reproduces that linear ramp exactly, so
    // any row taken from a stale buffer shows.
    const int width = 5, height = 16; // column taps 0 to 4
    const std::vector<uint8_t> image = rampRows(width, height);
    const int32_t colOffsets[2] = {1, 2};
    const float colFractions[2] = {0.0f, 0.0f};
    // With zero fractions the result is the tap at the offset itself, so the expected values need
    // no interpolation.
    const float rowFractions[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> buffers(4 * 8);
    for (int direction : {1, -1})
    {
        SCOPED_TRACE(direction);
        const int step = direction * width;
        const uint8_t* origin = direction > 0 ? image.data() : image.data() + (height - 1) * width;
        // Advances of 1, 2, 3 and 5 rows from row 1.
        const int rows[5] = {1, 2, 4, 7, 12};
        int32_t rowOffsets[5];
        for (int y = 0; y < 5; ++y)
            rowOffsets[y] = rows[y] * step;
        uint8_t dst[5 * 2];
        gResizeCubicU8C1(origin, dst, step, 2, 2, 5, rowOffsets, colOffsets, rowFractions, colFractions, &buffers[0],
                         &buffers[8], &buffers[16], &buffers[24], 0, 0);
        for (int y = 0; y < 5; ++y)
        {
            const int r = direction > 0 ? rows[y] : height - 1 - rows[y];
            EXPECT_EQ(dst[2 * y], 10 * r + 1) << y;
            EXPECT_EQ(dst[2 * y + 1], 10 * r + 2) << y;
        }
    }
}

TEST(CubicKernel, ThreeChannelsInFourSamplePixelsLeaveTheFourthAlone)
{
    // 5 x 5 pixels of four samples; destination pixels read tap pixels 0 to 4
    // and tap rows 0 to 4.
    std::vector<uint8_t> src(5 * 5 * 4);
    // Each colour channel is constant over the image, so any fraction must return 40, 41 or 42.
    // The 250 in the fourth sample shows if channels are mixed up.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i % 4 == 3 ? 250 : 40 + i % 4);
    const int32_t rowOffsets[2] = {20, 40}, colOffsets[2] = {4, 8};
    const float fractions[2] = {0.0f, 0.5f};
    std::vector<float> buffers(4 * 20);
    uint8_t dst[2 * 2 * 4];
    std::memset(dst, 7, sizeof dst);
    gResizeCubicU8Cn(src.data(), dst, 20, 8, 2, 2, rowOffsets, colOffsets, fractions, fractions, &buffers[0],
                     &buffers[20], &buffers[40], &buffers[60], 4, 3);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dst[i], i % 4 == 3 ? 7 : 40 + i % 4) << i;
}

TEST(LanczosWeights, TableHoldsExactZerosAndTheKernel)
{
    EXPECT_EQ(gLanczos3Table[0], 1.0f);
    EXPECT_EQ(gLanczos3Table[100], 0.0f);
    // A negative zero compares equal to 0.0f, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(gLanczos3Table[100]));
    EXPECT_EQ(gLanczos3Table[200], 0.0f);
    EXPECT_EQ(gLanczos3Table[300], 0.0f);
    for (int k = 301; k < 304; ++k)
        EXPECT_EQ(gLanczos3Table[k], 0.0f);
    // Entry k is the kernel at k / 100. Entry 0 is checked apart because the formula is 0 / 0
    // there.
    for (int k = 1; k < 300; ++k)
    {
        const double x = k / 100.0, pi = 3.14159265358979323846;
        const double expected = 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
        ASSERT_NEAR(gLanczos3Table[k], expected, 1e-7) << k;
    }
}

TEST(LanczosWeights, AreNormalisedSixTapRecords)
{
    float weights[6 * 5];
    std::fill(std::begin(weights), std::end(weights), -9.0f);
    // Only the first four fractions are used; the fifth record stays at -9 to reveal a write past
    // the count.
    const float fractions[5] = {0.0f, 0.25f, 0.5f, 0.999f, -1e-8f};
    gLanczosWeights(fractions, 4, weights);
    EXPECT_EQ(weights[24], -9.0f); // only `count` records
    // Fraction 0: L(2), L(1), 1, L(1), L(2), L(3), normalised; L at whole
    // numbers is 0, so the centre tap carries everything.
    EXPECT_NEAR(weights[2], 1.0f, 1e-6);
    for (int k : {0, 1, 3, 4, 5})
        EXPECT_NEAR(weights[k], 0.0f, 1e-6);
    for (int i = 0; i < 4; ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < 6; ++k)
            sum += weights[6 * i + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << i;
    }
    // Fraction 0.5 is symmetric about the middle of taps 2 and 3.
    EXPECT_NEAR(weights[6 + 6 + 2], weights[6 + 6 + 3], 1e-6);
    EXPECT_NEAR(weights[6 + 6 + 1], weights[6 + 6 + 4], 1e-6);
    gLanczosWeights(fractions, 0, weights + 24);
    EXPECT_EQ(weights[24], -9.0f);
}

} // namespace

namespace
{

// The passes work in blocks; every value must still be the exact result of
// the defining formula, whatever its position in a block or the tail.
TEST(PassesAreExact, LinearU8MatchesItsFormulaForEveryWeight)
{
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> sample(0, 255);
    const int n = 53; // three blocks and a tail
    std::vector<int16_t> upper(n), lower(n);
    std::vector<uint8_t> out(n);
    for (uint32_t a = 0; a <= 16384; ++a)
    {
        for (int i = 0; i < n; ++i)
        {
            upper[i] = int16_t(64 * sample(rng));
            // 16320 is 64 * 255, the largest row value; forcing it regularly tests the top of the
            // range at each weight.
            lower[i] = int16_t(i % 7 == 0 ? 16320 : 64 * sample(rng));
        }
        gLinearVertU8(out.data(), n, a, upper.data(), lower.data());
        // The shift of 20 removes 14 weight bits and the row's 6 fraction bits; 524288 is half of
        // that unit.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[i], (int32_t(a) * lower[i] + int32_t(16384 - a) * upper[i] + 524288) >> 20) << a << " " << i;
    }
    std::vector<uint8_t> src(4 * 80);
    for (uint8_t& v : src)
        v = uint8_t(sample(rng));
    std::vector<int32_t> offsets(70);
    std::vector<int16_t> weights(140);
    std::vector<int16_t> row(4 * 70);
    for (int i = 0; i < 70; ++i)
    {
        // The last offset is 276 and its right pixel ends at index 283, inside the 320 source
        // samples.
        offsets[i] = 4 * (i % 75);
        // The right weight varies over 0 to 16384 and the left is its complement. For i = 6, 16386
        // % 16385 gives 1 and 16383.
        weights[2 * i + 1] = int16_t((i * 2731) % 16385);
        weights[2 * i] = int16_t(16384 - weights[2 * i + 1]);
    }
    gLinearHorzU8C4(src.data(), 70, offsets.data(), weights.data(), row.data());
    for (int i = 0; i < 70; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(row[4 * i + c],
                      (weights[2 * i] * src[offsets[i] + c] + weights[2 * i + 1] * src[offsets[i] + 4 + c] + 128) >> 8);
}

TEST(PassesAreExact, CubicMatchesTheFixedOrderOfOperations)
{
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_real_distribution<float> fraction(-1.0f, 2.0f);
    const int n = 45;
    std::vector<uint16_t> src(4 * (n + 4));
    for (uint16_t& v : src)
        v = uint16_t(sample(rng));
    std::vector<int32_t> offsets(n);
    std::vector<float> fractions(n), out(4 * n), rows[4];
    for (int i = 0; i < n; ++i)
    {
        // Starting at pixel 1 leaves room for the tap before it. The last read is 180 + 3 + 8 =
        // 191, within 196 samples.
        offsets[i] = 4 * (1 + i);
        fractions[i] = fraction(rng);
    }
    gCubicHorzU16C4(src.data(), n, offsets.data(), fractions.data(), out.data());
    for (int i = 0; i < n; ++i)
    {
        const float t = fractions[i];
        // These are the factors of Newton's forward-difference form: s for d1, s * t / 2 for d2
        // and s * t * (t - 1) / 6 for d3.
        const float s = 1.0f + t, a = (s * t) * 0.5f, b = ((t - 1.0f) * a) / 3.0f;
        for (int c = 0; c < 4; ++c)
        {
            const float A = src[offsets[i] + c - 4], B = src[offsets[i] + c], C = src[offsets[i] + c + 4],
                        D = src[offsets[i] + c + 8];
            // The comparison is bit for bit, so regrouping or fusing these operations can change
            // the last bit and fail the test.
            const float d1 = B - A, d2 = (C - B) - d1, d3 = ((B - C) - C + D) - d2;
            ASSERT_EQ(out[4 * i + c], ((A + b * d3) + a * d2) + s * d1) << i << " " << c;
        }
    }
    for (auto& r : rows)
    {
        r.resize(n);
        // Inputs run from -3000 to about 69088, so both clamps can be reached.
        for (float& v : r)
            v = float(sample(rng)) * 1.1f - 3000.0f;
    }
    std::vector<uint16_t> dst(n);
    const float t = 0.37f;
    gCubicVertU16(dst.data(), n, t, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data());
    const float s = 1.0f + t, a = (s * t) * 0.5f, b = ((t - 1.0f) * a) / 3.0f;
    for (int i = 0; i < n; ++i)
    {
        const float A = rows[0][i], B = rows[1][i], C = rows[2][i], D = rows[3][i];
        // The vertical pass groups the same differences in another order than the horizontal one,
        // and also adds the tap last. Sharing one formula between the two checks would break exact
        // equality.
        const float d1 = B - A, d2 = (C - d1) - B, d3 = ((D - d2) - C - C) + B;
        const float v = ((b * d3 + a * d2) + s * d1) + A;
        const double x = double(v) + 0.5000001;
        const int expected = x < 0 ? 0 : x >= 65535 ? 65535 : int(x);
        ASSERT_EQ(dst[i], expected) << i;
    }
}

} // namespace

namespace
{

TEST(KernelsWithoutRows, ReadNoOffsetsAndWriteNothing)
{
    // Zero-length offset arrays: the sanitizer build sees any read of them.
    std::vector<int32_t> rowOffsets, colOffsets(2, 1);
    std::vector<int16_t> rowWeights, colWeights(4, 8192);
    std::vector<float> fractions(2, 0.5f), rowFractions;
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[4] = {9, 9, 9, 9};
    int16_t b1[8], b2[8];
    float f[4][8];
    gResizeLinearU8C1(src, dst, 4, 2, 2, 0, rowOffsets.data(), colOffsets.data(), rowWeights.data(), colWeights.data(),
                      b1, b2, 0, 0);
    // A negative row count must behave like zero.
    gResizeCubicU8C1(src, dst, 4, 2, 2, -1, rowOffsets.data(), colOffsets.data(), rowFractions.data(), fractions.data(),
                     f[0], f[1], f[2], f[3], 0, 0);
    for (uint8_t v : dst)
        EXPECT_EQ(v, 9);
}

} // namespace
