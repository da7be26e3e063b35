// The 4-tap and 6-tap weight-record kernels, called directly (no driver
// reaches them).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "resample/extra/extra_kernels.h"
#include "tests/resample/test_extra_support.h"

using namespace extra_test;

namespace
{

// Declared without a body, so a sample type that has no macro line below fails to compile. runTaps
// looks up its kernel here by sample type, tap count and channel count.
template <typename T> struct TapsKernels;
// Each accessor returns a pointer of the kernel family's own function type, so a kernel whose
// parameters differ from its family is rejected by the compiler here and not called with shifted
// arguments.
#define MZ_TEST_TAPS_KERNELS(T, t4cn, t4c1, t6cn, t6c1)                                                                \
    template <> struct TapsKernels<T>                                                                                  \
    {                                                                                                                  \
        static gTaps4KernelCn<T>* taps4Cn()                                                                            \
        {                                                                                                              \
            return &t4cn;                                                                                              \
        }                                                                                                              \
        static gTaps4KernelC1<T>* taps4C1()                                                                            \
        {                                                                                                              \
            return &t4c1;                                                                                              \
        }                                                                                                              \
        static gTaps6KernelCn<T>* taps6Cn()                                                                            \
        {                                                                                                              \
            return &t6cn;                                                                                              \
        }                                                                                                              \
        static gTaps6KernelC1<T>* taps6C1()                                                                            \
        {                                                                                                              \
            return &t6c1;                                                                                              \
        }                                                                                                              \
    };
MZ_TEST_TAPS_KERNELS(uint8_t, gResizeTaps4U8Cn, gResizeTaps4U8C1, gResizeTaps6U8Cn, gResizeTaps6U8C1)
MZ_TEST_TAPS_KERNELS(uint16_t, gResizeTaps4U16Cn, gResizeTaps4U16C1, gResizeTaps6U16Cn, gResizeTaps6U16C1)
MZ_TEST_TAPS_KERNELS(float, gResizeTaps4F32Cn, gResizeTaps4F32C1, gResizeTaps6F32Cn, gResizeTaps6F32C1)
MZ_TEST_TAPS_KERNELS(int16_t, gResizeTaps4S16Cn, gResizeTaps4S16C1, gResizeTaps6S16Cn, gResizeTaps6S16C1)
#undef MZ_TEST_TAPS_KERNELS

struct Layout
{
    int samplesPerPixel, channels; // channels 1: the one-channel kernel
};
// Pairs of samples per pixel and channels. In {4, 3} the two differ, so the kernel must step over
// the fourth sample of each pixel and leave it unwritten.
const Layout kLayouts[] = {{1, 1}, {4, 4}, {3, 3}, {4, 3}};

// One kernel call in terms of rows, columns and weights. runTaps turns it into offsets for the
// kernel and directSum reads the same values, so both sides work from one description.
struct TapsSetup
{
    int taps = 4;
    int srcW = 8, srcH = 8, dstW = 1, dstH = 1;
    Layout layout{1, 1};
    bool bottomUp = false;
    int srcPad = 0, dstPad = 0;
    std::vector<int> rows, cols; // source row / column of tap position 0
    // Weights lie tap after tap: those of destination row y start at taps * y, those of column x
    // at taps * x.
    std::vector<float> rowWeights, colWeights;

    // Offset of the first tap from position 0. Four taps cover -1 to 2 and six taps cover -2 to 3,
    // so position 5 with six taps reads 3 to 8.
    int first() const
    {
        return taps == 4 ? -1 : -2;
    }
    // Column offsets count samples, not pixels, so a column number is multiplied by this before
    // the kernel gets it.
    int pixelStride() const
    {
        return layout.channels == 1 ? 1 : layout.samplesPerPixel;
    }
};

// The order of the draws fixes the cases a seed produces; adding or moving a pick changes every
// later setup and image of the same test.
TapsSetup randomSetup(std::mt19937& rng, int taps, Layout layout)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TapsSetup s;
    s.taps = taps;
    s.layout = layout;
    // A source is at least as large as the tap window, which leaves at least one valid position:
    // with 4 rows and 4 taps, lowest and highestRow are both 1.
    s.srcW = pick(taps, 29);
    s.srcH = pick(taps, 29);
    s.dstW = pick(1, 21);
    s.dstH = pick(1, 21);
    s.bottomUp = pick(0, 1) == 1;
    s.srcPad = pick(0, 3);
    s.dstPad = pick(0, 3);
    // Positions whose taps all lie inside the source; rows move on by 0 to
    // taps + 3 rows, so that every window move, up to a full refill, occurs.
    const int lowest = -s.first(), highestRow = s.srcH - taps - s.first(), highestCol = s.srcW - taps - s.first();
    // The positions are drawn from 0 and then shifted up by lowest, so the first row sits at the
    // lowest valid one. The cap at the highest row can repeat a position, which gives further
    // moves of 0.
    s.rows = risingPositions(rng, s.dstH, highestRow - lowest, taps + 3);
    for (int& r : s.rows)
        r += lowest;
    // Columns are drawn independently and in no order, because the kernels look up each column by
    // its own offset. Only rows need to rise.
    for (int j = 0; j < s.dstW; ++j)
        s.cols.push_back(pick(lowest, highestCol));
    s.rowWeights = randomWeights(rng, taps * s.dstH);
    s.colWeights = randomWeights(rng, taps * s.dstW);
    return s;
}

// Padding between rows keeps the value T(), since only real samples are randomised. The last row
// has no padding, so the buffer ends with the last pixel.
template <typename T> Image<T> makeSource(const TapsSetup& s, std::mt19937& rng)
{
    Image<T> src(s.srcW, s.srcH, s.layout.samplesPerPixel, s.srcPad, s.bottomUp, T());
    src.randomise(rng);
    return src;
}

// Calls the kernel that fits the tap and channel counts and returns the whole destination,
// sentinels included, so that callers can check both the written and the unwritten samples.
template <typename T> Image<T> runTaps(const Image<T>& src, const TapsSetup& s)
{
    Image<T> dst(s.dstW, s.dstH, s.layout.samplesPerPixel, s.dstPad, false, sentinel<T>());
    std::vector<int32_t> rowOffsets(s.dstH), colOffsets(s.dstW);
    // The step is negative for a bottom-up source, so row offsets then run downwards from row 0,
    // which is the last row in memory.
    for (int i = 0; i < s.dstH; ++i)
        rowOffsets[i] = s.rows[i] * src.step();
    for (int j = 0; j < s.dstW; ++j)
        colOffsets[j] = s.cols[j] * s.pixelStride();
    // One work row per tap, each holding a float for every destination column and channel. Pixels
    // of {4, 3} need only three floats here.
    std::vector<std::vector<float>> w(s.taps, std::vector<float>(static_cast<size_t>(s.dstW) * s.layout.channels));
    const T* origin = src.row(0);
    const int spp = s.layout.samplesPerPixel, channels = s.layout.channels;
    // The arguments up to the weights are the same for all four kernels; the rest carries the four
    // or six work rows and, for the multi-channel kernels, the layout.
    const auto common = [&](auto kernel, auto... rest) {
        kernel(origin, dst.row(0), src.step(), dst.step(), s.dstW, s.dstH, rowOffsets.data(), colOffsets.data(),
               s.rowWeights.data(), s.colWeights.data(), rest...);
    };
    if (s.taps == 4 && channels == 1)
        common(TapsKernels<T>::taps4C1(), w[0].data(), w[1].data(), w[2].data(), w[3].data());
    else if (s.taps == 4)
        common(TapsKernels<T>::taps4Cn(), w[0].data(), w[1].data(), w[2].data(), w[3].data(), spp, channels);
    else if (channels == 1)
        common(TapsKernels<T>::taps6C1(), w[0].data(), w[1].data(), w[2].data(), w[3].data(), w[4].data(), w[5].data());
    else
        common(TapsKernels<T>::taps6Cn(), w[0].data(), w[1].data(), w[2].data(), w[3].data(), w[4].data(), w[5].data(),
               spp, channels);
    return dst;
}

// The defining sum: per destination sample, the T horizontal sums (taps first
// to last, or last to first for one channel) blended first row to last.
template <typename T>
T directSum(const Image<T>& src, const TapsSetup& s, int row, int column, int channel, const float* rw, const float* cw)
{
    // Float addition depends on its order, and the results are compared for equality, so the sums
    // below must add their terms in the order the kernels do.
    const int F = s.first(), n = s.taps;
    float vertical = 0.0f;
    for (int m = 0; m < n; ++m)
    {
        const int r = row + F + m;
        auto product = [&](int i) { return cw[i] * static_cast<float>(src.at(r, column + F + i, channel)); };
        float h;
        if (s.layout.channels == 1)
        {
            // One channel starts at the last tap and adds down to the first; the other layouts run
            // upwards. Swapping the two can change the last bits of a float result.
            h = product(n - 1);
            for (int i = n - 2; i >= 0; --i)
                h = h + product(i);
        }
        else
        {
            h = product(0);
            for (int i = 1; i < n; ++i)
                h = h + product(i);
        }
        // The first row starts the sum and the others are added in rising order, each product
        // being formed in float before it is added.
        vertical = m == 0 ? rw[0] * h : vertical + rw[m] * h;
    }
    return storeExpected<T>(vertical);
}

// `rows` may differ from s.rows: the window the kernel is expected to use.
template <typename T>
void expectDirectSum(const Image<T>& src, const TapsSetup& s, const Image<T>& dst, const std::vector<int>& rows)
{
    // Counts all wrong samples but reports just the first five, so one broken kernel does not
    // flood the log.
    int mismatches = 0;
    for (int y = 0; y < s.dstH; ++y)
        for (int x = 0; x < s.dstW; ++x)
            for (int c = 0; c < s.layout.channels; ++c)
            {
                const T expected =
                    directSum(src, s, rows[y], s.cols[x], c, &s.rowWeights[s.taps * y], &s.colWeights[s.taps * x]);
                // The unary plus promotes 8-bit samples to int, which makes the message show a
                // number and not a character.
                if (dst.at(y, x, c) != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << +dst.at(y, x, c)
                                  << " expected " << +expected;
            }
    // True for {4, 3} alone, where each fourth sample must still hold the sentinel. For the other
    // layouts the check covers the padding between rows.
    const bool skip = s.layout.samplesPerPixel != s.layout.channels;
    EXPECT_TRUE(untouchedOutside(dst, s.dstH, s.dstW * s.layout.samplesPerPixel, skip));
}

// Empty fixture that exists to run every test below once for each sample type.
template <typename T> class TapsKernel : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t, float, int16_t>;
TYPED_TEST_SUITE(TapsKernel, SampleTypes);

TYPED_TEST(TapsKernel, EqualsDirectSumForRandomPositionsLayoutsAndSteps)
{
    std::mt19937 rng(424242);
    for (int trial = 0; trial < 160; ++trial)
    {
        // Tap count alternates with each trial and the layout changes every second one, so eight
        // trials cover all combinations and 160 trials run each of them 20 times.
        const int taps = trial % 2 ? 6 : 4;
        const Layout layout = kLayouts[(trial / 2) % 4];
        const TapsSetup s = randomSetup(rng, taps, layout);
        const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
        SCOPED_TRACE(::testing::Message()
                     << "trial " << trial << ": " << taps << " taps, source " << s.srcW << "x" << s.srcH << " dest "
                     << s.dstW << "x" << s.dstH << " layout " << layout.samplesPerPixel << "/" << layout.channels
                     << (s.bottomUp ? " bottom-up" : ""));
        expectDirectSum(src, s, runTaps(src, s), s.rows);
    }
}

TYPED_TEST(TapsKernel, BottomUpSourceGivesTheTopDownResult)
{
    std::mt19937 rng(99);
    for (int taps : {4, 6})
    {
        for (const Layout layout : kLayouts)
        {
            TapsSetup s = randomSetup(rng, taps, layout);
            // Set before the source is made, so that this image is top-down whatever the setup
            // drew. runTaps takes its step from the image, so the same setup serves both orders.
            s.bottomUp = false;
            const Image<TypeParam> topDown = makeSource<TypeParam>(s, rng);
            Image<TypeParam> bottomUp(s.srcW, s.srcH, layout.samplesPerPixel, s.srcPad, true, TypeParam());
            // Copies row by row by logical number and leaves the padding out; row(r) finds the
            // matching place in each storage order.
            for (int r = 0; r < s.srcH; ++r)
                std::copy(topDown.row(r), topDown.row(r) + s.srcW * layout.samplesPerPixel, bottomUp.row(r));
            // Compares the full buffers. Both destinations have the same layout and padding, so
            // the sentinels have to agree as well.
            EXPECT_EQ(runTaps(topDown, s).data, runTaps(bottomUp, s).data) << taps << " taps";
        }
    }
}

// A row offset that moves against the step leaves the window where it was:
// that destination row is blended from the rows of the previous one.
TYPED_TEST(TapsKernel, OffsetMovingBackKeepsTheWindow)
{
    std::mt19937 rng(31);
    for (int taps : {4, 6})
    {
        for (bool bottomUp : {false, true})
        {
            TapsSetup s = randomSetup(rng, taps, {4, 4});
            // Sixteen rows hold every window used below: six taps at position 8 reach row 11, and
            // at position 3 they begin at row 1.
            s.srcH = 16;
            s.bottomUp = bottomUp;
            s.dstH = 5;
            // The first move, from 3 to 7, replaces the whole window of four taps (rows 2 to 5,
            // then 6 to 9), while six taps keep two rows. Then 5 steps back, 7 equals the position
            // still held, and 8 moves on by one.
            s.rows = {3, 7, 5, 7, 8};
            // Drawn again because the number of weights depends on dstH, which has just changed.
            s.rowWeights = randomWeights(rng, taps * s.dstH);
            const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
            // The third row is expected at 7 and not 5, yet with its own row weights, so it
            // generally differs from the second.
            expectDirectSum(src, s, runTaps(src, s), {3, 7, 7, 7, 8});
        }
    }
}

TYPED_TEST(TapsKernel, EmptyDestinationOrUnknownLayoutWritesNothing)
{
    std::mt19937 rng(8);
    for (int taps : {4, 6})
    {
        TapsSetup s = randomSetup(rng, taps, {4, 4});
        const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
        const auto writesNothing = [&](const TapsSetup& t) {
            const Image<TypeParam> dst = runTaps(src, t);
            return std::all_of(dst.data.begin(), dst.data.end(),
                               [](TypeParam v) { return v == sentinel<TypeParam>(); });
        };
        TapsSetup odd = s;
        // Two channels in four-sample pixels is a layout that the multi-channel kernels must turn
        // down without touching the destination.
        odd.layout = {4, 2};
        EXPECT_TRUE(writesNothing(odd));
        for (const auto& size : {std::pair<int, int>{0, 3}, std::pair<int, int>{3, 0}})
        {
            TapsSetup empty = s;
            empty.layout = {1, 1};
            empty.dstW = std::max(size.first, 1); // the destination image itself needs a pixel
            empty.dstH = std::max(size.second, 1);
            Image<TypeParam> dst(empty.dstW, empty.dstH, 1, 0, false, sentinel<TypeParam>());
            // One array serves as row and column offsets: 2 * step + 2 * 4 is row 2, pixel 2 of
            // the four-sample source.
            std::vector<int32_t> offsets(4, 2 * src.step() + 2 * 4);
            std::vector<float> weights(24, 0.5f), row(64);
            // The sizes passed are the real ones with their 0, not those of the image. Four taps
            // try the one-channel kernel and six taps the multi-channel one.
            if (taps == 4)
                TapsKernels<TypeParam>::taps4C1()(src.row(0), dst.row(0), src.step(), dst.step(), size.first,
                                                  size.second, offsets.data(), offsets.data(), weights.data(),
                                                  weights.data(), row.data(), row.data(), row.data(), row.data());
            else
                TapsKernels<TypeParam>::taps6Cn()(src.row(0), dst.row(0), src.step(), dst.step(), size.first,
                                                  size.second, offsets.data(), offsets.data(), weights.data(),
                                                  weights.data(), row.data(), row.data(), row.data(), row.data(),
                                                  row.data(), row.data(), 4, 4);
            EXPECT_TRUE(
                std::all_of(dst.data.begin(), dst.data.end(), [](TypeParam v) { return v == sentinel<TypeParam>(); }));
        }
    }
}

} // namespace
