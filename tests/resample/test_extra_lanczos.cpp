// Lanczos kernels, called directly as the interpolating driver calls them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "resample/extra/extra_kernels.h"
#include "resample/lanczos_weights.h"
#include "tests/resample/test_extra_support.h"

using namespace extra_test;

namespace
{

// Checks the Lanczos kernels for 8-bit, 16-bit and float samples by calling them with raw pointers
// and recomputing the expected pixels. A LanczosSetup describes source, region, positions and
// weights; makeSource builds an image from it, and runLanczos turns both into kernel arguments and
// returns the destination. expectDirectSum then recalculates the filtered samples through
// foldedRow and looks for stray writes. The tests compare with that sum, with a second run that
// must agree, or with a known constant. Positions and weights must be filled in to match dstW and
// dstH before runLanczos is called.
template <typename T> struct LanczosKernels;
template <> struct LanczosKernels<uint8_t>
{
    static gLanczosKernel<uint8_t>* multi()
    {
        return &gResizeLanczosU8Cn;
    }
    static gLanczosKernel<uint8_t>* single()
    {
        return &gResizeLanczosU8C1;
    }
};
template <> struct LanczosKernels<uint16_t>
{
    static gLanczosKernel<uint16_t>* multi()
    {
        return &gResizeLanczosU16Cn;
    }
    static gLanczosKernel<uint16_t>* single()
    {
        return &gResizeLanczosU16C1;
    }
};
template <> struct LanczosKernels<float>
{
    static gLanczosKernel<float>* multi()
    {
        return &gResizeLanczosF32Cn;
    }
    static gLanczosKernel<float>* single()
    {
        return &gResizeLanczosF32C1;
    }
};

// (samples per pixel, channels); channels 1 selects the one-channel kernel.
struct Layout
{
    // Brace initialisers rely on this order: {4, 3} means three filtered channels in pixels four
    // samples apart.
    int samplesPerPixel, channels;
};
// The random trials index this table with trial % 4, so adding an entry means changing that
// divisor too.
const Layout kLayouts[] = {{1, 1}, {4, 4}, {3, 3}, {4, 3}};

// Holds one kernel call in pixel units; runLanczos does the conversion to sample offsets. The
// vectors are indexed by destination row or column, so their lengths have to follow dstH and dstW.
struct LanczosSetup
{
    int srcW = 8, srcH = 8, regionX = 0, regionY = 0, dstW = 1, dstH = 1;
    Layout layout{1, 1};
    // Handed to the kernel unchanged: 1 selects the enlargement row scheme, 0 the reduction
    // scheme.
    int singleStep = 1;
    bool bottomUp = false;
    int srcPad = 0, dstPad = 0;
    std::vector<int> rows, cols; // positions from the region's first row / column
    // Six weights per position, so those of destination column x start at index 6 * x.
    std::vector<float> rowWeights, colWeights;

    // Counts the columns from the region's first to the source's last; a position must stay below
    // it. With srcW 11 and regionX 9 it is 2, leaving positions 0 and 1.
    int widthFromRegion() const
    {
        return srcW - regionX;
    }
    int heightFromRegion() const
    {
        return srcH - regionY;
    }
};

// Draws one random fraction per position and lets the library's own weight function expand each
// into six weights, so the result holds 6 * count floats.
std::vector<float> lanczosWeightsFor(std::mt19937& rng, int count)
{
    std::vector<float> fractions(count), weights(6 * count);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (float& f : fractions)
        f = fraction(rng);
    gLanczosWeights(fractions.data(), count, weights.data());
    return weights;
}

// Every draw advances the shared generator, so inserting or reordering a pick changes all the
// trials that follow for a given seed.
LanczosSetup randomSetup(std::mt19937& rng, Layout layout, bool realWeights)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    LanczosSetup s;
    s.layout = layout;
    s.srcW = pick(8, 37);
    s.srcH = pick(8, 37);
    // Favour regions near the source's edges, where the taps are folded.
    const auto origin = [&](int size) {
        const int choice = pick(0, 6);
        // Choices 0 to 2 give the first three columns, 3 to 5 the last three (size - 1 down to
        // size - 3), and 6 any column. Sizes start at 8, so the two groups never overlap.
        return choice < 3 ? choice : choice < 6 ? size - (choice - 2) : pick(0, size - 1);
    };
    s.regionX = origin(s.srcW);
    s.regionY = origin(s.srcH);
    s.dstW = pick(1, 23);
    s.dstH = pick(1, 23);
    s.singleStep = pick(0, 1);
    s.bottomUp = pick(0, 1) == 1;
    s.srcPad = pick(0, 3);
    s.dstPad = pick(0, 3);
    // Positions count from the region, so the limit is the last column reachable from there; it is
    // 0 when the region starts on the source's last column.
    s.cols = risingPositions(rng, s.dstW, s.widthFromRegion() - 1, pick(0, 3));
    s.rows = risingPositions(rng, s.dstH, s.heightFromRegion() - 1, s.singleStep ? 1 : pick(2, 9));
    // Arbitrary weights show mistakes that real Lanczos weights, which sum to about one, could
    // hide.
    s.colWeights = realWeights ? lanczosWeightsFor(rng, s.dstW) : randomWeights(rng, 6 * s.dstW);
    s.rowWeights = realWeights ? lanczosWeightsFor(rng, s.dstH) : randomWeights(rng, 6 * s.dstH);
    return s;
}

template <typename T> Image<T> makeSource(const LanczosSetup& s, std::mt19937& rng)
{
    Image<T> src(s.srcW, s.srcH, s.layout.samplesPerPixel, s.srcPad, s.bottomUp, T());
    src.randomise(rng);
    return src;
}

// The destination starts out full of the sentinel, which lets the callers tell samples the kernel
// wrote from those it left alone.
template <typename T> Image<T> runLanczos(const Image<T>& src, const LanczosSetup& s)
{
    const int spp = s.layout.samplesPerPixel;
    Image<T> dst(s.dstW, s.dstH, spp, s.dstPad, false, sentinel<T>());
    std::vector<int32_t> rowOffsets(s.dstH), colOffsets(s.dstW);
    // Offsets are relative to the source pointer passed below, which already stands on the
    // region's first row and column.
    for (int i = 0; i < s.dstH; ++i)
        rowOffsets[i] = s.rows[i] * src.step();
    // Column offsets count samples, not pixels: position 3 with four samples per pixel becomes 12.
    for (int j = 0; j < s.dstW; ++j)
        colOffsets[j] = s.cols[j] * spp;
    // Exactly as long as the kernel may use, so that the sanitizer sees overruns.
    std::array<std::vector<float>, 6> buffers;
    // The float rows are packed by channel count, not by pixel size, so a 4/3 layout five columns
    // wide gets 15 floats per buffer.
    for (auto& b : buffers)
        b.assign(static_cast<size_t>(s.dstW) * s.layout.channels, 0.0f);
    const bool single = s.layout.channels == 1;
    gLanczosKernel<T>* kernel = single ? LanczosKernels<T>::single() : LanczosKernels<T>::multi();
    // regionX and regionY tell the kernel how many columns and rows exist before the source
    // pointer, and the two FromRegion values how many follow. Together they locate the true source
    // edges, where folding starts. The one-channel kernel is given zeros for the layout.
    kernel(src.row(s.regionY) + s.regionX * spp, dst.row(0), src.step(), dst.step(), s.dstW, s.dstH, rowOffsets.data(),
           colOffsets.data(), s.rowWeights.data(), s.colWeights.data(), buffers[0].data(), buffers[1].data(),
           buffers[2].data(), buffers[3].data(), buffers[4].data(), buffers[5].data(), s.regionX, s.regionY,
           s.widthFromRegion(), s.heightFromRegion(), s.singleStep, single ? 0 : spp, single ? 0 : s.layout.channels);
    return dst;
}

// The horizontal value of one source row at position x, as defined: taps
// beyond the source's edge column fall on it, their weights (and the edge
// tap's) summed first, the other products summed in tap order.
template <typename T> float foldedRow(const Image<T>& src, int row, int absoluteX, int sample, const float* w)
{
    // Tap 2 sits on absoluteX itself, with two taps to its left and three to its right.
    const int first = absoluteX - 2, last = src.width - 1;
    auto S = [&](int column) { return static_cast<float>(src.at(row, column, sample)); };
    // Takes the first product before looping, so the range may not be empty. The calls below leave
    // at least two taps.
    auto sumFrom = [&](int from, int to) { // products of taps [from, to)
        float sum = w[from] * S(first + from);
        for (int k = from + 1; k < to; ++k)
            sum = sum + w[k] * S(first + k);
        return sum;
    };
    // At absoluteX 0, first is -2 and folded is 3: taps 0 to 2 share column 0, and taps 3 to 5
    // read columns 1 to 3. Sources here have at least 8 columns, so the right edge cannot be
    // involved as well.
    if (first < 0)
    {
        const int folded = 1 - first;
        float weight = w[0];
        for (int k = 1; k < folded; ++k)
            weight = weight + w[k];
        return weight * S(0) + sumFrom(folded, 6);
    }
    // On the last column folded is 2: taps 2 to 5 share that column, and taps 0 and 1 read the two
    // columns before it.
    if (first + 5 > last)
    {
        const int folded = last - first;
        float weight = w[folded];
        for (int k = folded + 1; k < 6; ++k)
            weight = weight + w[k];
        return weight * S(last) + sumFrom(0, folded);
    }
    return sumFrom(0, 6);
}

// Replicates the edge: a row or column index of -2 becomes 0.
int clampTo(int v, int lo, int hi)
{
    return std::min(hi, std::max(lo, v));
}

// Compares the kernel's result with the defining sum, exactly (folded, in
// single precision, in the defined orders) and against a plain double
// precision sum over edge-replicated pixels; checks nothing else was written.
template <typename T> void expectDirectSum(const Image<T>& src, const LanczosSetup& s, const Image<T>& dst)
{
    const int channels = s.layout.channels;
    int mismatches = 0;
    for (int y = 0; y < s.dstH; ++y)
    {
        for (int x = 0; x < s.dstW; ++x)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float* cw = &s.colWeights[6 * x];
                const float* rw = &s.rowWeights[6 * y];
                const int absoluteX = s.regionX + s.cols[x];
                float sum = 0.0f;
                double exact = 0.0;
                // Unlike columns, rows beyond the edge are not folded by adding weights; the edge
                // row's value is multiplied in once per tap. For source row 0 the taps use rows 0,
                // 0, 0, 1, 2, 3.
                for (int m = 0; m < 6; ++m)
                {
                    const int row = clampTo(s.regionY + s.rows[y] - 2 + m, 0, s.srcH - 1);
                    const float h = foldedRow(src, row, absoluteX, c, cw);
                    sum = m == 0 ? rw[0] * h : sum + rw[m] * h;
                    // This second sum uses doubles and no folding, so an error in the folding rule
                    // of foldedRow itself would show up as a difference here.
                    double hx = 0.0;
                    for (int k = 0; k < 6; ++k)
                        hx += static_cast<double>(cw[k]) * src.at(row, clampTo(absoluteX - 2 + k, 0, s.srcW - 1), c);
                    exact += static_cast<double>(rw[m]) * hx;
                }
                const T got = dst.at(y, x, c);
                // Only the first five mismatches are reported, to keep a broken kernel from
                // flooding the log. The unary plus prints 8-bit samples as numbers instead of
                // characters.
                if (got != storeExpected<T>(sum) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << +got << " expected "
                                  << +storeExpected<T>(sum);
                if constexpr (std::is_floating_point<T>::value)
                {
                    // The tolerance grows with the value: about 0.01 is allowed when the exact sum
                    // is 99.
                    EXPECT_NEAR(static_cast<double>(got), exact, 1e-4 * (1.0 + std::fabs(exact)));
                }
                else
                {
                    // Rounds half up and clamps, so 254.6 and 300 both give 255 for 8-bit samples.
                    // One unit of slack remains, since single precision may fall on the other side
                    // of a half.
                    const double rounded =
                        std::min<double>(std::numeric_limits<T>::max(), std::max<double>(0.0, std::floor(exact + 0.5)));
                    EXPECT_NEAR(static_cast<double>(got), rounded, 1.0);
                }
            }
        }
    }
    // True only when pixels carry a sample that is not filtered, which must then still hold the
    // sentinel.
    const bool skip = s.layout.samplesPerPixel != s.layout.channels;
    EXPECT_TRUE(untouchedOutside(dst, s.dstH, s.dstW * s.layout.samplesPerPixel, skip));
}

// An empty fixture; its type parameter makes each typed test below run once per sample type.
template <typename T> class LanczosKernel : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<uint8_t, uint16_t, float>;
// The suite has to be declared before the first TYPED_TEST that uses it.
TYPED_TEST_SUITE(LanczosKernel, SampleTypes);

TYPED_TEST(LanczosKernel, EqualsDirectSumForRandomRegionsLayoutsAndSteps)
{
    std::mt19937 rng(20261214);
    // The cycles of 4 layouts and 3 weight choices share no factor, so each pairing occurs 20
    // times in 240 trials; one trial in three uses arbitrary weights.
    for (int trial = 0; trial < 240; ++trial)
    {
        const Layout layout = kLayouts[trial % 4];
        const LanczosSetup s = randomSetup(rng, layout, trial % 3 != 0);
        const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
        SCOPED_TRACE(::testing::Message()
                     << "trial " << trial << ": source " << s.srcW << "x" << s.srcH << " region at " << s.regionX << ","
                     << s.regionY << " dest " << s.dstW << "x" << s.dstH << " layout " << layout.samplesPerPixel << "/"
                     << layout.channels << " flag " << s.singleStep << (s.bottomUp ? " bottom-up" : ""));
        expectDirectSum(src, s, runLanczos(src, s));
    }
}

// Regions at every corner and edge, and one row or column in from them.
TYPED_TEST(LanczosKernel, EqualsDirectSumAtTheSourceEdges)
{
    std::mt19937 rng(7);
    const int srcW = 11, srcH = 9;
    // Region origins 0 and 1 fold taps on the left, while at column 2 the first tap lands exactly
    // on column 0 and nothing folds.
    const int origins[][2] = {{0, 0},        {1, 1},       {2, 3}, {srcW - 1, srcH - 1}, {srcW - 2, srcH - 2},
                              {srcW - 3, 0}, {0, srcH - 1}};
    for (const Layout layout : kLayouts)
    {
        for (const auto& origin : origins)
        {
            for (int flag = 0; flag <= 1; ++flag)
            {
                LanczosSetup s;
                s.srcW = srcW;
                s.srcH = srcH;
                s.regionX = origin[0];
                s.regionY = origin[1];
                s.layout = layout;
                s.singleStep = flag;
                // The extra one repeats the last position a third time: a region 2 columns wide
                // gives 5 columns at 0, 0, 1, 1, 1.
                s.dstW = 2 * s.widthFromRegion() + 1;
                s.dstH = 2 * s.heightFromRegion() + 1;
                // Every position of the region, each twice: enlargement by two.
                for (int j = 0; j < s.dstW; ++j)
                    s.cols.push_back(std::min(j / 2, s.widthFromRegion() - 1));
                // Rows advance by 0 or 1, so the same positions serve both values of the flag.
                for (int i = 0; i < s.dstH; ++i)
                    s.rows.push_back(std::min(i / 2, s.heightFromRegion() - 1));
                s.colWeights = lanczosWeightsFor(rng, s.dstW);
                s.rowWeights = randomWeights(rng, 6 * s.dstH);
                const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
                SCOPED_TRACE(::testing::Message()
                             << "region at " << s.regionX << "," << s.regionY << " layout " << layout.samplesPerPixel
                             << "/" << layout.channels << " flag " << flag);
                expectDirectSum(src, s, runLanczos(src, s));
            }
        }
    }
}

// Near the bottom the enlargement scheme copies the newest float row and the
// reduction scheme filters the last source row again: the values agree.
TYPED_TEST(LanczosKernel, BothRowSchemesAgreeDownToTheLastRow)
{
    std::mt19937 rng(11);
    for (const Layout layout : kLayouts)
    {
        LanczosSetup s;
        s.srcW = 9;
        s.srcH = 10;
        s.regionY = 2;
        s.layout = layout;
        s.dstW = 9;
        s.dstH = 12;
        for (int j = 0; j < s.dstW; ++j)
            s.cols.push_back(j);
        // Eight source rows remain below regionY, so rows 0 to 7 are followed by four more copies
        // of row 7, which is the source's last row.
        for (int i = 0; i < s.dstH; ++i)
            s.rows.push_back(std::min(i, s.heightFromRegion() - 1));
        s.colWeights = lanczosWeightsFor(rng, s.dstW);
        s.rowWeights = lanczosWeightsFor(rng, s.dstH);
        const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
        s.singleStep = 1;
        const Image<TypeParam> enlarged = runLanczos(src, s);
        s.singleStep = 0;
        const Image<TypeParam> reduced = runLanczos(src, s);
        // Compares the whole buffers, so both schemes must also leave the same samples unwritten.
        // After that, checking one of them against the direct sum covers both.
        EXPECT_EQ(enlarged.data, reduced.data);
        expectDirectSum(src, s, reduced);
    }
}

TYPED_TEST(LanczosKernel, BottomUpSourceGivesTheTopDownResult)
{
    std::mt19937 rng(5);
    for (const Layout layout : kLayouts)
    {
        LanczosSetup s = randomSetup(rng, layout, true);
        const Image<TypeParam> topDown = makeSource<TypeParam>(s, rng);
        Image<TypeParam> bottomUp(s.srcW, s.srcH, layout.samplesPerPixel, s.srcPad, true, TypeParam());
        // Copying through row() gives both images the same picture whatever order their rows have
        // in memory; padding is not copied.
        for (int r = 0; r < s.srcH; ++r)
            std::copy(topDown.row(r), topDown.row(r) + s.srcW * layout.samplesPerPixel, bottomUp.row(r));
        EXPECT_EQ(runLanczos(topDown, s).data, runLanczos(bottomUp, s).data);
    }
}

// With three channels in four-sample pixels the fourth source sample is never
// read into the result and the fourth destination sample keeps its value.
TYPED_TEST(LanczosKernel, FourthSampleIsNeitherReadNorWritten)
{
    std::mt19937 rng(3);
    LanczosSetup s = randomSetup(rng, {4, 3}, true);
    Image<TypeParam> src = makeSource<TypeParam>(s, rng);
    const Image<TypeParam> first = runLanczos(src, s);
    // Only sample 3 of each pixel changes between the runs, so any difference in the results must
    // come from reading it.
    for (int r = 0; r < s.srcH; ++r)
        for (int x = 0; x < s.srcW; ++x)
            src.at(r, x, 3) = randomSample<TypeParam>(rng);
    const Image<TypeParam> second = runLanczos(src, s);
    EXPECT_EQ(first.data, second.data);
    EXPECT_TRUE(untouchedOutside(first, s.dstH, 4 * s.dstW, true));
}

TYPED_TEST(LanczosKernel, EmptyDestinationOrUnknownLayoutWritesNothing)
{
    std::mt19937 rng(9);
    LanczosSetup s = randomSetup(rng, {4, 4}, true);
    const Image<TypeParam> src = makeSource<TypeParam>(s, rng);
    const auto writesNothing = [&](const LanczosSetup& t) {
        const Image<TypeParam> dst = runLanczos(src, t);
        return std::all_of(dst.data.begin(), dst.data.end(), [](TypeParam v) { return v == sentinel<TypeParam>(); });
    };
    // Neither pair of samples and channels is in kLayouts. Since the channel count is not 1, both
    // reach the multi-channel kernel.
    LanczosSetup odd = s;
    odd.layout = {4, 2};
    EXPECT_TRUE(writesNothing(odd));
    odd.layout = {3, 4};
    EXPECT_TRUE(writesNothing(odd));

    // A kernel told the destination is 0 wide or high writes nothing.
    Image<TypeParam> dst(4, 4, 4, 0, false, sentinel<TypeParam>());
    std::vector<int32_t> offsets(4, 0);
    std::vector<float> weights(24, 0.25f);
    std::array<std::vector<float>, 6> b;
    // Sixteen floats hold a full row of 4 pixels with 4 channels, and 24 weights serve 4
    // positions.
    for (auto& v : b)
        v.assign(16, 0.0f);
    // All three calls share one destination, so a write by any of them is still there for the
    // final check.
    for (const auto& size : {std::array<int, 2>{0, 4}, std::array<int, 2>{4, 0}, std::array<int, 2>{-1, 4}})
    {
        LanczosKernels<TypeParam>::multi()(src.row(0), dst.row(0), src.step(), dst.step(), size[0], size[1],
                                           offsets.data(), offsets.data(), weights.data(), weights.data(), b[0].data(),
                                           b[1].data(), b[2].data(), b[3].data(), b[4].data(), b[5].data(), 0, 0,
                                           s.srcW, s.srcH, 1, 4, 4);
    }
    EXPECT_TRUE(std::all_of(dst.data.begin(), dst.data.end(), [](TypeParam v) { return v == sentinel<TypeParam>(); }));
}

// A flat image stays flat: Lanczos weights sum to one, and rounding gives the
// sample back for every position, edge or not.
TEST(LanczosKernelU8, FlatImageStaysFlatThroughRealWeights)
{
    std::mt19937 rng(17);
    for (const Layout layout : kLayouts)
    {
        LanczosSetup s = randomSetup(rng, layout, true);
        Image<uint8_t> src(s.srcW, s.srcH, layout.samplesPerPixel, s.srcPad, s.bottomUp, 0);
        for (int r = 0; r < s.srcH; ++r)
            for (int i = 0; i < s.srcW * layout.samplesPerPixel; ++i)
                src.row(r)[i] = 173;
        // Rounding adds about 0.5 before truncating, so a sum slightly off 173 lands near 173.5
        // and still stores 173.
        const Image<uint8_t> dst = runLanczos(src, s);
        for (int y = 0; y < s.dstH; ++y)
            for (int x = 0; x < s.dstW; ++x)
                for (int c = 0; c < layout.channels; ++c)
                    ASSERT_EQ(dst.at(y, x, c), 173) << x << "," << y;
    }
}

} // namespace
