/*
 * Runs gResizeInterpolate and the four fixed-format entries on small images and compares status
 * codes, pixels and allocation counts with known answers. Destinations are often filled with a
 * marker value first, so pixels that a call must leave alone can be told from those it wrote. The
 * first group pins the driver's rules: order of checks, clipping, lowering of the kind, layouts,
 * memory failures, size rule and shifts. The next one checks how the entries choose between
 * supersampling and interpolation. The last recomputes each pixel in double precision from tapsAt
 * and compares it within a small tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "resample/interpolate.h"
#include "resample/resize.h"
#include "resample_test_support.h"

using resample_test::AllocatorScope;
using resample_test::fillRandom;
using resample_test::Image;

namespace
{

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One call and the status it must give. A null flag replaces the buffer's address with null; the
// other fields go to the driver as they stand.
struct StatusCase
{
    const char* name;
    bool nullSrc, nullDst;
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    int samplesPerPixel, channels;
    gSampleType type;
    gResizeInterpolation kind;
    gResizeStatus expected;
};

TEST(InterpolateDriver, AnswersEachArgumentCheckInOrderAndWritesNothingOnFailure)
{
    // Several cases hold more than one bad argument to pin the order. Null pointers win over bad
    // sizes, factors and kinds; a rectangle beside the source wins over an empty destination and
    // an unknown kind; a bad factor wins over an unknown kind. Near the end, 10 columns at 0.04
    // make 0.4 pixel and are refused, while 0.05 makes half a pixel and is raised to one.
    const StatusCase cases[] = {
        {"null source beats every size",
         true,
         false,
         -1,
         -1,
         {-1, 0, 0, 0},
         {0, 0},
         0,
         0,
         1,
         1,
         SampleU8,
         99,
         ResizeErrNullPointer},
        {"null destination",
         false,
         true,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         SampleU8,
         ResizeCubic,
         ResizeErrNullPointer},
        {"source width 0", false, false, 0, 16, {0, 0, 8, 8}, {8, 8}, 1, 1, 1, 1, SampleU8, ResizeCubic, ResizeErrSize},
        {"source height -2",
         false,
         false,
         16,
         -2,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         SampleU8,
         ResizeCubic,
         ResizeErrSize},
        {"rect x -1", false, false, 16, 16, {-1, 0, 8, 8}, {8, 8}, 1, 1, 1, 1, SampleU8, ResizeCubic, ResizeErrSize},
        {"rect height 0", false, false, 16, 16, {0, 0, 8, 0}, {8, 8}, 1, 1, 1, 1, SampleU8, ResizeCubic, ResizeErrSize},
        {"rect x at the width",
         false,
         false,
         16,
         16,
         {16, 0, 8, 8},
         {0, 0},
         1,
         1,
         1,
         1,
         SampleU8,
         99,
         ResizeWarnNoIntersection},
        {"rect y past the height",
         false,
         false,
         16,
         16,
         {0, 20, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         SampleU8,
         ResizeCubic,
         ResizeWarnNoIntersection},
        {"destination width 0",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {0, 8},
         1,
         1,
         1,
         1,
         SampleU8,
         ResizeCubic,
         ResizeErrSize},
        {"destination height -1",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, -1},
         1,
         1,
         1,
         1,
         SampleU8,
         ResizeCubic,
         ResizeErrSize},
        {"factor 0 beats an unknown kind",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         0,
         1,
         1,
         1,
         SampleU8,
         99,
         ResizeErrFactor},
        {"NaN factor",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         kNaN,
         1,
         1,
         SampleU8,
         ResizeCubic,
         ResizeErrFactor},
        {"supersampling is no interpolation",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         SampleU8,
         ResizeSuper,
         ResizeErrInterpolation},
        {"kind 3 is two kinds",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         SampleU8,
         3,
         ResizeErrInterpolation},
        {"kind 0", false, false, 16, 16, {0, 0, 8, 8}, {8, 8}, 1, 1, 1, 1, SampleU8, 0, ResizeErrInterpolation},
        {"no signed cubic",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         SampleS16,
         ResizeCubic,
         ResizeErrInterpolation},
        {"no signed Lanczos",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         4,
         4,
         SampleS16,
         ResizeLanczos,
         ResizeErrInterpolation},
        {"signed cubic lowered to linear on a small source",
         false,
         false,
         3,
         16,
         {0, 0, 3, 8},
         {3, 8},
         1,
         1,
         1,
         1,
         SampleS16,
         ResizeCubic,
         ResizeOk},
        {"unknown sample type",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         1,
         1,
         7,
         ResizeLinear,
         ResizeErrInterpolation},
        {"two channels",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         2,
         2,
         SampleU8,
         ResizeLinear,
         ResizeErrInterpolation},
        {"four channels in three-sample pixels",
         false,
         false,
         16,
         16,
         {0, 0, 8, 8},
         {8, 8},
         1,
         1,
         3,
         4,
         SampleU8,
         ResizeNearest,
         ResizeErrInterpolation},
        {"10 columns at 0.04 are empty",
         false,
         false,
         16,
         16,
         {0, 0, 10, 8},
         {8, 8},
         0.04,
         1,
         1,
         1,
         SampleU8,
         ResizeLinear,
         ResizeErrEmptyResult},
        {"10 columns at 0.05 give one",
         false,
         false,
         16,
         16,
         {0, 0, 10, 8},
         {8, 8},
         0.05,
         1,
         1,
         1,
         SampleU8,
         ResizeLinear,
         ResizeOk},
    };
    for (const StatusCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both buffers hold 2048 bytes, which is 16 rows of 16 four-sample pixels at two bytes a
        // sample, the largest layout in the table.
        std::vector<uint16_t> src(16 * 16 * 4, 100);
        std::vector<uint16_t> dst(16 * 16 * 4, 0xBEEF);
        const std::vector<uint16_t> before = dst;
        // Bytes per sample, used for the steps. The unknown type 7 gets 2, so its steps still fit
        // the buffers.
        const int size = c.type == SampleU8 ? 1 : c.type == SampleF32 ? 4 : 2;
        const gResizeRect rect = c.rect;
        // After the factors come the two shifts, here 0. The 0 before the kind says interleaved,
        // where 1 would mean separate planes, and the final 1 is the size rule that reads the
        // factors as scales.
        const gResizeStatus status =
            gResizeInterpolate(c.nullSrc ? nullptr : src.data(), c.srcWidth, c.srcHeight, 64 * size, &rect,
                               c.nullDst ? nullptr : dst.data(), 64 * size, c.dstSize, c.xFactor, c.yFactor, 0.0, 0.0,
                               c.samplesPerPixel, c.channels, c.type, 0, c.kind, 1);
        EXPECT_EQ(status, c.expected);
        // The no-intersection warning counts as a failure here: it too must leave the destination
        // as it was.
        if (status != ResizeOk)
        {
            EXPECT_EQ(dst, before);
        }
    }
}

// Resizes a one-channel 8-bit image with the given kind through the driver.
Image<uint8_t> resizeGray(const Image<uint8_t>& src, gResizeRect rect, gResizeSize dstSize, double xf, double yf,
                          gResizeInterpolation kind, gResizeStatus* status = nullptr)
{
    // The 0xEE fill shows callers which pixels the driver did not write.
    Image<uint8_t> dst(dstSize.width, dstSize.height, 1, 0xEE);
    const gResizeStatus s =
        gResizeInterpolate(src.data.data(), src.width, src.height, src.stepBytes(), &rect, dst.data.data(),
                           dst.stepBytes(), dstSize, xf, yf, 0.0, 0.0, 1, 1, SampleU8, 0, kind, 1);
    if (status)
        *status = s;
    // A failed status is reported but does not stop the caller, which still receives the image.
    EXPECT_EQ(s, ResizeOk);
    return dst;
}

// Asking for a kind that needs more pixels than the source has must give exactly the image of the
// simpler kind.
TEST(InterpolateDriver, SmallSourcesLowerTheKind)
{
    std::mt19937 rng(11);
    struct Case
    {
        int width, height;
        gResizeInterpolation asked, used;
    };
    // The smaller side decides for both directions: 7 columns lower Lanczos to cubic although
    // there are 100 rows, and a single row turns linear into nearest.
    for (const Case c : {Case{7, 100, ResizeLanczos, ResizeCubic}, Case{100, 3, ResizeCubic, ResizeLinear},
                         Case{3, 100, ResizeLanczos, ResizeLinear}, Case{1, 100, ResizeCubic, ResizeNearest},
                         Case{100, 1, ResizeLinear, ResizeNearest}})
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " kind " << c.asked);
        Image<uint8_t> src(c.width, c.height, 1);
        // Random content matters, since on a flat image every kind would give the same result and
        // the comparison would prove nothing.
        fillRandom(src, rng, 255);
        const gResizeRect rect{0, 0, c.width, c.height};
        const gResizeSize size{c.width * 2, c.height * 2};
        EXPECT_EQ(resizeGray(src, rect, size, 2.0, 2.0, c.asked).data,
                  resizeGray(src, rect, size, 2.0, 2.0, c.used).data);
    }
}

TEST(InterpolateDriver, ClipsTheRectangleAndCutsTheDestination)
{
    std::mt19937 rng(5);
    Image<uint8_t> src(100, 4, 1);
    fillRandom(src, rng, 255);
    // x 90 and width 20 reach past the right edge: 10 columns remain.
    const Image<uint8_t> dst = resizeGray(src, {90, 0, 20, 4}, {30, 6}, 1.0, 1.0, ResizeLinear);
    // At factor 1 each result pixel equals its source pixel. Only the 10 x 4 pixels left after
    // clipping are written; the remainder of the 30 x 6 destination keeps 0xEE.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(dst.at(x, y), y < 4 && x < 10 ? src.at(90 + x, y) : 0xEE) << x << ", " << y;
}

TEST(InterpolateDriver, LinearEnlargementMapsEndPixelsOntoEachOther)
{
    // 2 x 2 to 4 x 4: step 1/3; the last column and row fall on the source's
    // last pixel and are taken with the full weight of the second tap.
    Image<uint8_t> src(2, 2, 1);
    // Stored row by row: 10 and 70 on top, 130 and 250 below.
    src.data = {10, 70, 130, 250};
    const Image<uint8_t> dst = resizeGray(src, {0, 0, 2, 2}, {4, 4}, 2.0, 2.0, ResizeLinear);
    EXPECT_EQ(dst.at(0, 0), 10);
    EXPECT_EQ(dst.at(3, 0), 70);
    EXPECT_EQ(dst.at(0, 3), 130);
    EXPECT_EQ(dst.at(3, 3), 250);
    // Column 1 at 1/3: Q14 weight trunc(16384 / 3 + 1e-7) = 5461 on the right.
    const int top = (10922 * 10 + 5461 * 70 + 128) >> 8;
    // The horizontal sum keeps 6 fraction bits: (109220 + 382270 + 128) >> 8 = 1920, which is 30 *
    // 64. The vertical weight adds 14 bits, so the final shift is 20 and 524288 is half a unit;
    // the result is 30. Both horizontal weights are truncated, so they add up to 16383 and not
    // 16384.
    EXPECT_EQ(dst.at(1, 0), (16384 * top + 524288) >> 20);
}

TEST(InterpolateDriver, NearestRaisedToOnePixelStaysInsideTheSource)
{
    // 4 columns at 0.125 make half a pixel: one column, whose centre maps onto
    // the far edge of a rectangle that touches the source's right edge.
    Image<uint8_t> src(8, 8, 1);
    // Each pixel holds its own index, 8 * y + x, so a result names the source pixel it came from.
    for (int i = 0; i < 64; ++i)
        src.data[i] = uint8_t(i);
    const Image<uint8_t> dst = resizeGray(src, {4, 4, 4, 4}, {2, 2}, 0.125, 0.125, ResizeNearest);
    // The centre 0.5 / 0.125 = 4 added to the origin 4 gives 8, one past the last pixel. It has to
    // be held at 7 in both directions, and 8 * 7 + 7 = 63.
    EXPECT_EQ(dst.at(0, 0), 63);
    // The destination has two columns, but the result is one pixel wide, so the second keeps its
    // fill.
    EXPECT_EQ(dst.at(1, 0), 0xEE);
}

TEST(InterpolateDriver, PolynomialsOfTheKindsDegreeAreReproduced)
{
    // Linear reproduces a linear ramp and cubic a cubic, also at the edges
    // where the taps are moved inside the source.
    const int n = 9;
    Image<float> src(n, n, 1);
    // Four taps fix a cubic exactly, so the result may differ from this function by rounding
    // alone, even between the pixels.
    const auto cubic = [](double x) { return 0.01 * x * x * x - 0.2 * x * x + x + 3; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            src.at(x, y) = float(cubic(x) + 2 * cubic(y));
    // Chosen so that 9 pixels become exactly 23.
    const double factor = 23.0 / 9.0;
    Image<float> dst(23, 23, 1, -1.0f);
    const gResizeRect rect{0, 0, n, n};
    ASSERT_EQ(gResizeInterpolate(src.data.data(), n, n, src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                                 dst.size(), factor, factor, 0.0, 0.0, 1, 1, SampleF32, 0, ResizeCubic, 1),
              ResizeOk);
    // First and last pixels map onto each other: 8 / 22 per result pixel, so pixel 22 lands on
    // source position 8.
    const double step = (n - 1) / (n * factor - 1);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 23; ++x)
            ASSERT_NEAR(dst.at(x, y), cubic(x * step) + 2 * cubic(y * step), 2e-4) << x << "," << y;
}

TEST(InterpolateDriver, BottomUpSourcesGiveTheSameImage)
{
    std::mt19937 rng(9);
    Image<uint16_t> src(37, 29, 4);
    fillRandom(src, rng, 65535);
    Image<uint16_t> flipped = src;
    // Writes row y to place height - 1 - y. The copy then holds the same picture from bottom to
    // top.
    for (int y = 0; y < src.height; ++y)
        std::copy_n(&src.at(0, y), src.stepSamples(), &flipped.at(0, src.height - 1 - y));
    for (gResizeInterpolation kind : {ResizeNearest, ResizeLinear, ResizeCubic})
    {
        SCOPED_TRACE(kind);
        const gResizeRect rect{3, 2, 30, 25};
        // Larger than the result, which is 48 x 57, so the comparison also covers the margin where
        // the fill of 1 has to survive.
        Image<uint16_t> a(50, 60, 4, 1), b(50, 60, 4, 1);
        ASSERT_EQ(gResizeARGB16(src.data.data(), src.size(), src.stepBytes(), &rect, a.data.data(), a.stepBytes(),
                                a.size(), 1.6, 2.3, kind),
                  ResizeOk);
        // A bottom-up source is passed as the address of its top row, the last one in memory, with
        // a negative step. The rectangle still counts from the top of the picture.
        ASSERT_EQ(gResizeARGB16(&flipped.at(0, src.height - 1), src.size(), -src.stepBytes(), &rect, b.data.data(),
                                b.stepBytes(), b.size(), 1.6, 2.3, kind),
                  ResizeOk);
        EXPECT_EQ(a.data, b.data);
    }
}

TEST(InterpolateDriver, ThreeChannelsInFourSamplePixelsLeaveTheFourthAlone)
{
    std::mt19937 rng(4);
    Image<uint8_t> src(20, 20, 4);
    fillRandom(src, rng, 255);
    for (gResizeInterpolation kind : {ResizeNearest, ResizeLinear, ResizeCubic})
    {
        Image<uint8_t> dst(30, 30, 4, 77);
        const gResizeRect rect{0, 0, 20, 20};
        ASSERT_EQ(gResizeInterpolate(src.data.data(), 20, 20, src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                                     dst.size(), 1.5, 1.5, 0.0, 0.0, 4, 3, SampleU8, 0, kind, 1),
                  ResizeOk);
        // Index 3 and each fourth one after it is the sample outside the three channels. The
        // result fills the whole destination, so every pixel is a written one.
        for (int i = 3; i < int(dst.data.size()); i += 4)
            ASSERT_EQ(dst.data[i], 77) << kind;
    }
}

// Separate planes must give the same samples, bit for bit, as the interleaved entry with the same
// sizes and factors.
TEST(InterpolateDriver, PlanarChannelsMatchInterleavedOnes)
{
    std::mt19937 rng(6);
    Image<uint16_t> interleaved(21, 17, 4);
    fillRandom(interleaved, rng, 65535);
    std::vector<uint16_t> planes[4], outputs[4];
    // For planar data the driver takes arrays of plane addresses in place of the image addresses.
    const void* sources[4];
    void* targets[4];
    for (int c = 0; c < 4; ++c)
    {
        planes[c].resize(21 * 17);
        // Reads the interleaved buffer as one run of pixels, which relies on rows without padding.
        for (int i = 0; i < 21 * 17; ++i)
            planes[c][i] = interleaved.data[4 * i + c];
        outputs[c].assign(40 * 30, 0);
        sources[c] = planes[c].data();
        targets[c] = outputs[c].data();
    }
    // 20 x 16 pixels at 2.0 and 1.9 give 40 x 30 (30.4 cut to 30), so the whole destination is
    // written and the fill values play no part.
    const gResizeRect rect{1, 1, 20, 16};
    Image<uint16_t> expected(40, 30, 4);
    ASSERT_EQ(gResizeARGB16(interleaved.data.data(), interleaved.size(), interleaved.stepBytes(), &rect,
                            expected.data.data(), expected.stepBytes(), expected.size(), 2.0, 1.9, ResizeCubic),
              ResizeOk);
    // Samples per pixel is 1 because each plane holds one channel, and the steps are the bytes of
    // one plane row. The 1 after the sample type selects planes.
    ASSERT_EQ(gResizeInterpolate(sources, 21, 17, 21 * 2, &rect, targets, 40 * 2, {40, 30}, 2.0, 1.9, 0.0, 0.0, 1, 4,
                                 SampleU16, 1, ResizeCubic, 1),
              ResizeOk);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 40 * 30; ++i)
            ASSERT_EQ(outputs[c][i], expected.data[4 * i + c]) << c << " " << i;
}

// A first run counts the blocks a kind allocates; the loop then repeats the call once for each
// block and makes that one fail.
TEST(InterpolateDriver, FailedAllocationsWriteNothingAndLeakNothing)
{
    Image<uint16_t> src(16, 16, 4, 1234);
    const gResizeRect rect{0, 0, 16, 16};
    for (gResizeInterpolation kind : {ResizeNearest, ResizeLinear, ResizeCubic, ResizeLanczos})
    {
        int blocks = 0;
        {
            AllocatorScope counting;
            // Created inside the scope without disturbing the counts, since the scope does not see
            // the memory of the test images.
            Image<uint16_t> dst(24, 24, 4, 0);
            ASSERT_EQ(gResizeARGB16(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(),
                                    dst.stepBytes(), dst.size(), 1.5, 1.5, kind),
                      ResizeOk);
            blocks = counting.allocations();
            // Every block has to be given back by the time the call returns, on success as well as
            // on the failures below.
            EXPECT_EQ(counting.live(), 0);
        }
        // These counts also bound the loop below. If a kind comes to need more or fewer blocks,
        // its number here has to change with it.
        EXPECT_EQ(blocks, kind == ResizeNearest ? 2 : kind == ResizeLinear ? 6 : kind == ResizeCubic ? 8 : 12);
        for (int failAt = 0; failAt < blocks; ++failAt)
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " failing allocation " << failAt);
            AllocatorScope failing(failAt);
            Image<uint16_t> dst(24, 24, 4, 3);
            EXPECT_EQ(gResizeARGB16(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(),
                                    dst.stepBytes(), dst.size(), 1.5, 1.5, kind),
                      ResizeErrMemory);
            // The fill must survive whichever block fails, so the driver has to hold all its
            // memory before it writes the first pixel.
            for (uint16_t v : dst.data)
                ASSERT_EQ(v, 3);
            EXPECT_EQ(failing.live(), 0);
        }
    }
}

// The weights of a pixel have to add up to one, or a flat image would change its level. The
// factors cover a reduction and an enlargement.
TEST(InterpolateDriver, LanczosKeepsFlatImagesFlatInEveryLayout)
{
    for (int channels : {1, 3, 4})
    {
        SCOPED_TRACE(channels);
        // Three channels are tested inside four-sample pixels, which also shows whether the fourth
        // sample stays untouched.
        const int samples = channels == 3 ? 4 : channels;
        Image<uint16_t> src(12, 9, samples, 40000);
        for (double factor : {0.6, 2.5})
        {
            Image<uint16_t> dst(30, 30, samples, 5);
            const gResizeRect rect{2, 1, 10, 8};
            ASSERT_EQ(gResizeInterpolate(src.data.data(), 12, 9, src.stepBytes(), &rect, dst.data.data(),
                                         dst.stepBytes(), dst.size(), factor, factor, 0.0, 0.0, samples, channels,
                                         SampleU16, 0, ResizeLanczos, 1),
                      ResizeOk);
            // Result size by the driver's rule, cut down to whole pixels: 6 x 4 at 0.6, since 8 *
            // 0.6 = 4.8, and 25 x 20 at 2.5.
            const int w = int(10 * factor + 1e-7), h = int(8 * factor + 1e-7);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x)
                    for (int c = 0; c < samples; ++c)
                    {
                        const bool written = x < w && y < h && c < channels;
                        ASSERT_NEAR(dst.at(x, y, c), written ? 40000 : 5, 1)
                            << factor << " at " << x << "," << y << "," << c;
                    }
        }
    }
}

// With the last argument 0, a factor of 2.0 means two source columns per result column. Ten
// columns then give five, and the other three of the destination keep 0xEE.
TEST(InterpolateDriver, SizeRuleZeroReadsTheFactorsAsSteps)
{
    Image<uint8_t> src(10, 4, 1);
    for (int i = 0; i < 40; ++i)
        src.data[i] = uint8_t(i);
    Image<uint8_t> dst(8, 4, 1, 0xEE);
    const gResizeRect rect{0, 0, 10, 4};
    ASSERT_EQ(gResizeInterpolate(src.data.data(), 10, 4, 10, &rect, dst.data.data(), 8, {8, 4}, 2.0, 1.0, 0.0, 0.0, 1,
                                 1, SampleU8, 0, ResizeNearest, 0),
              ResizeOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.at(x, y), x < 5 ? src.at(2 * x, y) : 0xEE) << x << "," << y;
}

TEST(InterpolateDriver, SizeRuleZeroStepsOverRowsWithEveryKind)
{
    // Rows every 2 source rows, on whole positions: each kind returns the
    // source row itself (rows hold 1000 x row).
    Image<uint16_t> src(12, 20, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 12; ++x)
            src.at(x, y) = uint16_t(1000 * y);
    const gResizeRect rect{0, 0, 12, 20};
    for (gResizeInterpolation kind : {ResizeNearest, ResizeLinear, ResizeCubic, ResizeLanczos})
    {
        Image<uint16_t> dst(12, 10, 1, 7);
        ASSERT_EQ(gResizeInterpolate(src.data.data(), 12, 20, src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                                     dst.size(), 1.0, 2.0, 0.0, 0.0, 1, 1, SampleU16, 0, kind, 0),
                  ResizeOk);
        // Result row y stands on source row 2 * y, whose value is 2000 * y. The margin of 1 allows
        // for rounding in the weights.
        for (int y = 0; y < 10; ++y)
            EXPECT_NEAR(dst.at(5, y), 2000 * y, 1) << "kind " << kind << " row " << y;
    }
}

TEST(InterpolateDriver, ShiftsNeverMoveATapOutsideTheSource)
{
    // The entries pass no shift; whatever a direct caller passes, every tap
    // stays inside the exact-size source.
    Image<uint16_t> src(9, 9, 1, 321);
    const gResizeRect rect{0, 0, 9, 9};
    // 1e300 and NaN have no int value, and converting them directly would be undefined, so a
    // position must be bounded before it becomes an index.
    for (double shift : {-1e9, -3.5, 7.75, 1e300, kNaN})
    {
        for (gResizeInterpolation kind : {ResizeNearest, ResizeLinear, ResizeCubic, ResizeLanczos})
        {
            Image<uint16_t> dst(12, 12, 1, 0);
            ASSERT_EQ(gResizeInterpolate(src.data.data(), 9, 9, src.stepBytes(), &rect, dst.data.data(),
                                         dst.stepBytes(), dst.size(), 1.3, 1.3, shift, shift, 1, 1, SampleU16, 0, kind,
                                         1),
                      ResizeOk);
            // On a flat source, any taps inside the image whose weights add up to one give 321, so
            // the check holds for every shift.
            for (int y = 0; y < 11; ++y) // 9 x 1.3 covers 11 pixels
                for (int x = 0; x < 11; ++x)
                    ASSERT_NEAR(dst.at(x, y), 321, 1) << shift << " kind " << kind;
        }
    }
}

// ---- entry points -----------------------------------------------------------

TEST(ResizeEntries, RouteSupersamplingOnlyForReductionsInBothDirections)
{
    Image<uint8_t> src(16, 16, 4, 90);
    const gResizeRect rect{0, 0, 16, 16};
    // Returns the number of blocks the call allocated. The count tells which path ran, because
    // supersampling and cubic need different numbers.
    const auto blocksFor = [&](double xf, double yf, gResizeInterpolation kind, gResizeStatus expected) {
        AllocatorScope scope;
        Image<uint8_t> dst(32, 32, 4, 5);
        EXPECT_EQ(gResizeARGB8(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                               dst.size(), xf, yf, kind),
                  expected);
        return scope.allocations();
    };
    // Factor 1 in both directions still counts as a reduction and is accepted by supersampling.
    EXPECT_EQ(blocksFor(1.0, 1.0, ResizeSuper, ResizeOk), 1);   // one accumulator row: supersampling
    EXPECT_EQ(blocksFor(0.25, 0.25, ResizeCubic, ResizeOk), 8); // offsets, fractions, four rows: cubic
    // One direction enlarges, so supersampling is refused before anything is allocated.
    EXPECT_EQ(blocksFor(0.5, 1.5, ResizeSuper, ResizeErrInterpolation), 0);
    // NaN is no reduction either. With supersampling the answer concerns the kind, although the
    // driver itself reports a bad factor before a bad kind; with cubic, the next line, the factor
    // is reported.
    EXPECT_EQ(blocksFor(0.5, kNaN, ResizeSuper, ResizeErrInterpolation), 0);
    EXPECT_EQ(blocksFor(kNaN, 0.5, ResizeCubic, ResizeErrFactor), 0);
}

TEST(ResizeEntries, PassTheDriversCodesAndNeverWriteTheRectangle)
{
    using Entry = gResizeStatus (*)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize, double,
                                    double, gResizeInterpolation);
    const Entry entries[] = {gResizeGray8, gResizeGray16, gResizeARGB8, gResizeARGB16};
    // The buffers fit the largest format, 16 rows of 128 bytes, so the same call works for all
    // four entries.
    std::vector<uint16_t> src(16 * 16 * 4, 500), dst(16 * 16 * 4, 0);
    for (Entry entry : entries)
    {
        // One kind for each path through the entries, as both paths must return the same codes and
        // leave the rectangle alone.
        for (gResizeInterpolation kind : {ResizeSuper, ResizeCubic})
        {
            // Not const: a call that wrote through the pointer would show here.
            gResizeRect rect{2, 3, 8, 9};
            gResizeRect outside{16, 0, 4, 4};
            EXPECT_EQ(entry(src.data(), {16, 16}, 128, &rect, nullptr, 128, {8, 8}, 0.5, 0.5, kind),
                      ResizeErrNullPointer);
            EXPECT_EQ(entry(src.data(), {16, 16}, 128, &outside, dst.data(), 128, {8, 8}, 0.5, 0.5, kind),
                      ResizeWarnNoIntersection);
            // Reaches past the source, so that a clipping driver would shorten it.
            gResizeRect past{10, 12, 9, 9};
            // Clipped to 6 x 4 pixels and halved to 3 x 2, the result fits the 4 x 4 destination.
            EXPECT_EQ(entry(src.data(), {16, 16}, 128, &past, dst.data(), 128, {4, 4}, 0.5, 0.5, kind), ResizeOk);
            EXPECT_EQ(entry(src.data(), {16, 16}, 128, &rect, dst.data(), 128, {8, 8}, 0.5, 0.5, kind), ResizeOk);
            const auto fields = [](const gResizeRect& r) { return std::vector<int>{r.x, r.y, r.width, r.height}; };
            // Checked after all the calls, so a change made by any of them, failed or not, is
            // seen.
            EXPECT_EQ(fields(rect), (std::vector<int>{2, 3, 8, 9}));
            EXPECT_EQ(fields(outside), (std::vector<int>{16, 0, 4, 4}));
            EXPECT_EQ(fields(past), (std::vector<int>{10, 12, 9, 9}));
        }
    }
}

// ---- against direct formulas --------------------------------------------------

template <typename T>
using Entry = gResizeStatus (*)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize, double,
                                double, gResizeInterpolation);

// Weights of the source pixels a destination coordinate reads, straight from
// the definitions: positions from the end-pixel mapping, bilinear between
// the two neighbours, the Lagrange cubic through a window of four kept
// inside the source.
struct Taps
{
    int index[4];
    double weight[4];
    // Only the first count entries are used: 2 for linear, 4 for cubic.
    int count;
};

// p is relative to the rectangle and whole is the size of the full source. Taps may therefore
// leave the rectangle but not the image.
Taps tapsAt(double p, int origin, int whole, int kind)
{
    Taps taps{};
    const double a = origin + p;
    if (kind == ResizeLinear)
    {
        // The 1e-7 lets a position that falls just short of a whole number through rounding count
        // as that number. On the last pixel the pair moves back by one: with 9 pixels and a = 8, i
        // is 7 and t is 1, so all the weight goes to pixel 8.
        const int i = std::min(int(std::floor(a + 1e-7)), whole - 2);
        // The slack above can put a slightly below i; the clamp keeps such a weight from going
        // negative.
        const double t = std::clamp(a - i, 0.0, 1.0);
        taps = {{i, i + 1}, {1 - t, t}, 2};
    }
    else
    {
        // At the edges the window moves inside and x leaves its usual 0 to 1. For a = 0 the window
        // starts at 0 and x is -1, which gives tap 0 the weight 1 and the others 0.
        const int i = std::clamp(int(std::floor(a + 1e-7)) - 1, 0, whole - 4);
        const double x = a - (i + 1); // position relative to the window's second tap
        taps.count = 4;
        for (int k = 0; k < 4; ++k)
        {
            taps.index[k] = i + k;
            // Lagrange weight of tap k, with the taps at -1, 0, 1 and 2: each factor is zero at
            // one other tap, and the divisors make the product 1 at tap k itself.
            double w = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != k)
                    w *= (x - (j - 1)) / double(k - j);
            taps.weight[k] = w;
        }
    }
    return taps;
}

// Callers have to name T, because the entry's type does not depend on it and it cannot be deduced.
// The entry must handle samples of that type.
template <typename T>
void compareWithFormula(Entry<T> entry, int samples, int maxValue, gResizeInterpolation kind, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sizeDist(1, 300);
    for (int round = 0; round < 50; ++round)
    {
        // The first five rounds force the sizes 1x5, 2x4, 3x3, 4x2 and 5x1, where the kind is
        // lowered; random sizes would rarely hit them.
        const int sw = round < 5 ? round + 1 : sizeDist(rng), sh = round < 5 ? 5 - round : sizeDist(rng);
        Image<T> src(sw, sh, samples);
        fillRandom(src, rng, maxValue);
        std::uniform_int_distribution<int> xDist(0, sw - 1), yDist(0, sh - 1);
        // Some rounds pin the rectangle to the left or top edge. Below, others reach 3 columns
        // past the right edge or end exactly at the bottom.
        gResizeRect rect{round % 4 == 0 ? 0 : xDist(rng), round % 4 == 1 ? 0 : yDist(rng), 0, 0};
        rect.width = round % 3 == 0 ? sw - rect.x + 3 : std::uniform_int_distribution<int>(1, sw - rect.x)(rng);
        rect.height = round % 3 == 1 ? sh - rect.y : std::uniform_int_distribution<int>(1, sh - rect.y)(rng);
        // The part that remains after clipping. Result size and steps follow from this and not
        // from the rectangle as passed.
        const int w = std::min(rect.width, sw - rect.x), h = std::min(rect.height, sh - rect.y);
        std::uniform_real_distribution<double> factorDist(0.3, 4.0);
        // Odd rounds use k / w, so the result should be exactly k pixels wide but may compute to
        // slightly less. This exercises the 1e-7 in the size rule.
        const double xf = round % 2 ? double(std::uniform_int_distribution<int>(1, 3 * w)(rng)) / w : factorDist(rng);
        const double yf = round % 2 ? double(std::uniform_int_distribution<int>(1, 3 * h)(rng)) / h : factorDist(rng);
        // Under half a pixel the driver reports an empty result, so there is nothing to compare.
        if (w * xf + 1e-7 < 0.5 || h * yf + 1e-7 < 0.5)
            continue;
        // From half a pixel up to one, the size is raised to 1. The destination has exactly the
        // result's size.
        const int dw = std::max(1, int(w * xf + 1e-7)), dh = std::max(1, int(h * yf + 1e-7));
        Image<T> dst(dw, dh, samples, T(0));
        ASSERT_EQ(entry(src.data.data(), src.size(), src.stepBytes(), &rect, dst.data.data(), dst.stepBytes(),
                        dst.size(), xf, yf, kind),
                  ResizeOk);
        // The kind the driver uses for this source size.
        int used = kind;
        // Repeats the driver's lowering, which looks at the whole source and not at the rectangle.
        if ((sw < 4 || sh < 4) && used == ResizeCubic)
            used = ResizeLinear;
        if (sw < 2 || sh < 2)
            continue; // nearest neighbour: covered elsewhere
        // Uses the size before it is cut to whole pixels: 10 columns at 0.55 give 5 pixels and a
        // step of 9 / 4.5 = 2, so the last one reads position 8 and not 9. A result of one pixel
        // or less takes step 0, which avoids a division by zero or a negative step.
        const double xStep = w * xf > 1 ? (w - 1) / (w * xf - 1) : 0.0;
        const double yStep = h * yf > 1 ? (h - 1) / (h * yf - 1) : 0.0;
        // 16-bit bilinear: each pass may lose up to 65535 / 16384 to its Q14
        // weights.
        const double tolerance = maxValue == 255 ? 1.0 : used == ResizeLinear ? 10.0 : 2.0;
        for (int y = 0; y < dh; ++y)
        {
            const Taps ty = tapsAt(y * yStep, rect.y, sh, used);
            for (int x = 0; x < dw; ++x)
            {
                const Taps tx = tapsAt(x * xStep, rect.x, sw, used);
                for (int c = 0; c < samples; ++c)
                {
                    double v = 0;
                    // Full two-dimensional sum in double with no rounding between the directions,
                    // so the driver's intermediate rounding shows up as the difference.
                    for (int j = 0; j < ty.count; ++j)
                        for (int i = 0; i < tx.count; ++i)
                            v += ty.weight[j] * tx.weight[i] * src.at(tx.index[i], ty.index[j], c);
                    // Rounds halves up and then limits the value, since cubic weights can be
                    // negative and overshoot the sample range near sharp edges.
                    const double expected = std::clamp(std::floor(v + 0.5), 0.0, double(maxValue));
                    ASSERT_NEAR(double(dst.at(x, y, c)), expected, tolerance)
                        << "source " << sw << "x" << sh << " rect " << rect.x << "," << rect.y << " " << w << "x" << h
                        << " factors " << xf << ", " << yf << " at " << x << "," << y << "," << c;
                }
            }
        }
    }
}

// Each of these eight tests has its own seed and so its own sizes, rectangles and factors. The
// maximum value passed also selects the tolerance.
TEST(InterpolateAgainstFormula, LinearGray8)
{
    compareWithFormula<uint8_t>(gResizeGray8, 1, 255, ResizeLinear, 21);
}
TEST(InterpolateAgainstFormula, LinearGray16)
{
    compareWithFormula<uint16_t>(gResizeGray16, 1, 65535, ResizeLinear, 22);
}
TEST(InterpolateAgainstFormula, LinearARGB8)
{
    compareWithFormula<uint8_t>(gResizeARGB8, 4, 255, ResizeLinear, 23);
}
TEST(InterpolateAgainstFormula, LinearARGB16)
{
    compareWithFormula<uint16_t>(gResizeARGB16, 4, 65535, ResizeLinear, 24);
}
TEST(InterpolateAgainstFormula, CubicGray8)
{
    compareWithFormula<uint8_t>(gResizeGray8, 1, 255, ResizeCubic, 25);
}
TEST(InterpolateAgainstFormula, CubicGray16)
{
    compareWithFormula<uint16_t>(gResizeGray16, 1, 65535, ResizeCubic, 26);
}
// Four samples per pixel are compared one by one, so a mix-up between channels fails as well.
TEST(InterpolateAgainstFormula, CubicARGB8)
{
    compareWithFormula<uint8_t>(gResizeARGB8, 4, 255, ResizeCubic, 27);
}
TEST(InterpolateAgainstFormula, CubicARGB16)
{
    compareWithFormula<uint16_t>(gResizeARGB16, 4, 65535, ResizeCubic, 28);
}

} // namespace
