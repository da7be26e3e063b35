/*
 * Exercises the supersampling resize from three sides: its argument checks and their order, small
 * images whose result can be worked out by hand, and random images held against a slow
 * double-precision area average. A typical test fills a source, gives the destination a known
 * fill, makes one call and then compares samples, so that a stray write shows as well as a wrong
 * value. Calls go through gResizeSuperSample, which is told the sample layout and type, or through
 * typed entries such as gResizeGray8 with ResizeSuper. The random generators have fixed seeds, so
 * a failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "resample/resize.h"
#include "resample/supersample.h"
#include "resample_test_support.h"

using resample_test::AllocatorScope;
using resample_test::fillRandom;
using resample_test::Image;

namespace
{

// Both values slip through a plain "factor <= 0" test, since comparisons with NaN are false and
// infinity is positive. The table needs them to show that factors must also be finite.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One call to gResizeSuperSample and the status it must return. A row normally has a single bad
// argument; a row with two pins which check answers first.
struct StatusCase
{
    const char* name;
    // A set flag replaces only the pointer passed to the call. The buffer behind it still exists,
    // so the test can compare it afterwards.
    bool nullSrc, nullDst;
    gResizeSize srcSize;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    int samplesPerPixel, channels;
    gSampleType type;
    gResizeStatus expected;
};

// The order matters to callers: a null source with sizes of -1 must answer the null pointer, and a
// rectangle starting at x = 8 in a source 8 wide must answer no intersection even though the
// destination is 0 x 0. The destination is compared after every row, including the signed 16-bit
// one that returns ResizeOk.
TEST(SuperSampleDriver, AnswersEachArgumentCheckInOrderAndWritesNothingOnFailure)
{
    // The two empty-result rows sit just under the limit: 4 columns at 0.1 make 0.4 of a pixel,
    // which is less than half. Five columns at 0.1 make 0.5 and are raised to one pixel, as a
    // later test shows.
    const StatusCase cases[] = {
        {"null source beats negative sizes",
         true,
         false,
         {-1, -1},
         {0, 0, 4, 4},
         {-1, -1},
         0.5,
         0.5,
         1,
         1,
         SampleU8,
         ResizeErrNullPointer},
        {"null destination", false, true, {8, 8}, {0, 0, 4, 4}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrNullPointer},
        {"source width 0", false, false, {0, 8}, {0, 0, 4, 4}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"source height -1", false, false, {8, -1}, {0, 0, 4, 4}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"rect x -1", false, false, {8, 8}, {-1, 0, 4, 4}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"rect y -1", false, false, {8, 8}, {0, -1, 4, 4}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"rect width 0", false, false, {8, 8}, {0, 0, 0, 4}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"rect height 0", false, false, {8, 8}, {0, 0, 4, 0}, {4, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"x at the width beats a zero destination",
         false,
         false,
         {8, 8},
         {8, 0, 4, 4},
         {0, 0},
         0.5,
         0.5,
         1,
         1,
         SampleU8,
         ResizeWarnNoIntersection},
        {"y at the height",
         false,
         false,
         {8, 8},
         {0, 8, 4, 4},
         {4, 4},
         0.5,
         0.5,
         1,
         1,
         SampleU8,
         ResizeWarnNoIntersection},
        {"destination width 0", false, false, {8, 8}, {0, 0, 4, 4}, {0, 4}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"destination height 0", false, false, {8, 8}, {0, 0, 4, 4}, {4, 0}, 0.5, 0.5, 1, 1, SampleU8, ResizeErrSize},
        {"x factor 0", false, false, {8, 8}, {0, 0, 4, 4}, {4, 4}, 0.0, 0.5, 1, 1, SampleU8, ResizeErrFactor},
        {"y factor negative", false, false, {8, 8}, {0, 0, 4, 4}, {4, 4}, 0.5, -0.5, 1, 1, SampleU8, ResizeErrFactor},
        {"NaN factor", false, false, {8, 8}, {0, 0, 4, 4}, {4, 4}, kNaN, 0.5, 1, 1, SampleU8, ResizeErrFactor},
        {"infinite factor", false, false, {8, 8}, {0, 0, 4, 4}, {4, 4}, 0.5, kInf, 1, 1, SampleU8, ResizeErrFactor},
        {"4 columns at 0.1 are empty",
         false,
         false,
         {8, 8},
         {0, 0, 4, 8},
         {4, 4},
         0.1,
         0.5,
         1,
         1,
         SampleU8,
         ResizeErrEmptyResult},
        {"4 rows at 0.1 are empty",
         false,
         false,
         {8, 8},
         {0, 0, 8, 4},
         {4, 4},
         0.5,
         0.1,
         1,
         1,
         SampleU8,
         ResizeErrEmptyResult},
        {"signed 16-bit writes nothing",
         false,
         false,
         {8, 8},
         {0, 0, 8, 8},
         {4, 4},
         0.5,
         0.5,
         1,
         1,
         SampleS16,
         ResizeOk},
        {"four channels in one-sample pixels",
         false,
         false,
         {8, 8},
         {0, 0, 8, 8},
         {4, 4},
         0.5,
         0.5,
         1,
         4,
         SampleU8,
         ResizeErrInterpolation},
        {"three channels in two-sample pixels",
         false,
         false,
         {8, 8},
         {0, 0, 8, 8},
         {4, 4},
         0.5,
         0.5,
         2,
         3,
         SampleU8,
         ResizeErrInterpolation},
    };
    for (const StatusCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Sized for the largest layout in the table: 8 rows of 8 pixels with four 16-bit samples,
        // which is also where the step of 8 * 4 * 2 = 64 bytes comes from. The 8-bit rows use the
        // same memory and leave part of it idle.
        std::vector<uint16_t> src(8 * 8 * 4, 100);
        // Neither byte of the fill equals the source's 100, so a pixel averaged from the source
        // would change it.
        std::vector<uint16_t> dst(8 * 8 * 4, 0xBEEF);
        const std::vector<uint16_t> before = dst;
        const gResizeRect rect = c.rect;
        EXPECT_EQ(gResizeSuperSample(c.nullSrc ? nullptr : src.data(), c.srcSize, 8 * 4 * 2, &rect,
                                     c.nullDst ? nullptr : dst.data(), 8 * 4 * 2, c.dstSize, c.xFactor, c.yFactor,
                                     c.samplesPerPixel, c.channels, c.type, 0),
                  c.expected);
        // Compares the whole buffer, so a write outside the stated destination size is caught too.
        EXPECT_EQ(dst, before);
    }
}

// The weights each destination column gives the source columns: a float
// source with one column of ones, reduced horizontally only.
std::vector<double> columnWeights(int width, double xFactor, int column, int* dstWidth)
{
    // With a height of 1 and a y factor of 1.0 the vertical direction adds no weighting, so each
    // output is just the weight of the chosen column times xFactor.
    Image<float> src(width, 1, 1, 0.0f);
    src.at(column, 0) = 1.0f;
    // Averages of zeros and ones cannot be negative, so a sample still at -1 marks the first
    // column the resize did not write. The destination is as wide as the source, which is enough
    // for any factor up to 1.
    Image<float> dst(width, 1, 1, -1.0f);
    const gResizeRect rect{0, 0, width, 1};
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void. The caller checks the width before using the weights.
    EXPECT_EQ(gResizeSuperSample(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                                 dst.size(), xFactor, 1.0, 1, 1, SampleF32, 0),
              ResizeOk);
    std::vector<double> weights;
    // Dividing by the factor undoes the normalisation: half a column at 0.4 is stored as 0.2 and
    // comes back as 0.5.
    for (int x = 0; x < width && dst.at(x, 0) != -1.0f; ++x)
        weights.push_back(dst.at(x, 0) / xFactor);
    *dstWidth = int(weights.size());
    return weights;
}

// At 0.4 a destination column covers 1 / 0.4 = 2.5 source columns, so the first takes columns 0
// and 1 and half of 2, and the second starts with the other half. Each row of the tables therefore
// adds up to 1 / factor, and each source column is shared out to exactly 1.
TEST(SuperSampleKernel, SharesCutColumnsAsInTheWorkedExamples)
{
    struct Example
    {
        int width;
        double factor;
        std::vector<std::vector<double>> weights; // [destination][source column]
    };
    // At 0.3 the footprint is 3.333 columns. The first ends a third of the way into column 3 and
    // leaves two thirds to the second, which ends at 6.667 and so splits column 6 two thirds to
    // one third.
    const double third = 1.0 / 3.0;
    const Example examples[] = {
        {10,
         0.4,
         {{1, 1, 0.5, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0.5, 1, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 1, 1, 0.5, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1}}},
        {10,
         0.3,
         {{1, 1, 1, third, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 2 * third, 1, 1, 2 * third, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, third, 1, 1, 1}}},
    };
    for (const Example& e : examples)
    {
        SCOPED_TRACE(e.factor);
        // Each pass lights one source column and so checks one column of the weight table.
        for (int column = 0; column < e.width; ++column)
        {
            int dstWidth = 0;
            const std::vector<double> weights = columnWeights(e.width, e.factor, column, &dstWidth);
            // Fatal, because the loop below indexes the expected rows by x.
            ASSERT_EQ(dstWidth, int(e.weights.size()));
            for (int x = 0; x < dstWidth; ++x)
                EXPECT_NEAR(weights[x], e.weights[x][column], 1e-6) << x << ", " << column;
        }
    }
}

// A 9 x 7 source halves to 4.5 x 3.5, which is cut to 4 x 3, so the last column and row belong to
// no block and must not affect the result.
TEST(SuperSampleKernel, HalvingSumsTwoByTwoBlocksExactly)
{
    std::mt19937 rng(7);
    Image<uint8_t> src(9, 7, 1);
    fillRandom(src, rng, 255);
    Image<uint8_t> dst(4, 3, 1, 0xEE);
    const gResizeRect rect{0, 0, 9, 7};
    ASSERT_EQ(gResizeGray8(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                           dst.size(), 0.5, 0.5, ResizeSuper),
              ResizeOk);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const int sum = src.at(2 * x, 2 * y) + src.at(2 * x + 1, 2 * y) + src.at(2 * x, 2 * y + 1) +
                            src.at(2 * x + 1, 2 * y + 1);
            // Quarter steps are exact in binary, so no tolerance is needed. Halves round up: a sum
            // of 6 gives 1.5 + 0.5 = 2.
            EXPECT_EQ(dst.at(x, y), int(sum * 0.25 + 0.5)) << x << ", " << y;
        }
}

// The rectangle has 9 x 8 pixels but the destination only 5 x 4, so here the destination sets the
// limit. Random samples over the full 16-bit range would expose any loss in the weighting or
// rounding.
TEST(SuperSampleKernel, FactorOneCopiesTheTopLeftOfTheRectangle)
{
    std::mt19937 rng(3);
    Image<uint16_t> src(13, 11, 4);
    fillRandom(src, rng, 65535);
    Image<uint16_t> dst(5, 4, 4, 7);
    const gResizeRect rect{3, 2, 9, 8};
    ASSERT_EQ(gResizeARGB16(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                            dst.size(), 1.0, 1.0, ResizeSuper),
              ResizeOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(dst.at(x, y, c), src.at(x + 3, y + 2, c));
}

// A constant image must stay constant, so weights that add up to slightly less than 1 show as
// 65534 or 254, and sums that overflow show as something far lower. At 1/257 the footprint has 257
// x 257 = 66049 samples, and 66049 x 65535 = 4328521215 is above the 32-bit limit of 4294967295;
// 256 x 256 would still have fitted.
TEST(SuperSampleKernel, FullScaleStaysFullScaleAtAnyReduction)
{
    struct Case
    {
        double factor;
        int size;
    };
    // 0.4: fractional sums; 1/257 and 1/300: whole footprints whose 16-bit sums
    // no longer fit 32 bits; 2/186: 1/factor a hair below an integer, where a
    // cut column is used up by the first pixel; (3 - 9e-8)/10: ten pixels
    // times it fall just short of 3, so the third pixel's footprint ends 3e-7
    // of a column past the last one, a share of nothing (the test program's
    // fresh work buffers hold NaN, so reading that slot shows).
    for (const Case c : {Case{0.4, 20}, Case{0.5, 20}, Case{1.0 / 257, 514}, Case{1.0 / 300, 600}, Case{2.0 / 186, 186},
                         Case{(3.0 - 9e-8) / 10.0, 10}})
    {
        SCOPED_TRACE(c.factor);
        Image<uint16_t> src16(c.size, c.size, 1, 65535);
        Image<uint8_t> src8(c.size, c.size, 1, 255);
        // The small addend keeps a product that lands just under a whole number from losing a
        // pixel: ten columns at the last factor give 2.99999991, which becomes 3.00000001 and so
        // 3.
        const int n = int(c.size * c.factor + 1e-7);
        Image<uint16_t> dst16(n, n, 1, 0);
        Image<uint8_t> dst8(n, n, 1, 0);
        const gResizeRect rect{0, 0, c.size, c.size};
        ASSERT_EQ(gResizeGray16(src16.data.data(), src16.size(), src16.stepBytes(), &rect, dst16.data.data(),
                                dst16.stepBytes(), dst16.size(), c.factor, c.factor, ResizeSuper),
                  ResizeOk);
        ASSERT_EQ(gResizeGray8(src8.data.data(), src8.size(), src8.stepBytes(), &rect, dst8.data.data(),
                               dst8.stepBytes(), dst8.size(), c.factor, c.factor, ResizeSuper),
                  ResizeOk);
        for (uint16_t v : dst16.data)
            ASSERT_EQ(v, 65535);
        for (uint8_t v : dst8.data)
            ASSERT_EQ(v, 255);
    }
}

TEST(SuperSampleKernel, ARowOrColumnUsedUpIsNotTakenTwice)
{
    // 1 / (2 / 186) = 92.99999999999999: the first pixel takes row and column
    // 92 at a weight of nearly 1; the second must go on with 93 to 185. The
    // last row and column are black, so taking 92 again instead shows.
    Image<uint8_t> src(186, 186, 4, 200);
    // Blackens the last column and the last row in all four samples.
    for (int i = 0; i < 186; ++i)
        for (int c = 0; c < 4; ++c)
            src.at(185, i, c) = src.at(i, 185, c) = 0;
    Image<uint8_t> dst(2, 2, 4, 0);
    const gResizeRect rect{0, 0, 186, 186};
    ASSERT_EQ(gResizeARGB8(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                           dst.size(), 2.0 / 186, 2.0 / 186, ResizeSuper),
              ResizeOk);
    const int expected[2][2] = {{200, 198}, {198, 196}}; // 200 x 92 / 93, 200 x 92^2 / 93^2
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(dst.at(x, y, c), expected[y][x]) << x << "," << y;
}

TEST(SuperSampleKernel, AFootprintRaisedToOnePixelCountsMissingSamplesAsZero)
{
    // 5 columns at 0.1: one destination column whose footprint has 10; the
    // rectangle touches the source's right and bottom edges, so any read past
    // it leaves the exact-size buffer.
    Image<uint8_t> src(8, 6, 1, 100);
    const gResizeRect rect{3, 1, 5, 5};
    Image<uint8_t> dst(3, 3, 1, 0xEE);
    ASSERT_EQ(gResizeGray8(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                           dst.size(), 0.1, 0.1, ResizeSuper),
              ResizeOk);
    // The divisor stays that of the full 10 x 10 footprint, not of the 25 samples present, so a
    // source of 100 comes out as 25 rather than 100.
    EXPECT_EQ(dst.at(0, 0), int(25 * 100 * 0.01 + 0.5));
    // The right and lower neighbours keep their fill, so exactly one pixel was raised into being.
    EXPECT_EQ(dst.at(1, 0), 0xEE);
    EXPECT_EQ(dst.at(0, 1), 0xEE);
}

// The pixels have four samples but only three channels are asked for, so the fourth sample of each
// destination pixel must keep its fill of 9 in every sample type.
TEST(SuperSampleKernel, ThreeChannelsLeaveTheFourthSampleAlone)
{
    for (gSampleType type : {SampleU8, SampleU16, SampleF32})
    {
        SCOPED_TRACE(type);
        Image<float> srcF(10, 10, 4, 50.0f);
        Image<uint16_t> src16(10, 10, 4, 50);
        Image<uint8_t> src8(10, 10, 4, 50);
        Image<float> dstF(4, 4, 4, 9.0f);
        Image<uint16_t> dst16(4, 4, 4, 9);
        Image<uint8_t> dst8(4, 4, 4, 9);
        const gResizeRect rect{0, 0, 10, 10};
        // The casts give the branches of the conditional a common pointer type. Buffers for all
        // three types are built on each pass, but only the selected pair is used.
        const void* src = type == SampleU8    ? (const void*)src8.data.data()
                          : type == SampleU16 ? (const void*)src16.data.data()
                                              : srcF.data.data();
        void* dst = type == SampleU8    ? (void*)dst8.data.data()
                    : type == SampleU16 ? (void*)dst16.data.data()
                                        : dstF.data.data();
        // Bytes per sample. The source step is 10 pixels of 4 samples and the destination step 4
        // pixels of 4, hence 40 and 16 times this size.
        const int size = type == SampleU8 ? 1 : type == SampleU16 ? 2 : 4;
        ASSERT_EQ(gResizeSuperSample(src, {10, 10}, 40 * size, &rect, dst, 16 * size, {4, 4}, 0.4, 0.4, 4, 3, type, 0),
                  ResizeOk);
        for (int i = 0; i < 64; ++i)
        {
            const double expected = i % 4 == 3 ? 9 : 50;
            const double got = type == SampleU8 ? dst8.data[i] : type == SampleU16 ? dst16.data[i] : dstF.data[i];
            // The tolerance only matters to the float case; for the integer types it amounts to
            // equality.
            EXPECT_NEAR(got, expected, 1e-4) << i;
        }
    }
}

// Ten pixels at 0.3 cover three, so only the top left 3 x 3 of the 8 x 8 destination is written
// and the rest keeps its fill.
TEST(SuperSampleKernel, CutsTheDestinationToWhatTheRectangleCovers)
{
    Image<uint8_t> src(10, 10, 1, 80);
    Image<uint8_t> dst(8, 8, 1, 0xEE);
    const gResizeRect rect{0, 0, 10, 10};
    ASSERT_EQ(gResizeGray8(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                           dst.size(), 0.3, 0.3, ResizeSuper),
              ResizeOk);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.at(x, y), x < 3 && y < 3 ? 80 : 0xEE) << x << ", " << y;
}

TEST(SuperSampleKernel, BottomUpSourcesGiveTheSameImage)
{
    std::mt19937 rng(8);
    Image<uint8_t> src(41, 37, 4);
    fillRandom(src, rng, 255);
    Image<uint8_t> flipped = src;
    // Stores the rows in reverse order. Starting at the last one and stepping backwards then
    // visits them in the original order.
    for (int y = 0; y < src.height; ++y)
        std::copy_n(&src.at(0, y), src.stepSamples(), &flipped.at(0, src.height - 1 - y));
    // One factor with whole footprints and one with fractional ones, since cut rows are shared
    // between two destination rows and depend on the direction of the walk.
    for (double factor : {0.5, 0.37})
    {
        // 2 + 39 = 41 and 3 + 34 = 37, so the rectangle ends on the source's right and bottom
        // edges. In the flipped buffer its bottom row is the very first one in memory.
        const gResizeRect rect{2, 3, 39, 34};
        Image<uint8_t> a(20, 20, 4, 1), b(20, 20, 4, 1);
        ASSERT_EQ(gResizeARGB8(src.data.data(), src.size(), src.stepBytes(), &rect, a.data.data(), a.stepBytes(),
                               a.size(), factor, factor, ResizeSuper),
                  ResizeOk);
        ASSERT_EQ(gResizeARGB8(&flipped.at(0, src.height - 1), src.size(), -src.stepBytes(), &rect, b.data.data(),
                               b.stepBytes(), b.size(), factor, factor, ResizeSuper),
                  ResizeOk);
        // Also compares the pixels beyond the covered area, which both images should still hold as
        // 1.
        EXPECT_EQ(a.data, b.data) << factor;
    }
}

// With the last argument set to 1, the source and destination arguments are arrays of four plane
// pointers, and the steps count one sample per pixel. Each plane has its own value, 10 to 40, so a
// skipped or swapped plane shows.
TEST(SuperSampleKernel, PlanarRunsEveryChannelArray)
{
    std::vector<uint8_t> planes[4];
    std::vector<uint8_t> outputs[4];
    const void* sources[4];
    void* targets[4];
    for (int c = 0; c < 4; ++c)
    {
        planes[c].assign(8 * 8, uint8_t(10 * (c + 1)));
        outputs[c].assign(4 * 4, 0);
        sources[c] = planes[c].data();
        targets[c] = outputs[c].data();
    }
    const gResizeRect rect{0, 0, 8, 8};
    ASSERT_EQ(gResizeSuperSample(sources, {8, 8}, 8, &rect, targets, 4, {4, 4}, 0.5, 0.5, 1, 4, SampleU8, 1), ResizeOk);
    for (int c = 0; c < 4; ++c)
        for (uint8_t v : outputs[c])
            EXPECT_EQ(v, 10 * (c + 1));
}

// Calls a kernel directly, without the driver in front of it. The source is all zero, so any pixel
// it averaged and wrote would become 0 and pull the sum below 1 + 2 + 3 + 4 = 10.
TEST(SuperSampleKernel, UnknownModeWritesNothing)
{
    uint8_t src[16] = {};
    uint8_t dst[4] = {1, 2, 3, 4};
    EXPECT_EQ(gSuperSampleU8C1(src, dst, 4, 2, 4, 2, 2, 2.0, 2.0, 0.25, 4, 4), ResizeOk);
    EXPECT_EQ(dst[0] + dst[1] + dst[2] + dst[3], 10);
}

TEST(SuperSampleKernel, FailedAllocationWritesNothingAndLeaksNothing)
{
    // The whole footprints of 0.5 and the fractional ones of 0.4 are both tried, since each must
    // cope with a failed allocation.
    for (double factor : {0.5, 0.4})
    {
        // Makes the resize allocator refuse from the first request. The images keep their samples
        // in std::vector and so are still built normally.
        AllocatorScope scope(0);
        Image<uint16_t> src(10, 10, 4, 1000);
        Image<uint16_t> dst(5, 5, 4, 3);
        const gResizeRect rect{0, 0, 10, 10};
        EXPECT_EQ(gResizeARGB16(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                                dst.size(), factor, factor, ResizeSuper),
                  ResizeErrMemory);
        for (uint16_t v : dst.data)
            ASSERT_EQ(v, 3);
        EXPECT_EQ(scope.live(), 0);
    }
}

// ---- against a plain double-precision area average ------------------------

// Overlap of source cell [i, i + 1) with [a, b).
double overlap(int i, double a, double b)
{
    // Cell 2 against [0, 2.5) gives 2 to 2.5, a share of 0.5. For a cell outside the range hi
    // falls below lo, and the result is 0 instead of a negative weight.
    const double lo = std::max<double>(i, a), hi = std::min<double>(i + 1, b);
    return hi > lo ? hi - lo : 0.0;
}

// The signature takes void pointers and does not mention T, so the compiler can neither deduce T
// nor check that an entry matches it. Each caller must name the sample type and pass the entry
// that belongs to it.
template <typename T>
using Entry = gResizeStatus (*)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize, double,
                                double, gResizeInterpolation);

// Draws random images, rectangles and factors, resizes them, and recomputes every destination
// sample as the overlap-weighted sum over its footprint. The round number modulo 2, 3 and 4
// selects the kind of factor, rectangle size and origin, so the kinds meet in changing
// combinations.
template <typename T> void compareWithAreaAverage(Entry<T> entry, int samples, int maxValue, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sizeDist(1, 300);
    for (int round = 0; round < 60; ++round)
    {
        const int sw = sizeDist(rng), sh = sizeDist(rng);
        Image<T> src(sw, sh, samples);
        fillRandom(src, rng, maxValue);
        // Rectangles touch every edge in turn and sometimes reach past the right
        // or bottom edge.
        std::uniform_int_distribution<int> xDist(0, sw - 1), yDist(0, sh - 1);
        gResizeRect rect{round % 4 == 0 ? 0 : xDist(rng), round % 4 == 1 ? 0 : yDist(rng), 0, 0};
        // Every third round the width runs five columns past the source.
        rect.width = round % 3 == 0 ? sw - rect.x + 5 : std::uniform_int_distribution<int>(1, sw - rect.x)(rng);
        rect.height = round % 3 == 1 ? sh - rect.y : std::uniform_int_distribution<int>(1, sh - rect.y)(rng);
        // The part of the rectangle that lies inside the source. The factors, the output size and
        // the reference sum all work from this part.
        const int rw = std::min(rect.width, sw - rect.x), rh = std::min(rect.height, sh - rect.y);
        // Factors as the image buffers form them (ratios of sizes) and arbitrary.
        std::uniform_real_distribution<double> factorDist(0.02, 1.0);
        double xf, yf;
        if (round % 2)
        {
            // A ratio k / rw should give back exactly k columns, but the product can land a hair
            // below k; the 1e-7 added further down recovers it.
            xf = double(std::uniform_int_distribution<int>(1, rw)(rng)) / rw;
            yf = double(std::uniform_int_distribution<int>(1, rh)(rng)) / rh;
        }
        else
        {
            xf = factorDist(rng);
            yf = factorDist(rng);
        }
        const int dw = int(rw * xf + 1e-7), dh = int(rh * yf + 1e-7);
        // Less than half a pixel either way is an empty result, not an image, so the round is
        // skipped.
        if (rw * xf + 1e-7 < 0.5 || rh * yf + 1e-7 < 0.5)
            continue;
        // From half a pixel up to one, the size truncates to 0 but the resize still writes one
        // pixel.
        const int outW = std::max(dw, 1), outH = std::max(dh, 1);
        Image<T> dst(outW, outH, samples, T(0));
        ASSERT_EQ(entry(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                        dst.size(), xf, yf, ResizeSuper),
                  ResizeOk);
        const double sx = 1.0 / xf, sy = 1.0 / yf;
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
                for (int c = 0; c < samples; ++c)
                {
                    double sum = 0.0;
                    // The loops stop at the rectangle's edge, so samples missing from a footprint
                    // add nothing, while the scaling below still divides by the full footprint.
                    for (int j = int(y * sy); j < std::min<double>(rh, (y + 1) * sy); ++j)
                    {
                        const double wy = overlap(j, y * sy, (y + 1) * sy);
                        for (int i = int(x * sx); i < std::min<double>(rw, (x + 1) * sx); ++i)
                            sum += wy * overlap(i, x * sx, (x + 1) * sx) * src.at(rect.x + i, rect.y + j, c);
                    }
                    const double expected = std::min<double>(maxValue, std::floor(sum * xf * yf + 0.5));
                    // One level of tolerance, because a tiny difference in the sum can tip a value
                    // across a rounding boundary: 99.4999 gives 99 where 99.5 gives 100.
                    ASSERT_NEAR(double(dst.at(x, y, c)), expected, 1.0)
                        << "source " << sw << "x" << sh << " rect " << rect.x << "," << rect.y << " " << rw << "x" << rh
                        << " factors " << xf << ", " << yf << " at " << x << "," << y << "," << c;
                }
    }
}

// In this and the next three tests, the sample count and top value have to fit the entry passed,
// and the seed gives each its own series of shapes.
TEST(SuperSampleAgainstAreaAverage, Gray8)
{
    compareWithAreaAverage<uint8_t>(gResizeGray8, 1, 255, 1);
}
TEST(SuperSampleAgainstAreaAverage, Gray16)
{
    compareWithAreaAverage<uint16_t>(gResizeGray16, 1, 65535, 2);
}
TEST(SuperSampleAgainstAreaAverage, ARGB8)
{
    compareWithAreaAverage<uint8_t>(gResizeARGB8, 4, 255, 3);
}
TEST(SuperSampleAgainstAreaAverage, ARGB16)
{
    compareWithAreaAverage<uint16_t>(gResizeARGB16, 4, 65535, 4);
}

} // namespace
