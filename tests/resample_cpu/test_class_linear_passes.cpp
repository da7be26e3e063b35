// The processor classes' bilinear row passes, called directly: every class
// against the baseline pass of the same name bit for bit, over every block
// combination, aligned and offset destinations and weights, exact-size
// buffers and guard samples; and the rounding anchors of each sample type.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "class_test_support.h"
#include "linear_buffers.h"
#include "resample/cpu/linear_names.h"

using namespace class_test;

namespace
{

// ---- the passes of each type, baseline (0) and classes 1 to 3 -----------------

template <typename T, typename B>
using Horz = void (*)(const T* src, int count, int stride, const int32_t* offsets, const int16_t* weights, B* out);
// The weight is the Q14 share of row1, and row0 gets 16384 less it: weight 0 gives row0 alone,
// 16384 row1 alone. One weight serves the whole row.
template <typename T, typename B>
using Vert = void (*)(T* dst, int count, uint32_t weight, const B* row0, const B* row1);

// Passes without a stride parameter are wrapped so that they fit the same table as those with one.
// The stride is dropped, so these passes have to assume pixels of their own channel count, and the
// tests give them only that stride. T and B are spelled out by the caller because they can't be
// deduced when the wrapper's address is taken.
template <auto F, typename T, typename B>
void noStride(const T* src, int count, int, const int32_t* offsets, const int16_t* weights, B* out)
{
    F(src, count, offsets, weights, out);
}
template <auto F, typename T, typename B>
void withStride(const T* src, int count, int stride, const int32_t* offsets, const int16_t* weights, B* out)
{
    F(src, count, stride, offsets, weights, out);
}
// Gives each vertical pass the one pointer type of the table. F is a template argument, so the
// call inside goes straight to the pass and may convert arguments if its own signature differs
// slightly.
template <auto F, typename T, typename B> void vert(T* dst, int count, uint32_t weight, const B* row0, const B* row1)
{
    F(dst, count, weight, row0, row1);
}

// Left undefined on purpose: a sample type without a specialization below fails to compile instead
// of running without passes to compare.
template <typename T> struct IntPasses;
// Layouts 0 (one channel), 1 (three channels), 2 (four channels). The U16
// three-channel pass of class 1 is the baseline's; classes 2 and 3 share one.
#define MZ_TEST_INT_PASSES(Tag, T, B, C3_SSE3, C3_SSSE3, C3_SSE41)                                                     \
    template <> struct IntPasses<T>                                                                                    \
    {                                                                                                                  \
        typedef B Buffer;                                                                                              \
        static Horz<T, B> horz(int layout, int c)                                                                      \
        {                                                                                                              \
            static const Horz<T, B> p[3][4] = {                                                                        \
                {noStride<gLinearHorz##Tag##C1, T, B>, noStride<gLinearHorz##Tag##C1_SSE3, T, B>,                      \
                 noStride<gLinearHorz##Tag##C1_SSSE3, T, B>, noStride<gLinearHorz##Tag##C1_SSE41, T, B>},              \
                {withStride<gLinearHorz##Tag##C3, T, B>, withStride<C3_SSE3, T, B>, withStride<C3_SSSE3, T, B>,        \
                 withStride<C3_SSE41, T, B>},                                                                          \
                {noStride<gLinearHorz##Tag##C4, T, B>, noStride<gLinearHorz##Tag##C4_SSE3, T, B>,                      \
                 noStride<gLinearHorz##Tag##C4_SSSE3, T, B>, noStride<gLinearHorz##Tag##C4_SSE41, T, B>}};             \
            return p[layout][c];                                                                                       \
        }                                                                                                              \
        static Vert<T, B> vertical(bool skip4th, int c)                                                                \
        {                                                                                                              \
            static const Vert<T, B> p[2][4] = {                                                                        \
                {vert<gLinearVert##Tag, T, B>, vert<gLinearVert##Tag##_SSE3, T, B>,                                    \
                 vert<gLinearVert##Tag##_SSSE3, T, B>, vert<gLinearVert##Tag##_SSE41, T, B>},                          \
                {vert<gLinearVert##Tag##Skip4th, T, B>, vert<gLinearVert##Tag##Skip4th_SSE3, T, B>,                    \
                 vert<gLinearVert##Tag##Skip4th_SSSE3, T, B>, vert<gLinearVert##Tag##Skip4th_SSE41, T, B>}};           \
            return p[skip4th][c];                                                                                      \
        }                                                                                                              \
    };
// The second and third arguments are the sample type and the row-buffer type between the two
// passes. U8 rows widen to int16_t because they hold 64 times the sample, up to 16320; the other
// two keep the width of their samples. The three-channel passes are named one by one because U16
// doesn't have one for each class.
MZ_TEST_INT_PASSES(U8, uint8_t, int16_t, gLinearHorzU8C3_SSE3, gLinearHorzU8C3_SSSE3, gLinearHorzU8C3_SSE41)
MZ_TEST_INT_PASSES(U16, uint16_t, uint16_t, gLinearHorzU16C3, gLinearHorzU16C3_SSSE3, gLinearHorzU16C3_SSSE3)
MZ_TEST_INT_PASSES(S16, int16_t, int16_t, gLinearHorzS16C3_SSE3, gLinearHorzS16C3_SSSE3, gLinearHorzS16C3_SSE41)
#undef MZ_TEST_INT_PASSES

const int kLayoutChannels[3] = {1, 3, 4};

// Row lengths for all the equality tests. The run from 0 to 40 meets each remainder that a block
// loop of up to 32 values can leave, and 63, 64, 65 and 257 put longer runs in front of the tail.
// Length 0 must leave the guards as they were.
std::vector<int> counts()
{
    std::vector<int> n;
    for (int i = 0; i <= 40; ++i)
        n.push_back(i);
    for (int i : {63, 64, 65, 257})
        n.push_back(i);
    return n;
}

// Samples drawn at random, one in four from the type's extremes (U16 values
// at or above 32768 among them, which a signed multiply would get wrong).
template <typename T> T sample(std::mt19937& rng)
{
    // The low bits decide whether an extreme is taken and the bits from 8 up decide the value, so
    // that the two choices don't share bits.
    const uint32_t r = rng();
    if (r % 4 == 0)
    {
        // The third entry is the middle of the positive range: 128 for U8, 32768 for U16 and 16384
        // for S16. For U16 that is the first value whose top bit is set.
        static const T extremes[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                     static_cast<T>(std::numeric_limits<T>::max() / 2 + 1),
                                     static_cast<T>(std::numeric_limits<T>::max() - 1)};
        return extremes[(r >> 8) % 4];
    }
    return static_cast<T>(r >> 8);
}

// A Q14 weight of the second sample or row: random, or one of the edges.
uint16_t q14(std::mt19937& rng)
{
    // The edges are either row alone (0 and 16384), one step from each, and the exact half, where
    // rounding shows.
    static const uint16_t edges[] = {0, 16384, 1, 16383, 8192};
    const uint32_t r = rng();
    // The modulus is 16385, not 16384, so that the full weight 16384 can be drawn too. It still
    // fits int16_t, which the horizontal passes' weights need.
    return r % 3 == 0 ? edges[(r >> 8) % 5] : static_cast<uint16_t>((r >> 8) % 16385);
}

// Row-buffer values as the horizontal passes write them: 64 times a sample
// for U8, any sample otherwise.
template <typename T, typename B> B rowValue(std::mt19937& rng)
{
    // This is a plain if, so both branches must compile for each T, which is why the edges go
    // through a conversion to B on return.
    if (std::is_same<T, uint8_t>::value)
    {
        // 16320 is 64 * 255, the largest value a U8 row can hold. 32 and 31 lie on either side of
        // the rounding point: 32 / 64 is a half and becomes 1, 31 / 64 becomes 0. The modulus
        // 16321 below keeps random values in the same range.
        static const int16_t edges[] = {0, 16320, 32, 31};
        const uint32_t r = rng();
        return r % 4 == 0 ? edges[(r >> 8) % 4] : static_cast<int16_t>((r >> 8) % 16321);
    }
    return static_cast<B>(sample<T>(rng));
}

// Fills a value bytewise, which works for any buffer type. For 16 bits it is 0xA5A5, or -23131 as
// int16_t, which no U8 row value can equal.
template <typename B> B sentinel()
{
    B v;
    std::memset(&v, 0xA5, sizeof v);
    return v;
}

// ---- integer horizontal passes ----------------------------------------------------

template <typename T> void checkHorizontal(const std::vector<int>& classes)
{
    typedef typename IntPasses<T>::Buffer B;
    // The seed is fixed and all draws come before the loop over classes, so a failing case repeats
    // with the same data whichever classes are listed.
    std::mt19937 rng(7);
    constexpr int kGuard = 8;
    for (int layout = 0; layout < 3; ++layout)
    {
        const int channels = kLayoutChannels[layout];
        // The three-channel passes are also run over four-sample pixels, where they read three
        // samples and step over the fourth. The other layouts have just one stride, their channel
        // count.
        const std::vector<int> strides = layout == 1 ? std::vector<int>{3, 4} : std::vector<int>{channels};
        // Only the one-channel U8 and U16 passes take weights anywhere; the
        // three-channel passes write anywhere.
        const bool anyWeights = layout == 0 && !std::is_same<T, int16_t>::value;
        const std::vector<int> weightSkews = anyWeights ? std::vector<int>{0, 1, 3} : std::vector<int>{0};
        // The skew shifts the start of the buffer. It is tried only where the pass accepts it; the
        // remaining layouts always get a skew of 0.
        const std::vector<int> outSkews = layout == 1 ? std::vector<int>{0, 1, 3} : std::vector<int>{0};
        for (int stride : strides)
            for (int count : counts())
                for (int weightSkew : weightSkews)
                    for (int outSkew : outSkews)
                    {
                        SCOPED_TRACE(testing::Message() << "C" << channels << " stride " << stride << " count " << count
                                                        << " weights +" << weightSkew << " out +" << outSkew);
                        // Two pixels more than outputs, so that even a count of 0 or 1 leaves a
                        // pair to interpolate and the modulus below is never 0.
                        const int pixels = count + 2;
                        ExactBuffer<T> src(static_cast<size_t>(pixels) * stride);
                        for (size_t i = 0; i < src.size(); ++i)
                            src[i] = sample<T>(rng);
                        ExactBuffer<int32_t> offsets(count);
                        ExactBuffer<int16_t> weights(2 * count, weightSkew);
                        for (int i = 0; i < count; ++i)
                        {
                            // Offsets count samples, not pixels, and point at the left pixel of a
                            // pair. With count 3 there are 5 pixels, so the left one is at most
                            // number 3 and its right neighbour number 4, the last. With stride 4
                            // that is offset 12, and the buffer ends at sample 20. Offsets come in
                            // no order and may repeat, so a pass can't rely on rising ones.
                            offsets[i] = static_cast<int32_t>(rng() % (pixels - 1)) * stride;
                            const uint16_t w1 = q14(rng);
                            // Each output pixel has a pair of weights, left then right, which add
                            // up to 16384. A weight w1 of 0 gives the pair 16384 and 0.
                            weights[2 * i] = static_cast<int16_t>(16384 - w1);
                            weights[2 * i + 1] = static_cast<int16_t>(w1);
                        }
                        const size_t values = static_cast<size_t>(count) * channels;
                        std::vector<B> want;
                        // Class 0 must come first, as it fills the values that the others are
                        // compared with. It runs even if the list doesn't name it, while other
                        // classes not in the list are skipped.
                        for (int c = 0; c < kClasses; ++c)
                        {
                            if (c != 0 && std::find(classes.begin(), classes.end(), c) == classes.end())
                                continue;
                            ExactBuffer<B> out(values + kGuard, outSkew);
                            // The whole buffer is preset, not just the guard, so a value that a
                            // class fails to write shows up as a mismatch with the baseline.
                            for (size_t i = 0; i < out.size(); ++i)
                                out[i] = sentinel<B>();
                            IntPasses<T>::horz(layout, c)(src.data(), count, stride, offsets.data(), weights.data(),
                                                          out.data());
                            // A pass that finished its tail with a whole block would change these
                            // values. The baseline is checked as well, before its row is taken as
                            // the reference.
                            for (int g = 0; g < kGuard; ++g)
                                ASSERT_TRUE(sameBits(out[values + g], sentinel<B>()))
                                    << className(c) << " wrote past its row, guard " << g;
                            if (c == 0)
                            {
                                want.assign(out.data(), out.data() + values);
                                continue;
                            }
                            for (size_t i = 0; i < values; ++i)
                                ASSERT_EQ(out[i], want[i]) << className(c) << " value " << i;
                        }
                    }
    }
}

// ---- integer vertical passes -------------------------------------------------------

template <typename T> void checkVertical(const std::vector<int>& classes)
{
    typedef typename IntPasses<T>::Buffer B;
    std::mt19937 rng(11);
    constexpr int kGuard = 8;
    for (const bool skip4th : {false, true})
        for (int count : counts())
            for (int dstSkew : {0, 1, 3})
            {
                SCOPED_TRACE(testing::Message()
                             << (skip4th ? "Skip4th" : "full row") << " count " << count << " dst +" << dstSkew);
                // Skip4th rows are read one value past the last pixel and need
                // no alignment; full rows are read as aligned 16-byte blocks.
                const size_t rowValues = skip4th ? 3 * static_cast<size_t>(count) + 1 : count;
                // Two different skews for the Skip4th rows put them out of step with each other
                // too, so a pass can't align one row and take the other to be aligned.
                ExactBuffer<B> row0(rowValues, skip4th ? 1 : 0), row1(rowValues, skip4th ? 3 : 0);
                for (size_t i = 0; i < rowValues; ++i)
                {
                    row0[i] = rowValue<T, B>(rng);
                    row1[i] = rowValue<T, B>(rng);
                }
                const uint32_t weight = q14(rng);
                // Skip4th packs three row values per pixel but writes to pixels of four samples.
                // With count 5 the rows hold 3 * 5 + 1 = 16 values and the destination 20 samples,
                // of which 15 are written.
                const size_t written = skip4th ? 4 * static_cast<size_t>(count) : count;
                // The old contents are random instead of a sentinel, and each class starts from
                // the same copy. That makes the untouched samples comparable position by position.
                std::vector<T> before(written + kGuard);
                for (T& v : before)
                    v = sample<T>(rng);
                std::vector<T> want;
                for (int c = 0; c < kClasses; ++c)
                {
                    if (c != 0 && std::find(classes.begin(), classes.end(), c) == classes.end())
                        continue;
                    ExactBuffer<T> dst(before.size(), dstSkew);
                    std::memcpy(dst.data(), before.data(), before.size() * sizeof(T));
                    IntPasses<T>::vertical(skip4th, c)(dst.data(), count, weight, row0.data(), row1.data());
                    for (int g = 0; g < kGuard; ++g)
                        ASSERT_EQ(dst[written + g], before[written + g]) << className(c) << " guard " << g;
                    // The loop condition includes skip4th, so full rows, where each sample is
                    // written, pass over this check.
                    for (int p = 0; skip4th && p < count; ++p)
                        ASSERT_EQ(dst[4 * p + 3], before[4 * p + 3]) << className(c) << " pixel " << p;
                    if (c == 0)
                    {
                        want.assign(dst.data(), dst.data() + written);
                        continue;
                    }
                    for (size_t i = 0; i < written; ++i)
                        ASSERT_EQ(dst[i], want[i]) << className(c) << " sample " << i << " weight " << weight;
                }
            }
}

TEST(ClassLinearPasses, IntegerHorizontalPassesEqualTheBaseline)
{
    const std::vector<int> classes = runnableClasses();
    checkHorizontal<uint8_t>(classes);
    checkHorizontal<uint16_t>(classes);
    checkHorizontal<int16_t>(classes);
}

TEST(ClassLinearPasses, IntegerVerticalPassesEqualTheBaseline)
{
    const std::vector<int> classes = runnableClasses();
    checkVertical<uint8_t>(classes);
    checkVertical<uint16_t>(classes);
    checkVertical<int16_t>(classes);
}

// ---- anchors --------------------------------------------------------------------

// A row of 63 equal pixels (every block size once) through one pass of every
// class; each output must be `expected`.
struct HorzAnchor
{
    const char* name;
    int left, right, w0, w1, expected;
};
// Here the units are the other way round: upper and lower are row-buffer values and expected is a
// finished sample. The weight belongs to the lower row.
struct VertAnchor
{
    const char* name;
    int upper, lower;
    uint32_t weight;
    int expected;
};

// Checks fixed results, which the equality tests can't do: they would still pass if the baseline
// and the classes were wrong in the same way. Only the classes in the list are run here; the
// baseline is tied to these values through the equality tests.
template <typename T>
void checkAnchors(const std::vector<int>& classes, const std::vector<HorzAnchor>& horz,
                  const std::vector<VertAnchor>& vertical)
{
    typedef typename IntPasses<T>::Buffer B;
    constexpr int kCount = 63;
    for (const HorzAnchor& a : horz)
        for (int layout = 0; layout < 3; ++layout)
        {
            const int channels = kLayoutChannels[layout];
            SCOPED_TRACE(testing::Message() << a.name << ", C" << channels);
            // Exactly two pixels, left and right, with all channels of a pixel alike, so one
            // expected value holds for the whole output row in each layout.
            ExactBuffer<T> src(2 * channels);
            for (int k = 0; k < channels; ++k)
            {
                src[k] = static_cast<T>(a.left);
                src[channels + k] = static_cast<T>(a.right);
            }
            ExactBuffer<int32_t> offsets(kCount);
            ExactBuffer<int16_t> weights(2 * kCount);
            // Only the weights are set in this loop. Every offset has to be 0, as the source has
            // no pair other than its first.
            for (int i = 0; i < kCount; ++i)
            {
                weights[2 * i] = static_cast<int16_t>(a.w0);
                weights[2 * i + 1] = static_cast<int16_t>(a.w1);
            }
            for (int c : classes)
            {
                ExactBuffer<B> out(kCount * channels);
                IntPasses<T>::horz(layout, c)(src.data(), kCount, channels, offsets.data(), weights.data(), out.data());
                for (int i = 0; i < kCount * channels; ++i)
                    ASSERT_EQ(out[i], static_cast<B>(a.expected)) << className(c) << " value " << i;
            }
        }
    // Both forms of the vertical pass get constant rows, so again a single expected value fits
    // each written sample, in the blocks as in the tail.
    for (const VertAnchor& a : vertical)
        for (const bool skip4th : {false, true})
        {
            SCOPED_TRACE(testing::Message() << a.name << (skip4th ? ", Skip4th" : ", full row"));
            const size_t rowValues = skip4th ? 3 * kCount + 1 : kCount;
            ExactBuffer<B> row0(rowValues), row1(rowValues);
            for (size_t i = 0; i < rowValues; ++i)
            {
                row0[i] = static_cast<B>(a.upper);
                row1[i] = static_cast<B>(a.lower);
            }
            for (int c : classes)
            {
                ExactBuffer<T> dst(skip4th ? 4 * kCount : kCount);
                IntPasses<T>::vertical(skip4th, c)(dst.data(), kCount, a.weight, row0.data(), row1.data());
                for (int i = 0; i < static_cast<int>(dst.size()); ++i)
                {
                    // Skip4th doesn't write the fourth sample of a pixel, so there is no expected
                    // value for it.
                    if (skip4th && i % 4 == 3)
                        continue;
                    ASSERT_EQ(dst[i], static_cast<T>(a.expected)) << className(c) << " sample " << i;
                }
            }
        }
}

TEST(ClassLinearPasses, RoundingAndRangeAnchors)
{
    const std::vector<int> classes = runnableClasses();
    // Worked through for U8: 0 and 255 at equal weights give 127.5, stored as 127.5 * 64 = 8160
    // without loss. Going down, 16320 / 64 is 255 at any weight, because the two shares always add
    // up to 16384.
    checkAnchors<uint8_t>(classes,
                          {{"0 and 255 halfway", 0, 255, 8192, 8192, 8160},
                           {"255 and 255", 255, 255, 5000, 11384, 16320},
                           {"left weight whole", 200, 7, 16384, 0, 64 * 200},
                           {"right weight whole", 200, 7, 0, 16384, 64 * 7}},
                          {{"32 over 0 rounds up", 32, 0, 0, 1},
                           {"31 over 0 rounds down", 31, 0, 0, 0},
                           {"16320 at every weight", 16320, 16320, 12345, 255},
                           {"lower row alone", 0, 16320, 16384, 255}});
    // For U16 the horizontal pass already rounds to a whole sample, a half going up: 0 and 1
    // halfway is 0.5 and becomes 1. In the vertical pass 65535 / 16384 is just under 4 and becomes
    // 4; with weight 16383 the result is 65535 less that amount, so 65531. Samples of 32768 and
    // more must be taken as unsigned.
    checkAnchors<uint16_t>(classes,
                           {{"0 and 1 halfway rounds up", 0, 1, 8192, 8192, 1},
                            {"unsigned samples", 40000, 50000, 8192, 8192, 45000},
                            {"65535 does not wrap", 65535, 65535, 1, 16383, 65535},
                            {"right weight whole", 3, 60000, 0, 16384, 60000}},
                           {{"65535 at every weight", 65535, 65535, 9999, 65535},
                            {"0 to 65535, weight 1", 0, 65535, 1, 4},
                            {"0 to 65535, weight 0x3FFF", 0, 65535, 0x3FFF, 65531},
                            {"upper row alone", 41234, 7, 0, 41234}});
    // For S16 a half goes towards positive infinity, not away from zero: -0.5 becomes 0, -1.5
    // becomes -1 and -3.5 becomes -3. That is what adding 8192 and shifting right by 14 gives:
    // (-24576 + 8192) >> 14 is -1.
    checkAnchors<int16_t>(classes,
                          {{"0 and -1 halfway", 0, -1, 8192, 8192, 0},
                           {"-1 and -2 halfway", -1, -2, 8192, 8192, -1},
                           {"-32768 both", -32768, -32768, 16383, 1, -32768},
                           {"32767 both", 32767, 32767, 8192, 8192, 32767},
                           {"-32768 and 32767", -32768, 32767, 8192, 8192, 0}},
                          {{"-32768 and 32767 halfway", -32768, 32767, 0x2000, 0},
                           {"0 and -1 halfway", 0, -1, 0x2000, 0},
                           {"-3 and -4 halfway", -3, -4, 0x2000, -3},
                           {"-32768 at every weight", -32768, -32768, 777, -32768},
                           {"lower row alone", 5, -32768, 0x4000, -32768}});
}

// ---- float passes -----------------------------------------------------------------

float floatSample(std::mt19937& rng)
{
    // Infinities turn into NaN when multiplied by a weight of 0 or subtracted from each other, so
    // the order of operations in a pass shows in its results. The two denormals would come out as
    // zero if a pass flushed them, and -0.0f shows up lost signs. The modulus 9 below must match
    // the length of this list.
    static const float specials[] = {0.0f,
                                     -0.0f,
                                     std::numeric_limits<float>::denorm_min(),
                                     -3.0e-39f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::max(),
                                     1.0f};
    const uint32_t r = rng();
    if (r % 5 == 0)
        return specials[(r >> 8) % 9];
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
}

// A quarter of the draws are exactly 0 or 1, the ends at which one sample has no share and which a
// uniform draw would hardly ever hit.
float floatWeight(std::mt19937& rng)
{
    const uint32_t r = rng();
    if (r % 4 == 0)
        return (r >> 8) % 2 ? 1.0f : 0.0f;
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

// The same bits, or NaN where the baseline gives NaN.
::testing::AssertionResult sameFloat(float got, float want)
{
    // NaN is compared by kind only, since its sign and payload can depend on the order of
    // operands. Everything else is compared by bits, which also tells 0.0f from -0.0f, where ==
    // would not.
    if (std::isnan(want) ? std::isnan(got) : sameBits(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " where the baseline gives " << want;
}

// Unlike the integer passes, these take one weight per output pixel, not a pair.
typedef void (*HorzF32)(const float* src, int count, int stride, const int32_t* offsets, const float* weights,
                        float* out);
template <auto F> void f32NoStride(const float* s, int n, int, const int32_t* o, const float* w, float* out)
{
    F(s, n, o, w, out);
}
template <auto F> void f32WithStride(const float* s, int n, int stride, const int32_t* o, const float* w, float* out)
{
    F(s, n, stride, o, w, out);
}
// Layout 0 one channel (each class its own), 1 three channels and 2 four
// channels (the baseline's in class 1, one shared pass in classes 2 and 3).
HorzF32 horzF32(int layout, int c)
{
    // Shared passes are repeated in the table so that the class number can index every layout. For
    // class 1 the three- and four-channel cases therefore compare the baseline with itself.
    static const HorzF32 p[3][4] = {{f32NoStride<gLinearHorzF32C1>, f32NoStride<gLinearHorzF32C1_SSE3>,
                                     f32NoStride<gLinearHorzF32C1_SSSE3>, f32NoStride<gLinearHorzF32C1_SSE41>},
                                    {f32WithStride<gLinearHorzF32C3>, f32WithStride<gLinearHorzF32C3>,
                                     f32WithStride<gLinearHorzF32C3_SSSE3>, f32WithStride<gLinearHorzF32C3_SSSE3>},
                                    {f32NoStride<gLinearHorzF32C4>, f32NoStride<gLinearHorzF32C4>,
                                     f32NoStride<gLinearHorzF32C4_SSSE3>, f32NoStride<gLinearHorzF32C4_SSSE3>}};
    return p[layout][c];
}

typedef void (*VertF32)(float* dst, int count, float weight, const float* row0, const float* row1);
// The class full-row passes take the weight by address.
template <auto F> void f32ByAddress(float* dst, int count, float weight, const float* row0, const float* row1)
{
    // The address is that of this wrapper's own parameter, so it is valid only until the call
    // returns.
    F(dst, count, &weight, row0, row1);
}
// The baseline passes and the Skip4th passes already have the type VertF32 and stand in the table
// directly; only the class full-row passes need the wrapper.
VertF32 vertF32(bool skip4th, int c)
{
    static const VertF32 p[2][4] = {
        {gLinearVertF32, f32ByAddress<gLinearVertF32_SSE3>, f32ByAddress<gLinearVertF32_SSSE3>,
         f32ByAddress<gLinearVertF32_SSE41>},
        {gLinearVertF32Skip4th, gLinearVertF32Skip4th_SSE3, gLinearVertF32Skip4th_SSSE3, gLinearVertF32Skip4th_SSE41}};
    return p[skip4th][c];
}

TEST(ClassLinearPasses, FloatPassesEqualTheBaselineIncludingInfinitiesAndDenormals)
{
    const std::vector<int> classes = runnableClasses();
    std::mt19937 rng(5);
    constexpr int kGuard = 4;
    // An ordinary number that float holds exactly, so the guard can be compared with ==, which a
    // NaN would fail.
    const float kSentinel = -1234.5f;
    for (int count : counts())
    {
        SCOPED_TRACE(testing::Message() << "count " << count);
        for (int layout = 0; layout < 3; ++layout)
        {
            const int channels = kLayoutChannels[layout];
            for (int stride : layout == 1 ? std::vector<int>{3, 4} : std::vector<int>{channels})
            {
                SCOPED_TRACE(testing::Message() << "C" << channels << " stride " << stride);
                const int pixels = count + 2;
                ExactBuffer<float> src(static_cast<size_t>(pixels) * stride);
                for (size_t i = 0; i < src.size(); ++i)
                    src[i] = floatSample(rng);
                ExactBuffer<int32_t> offsets(count);
                ExactBuffer<float> weights(count);
                for (int i = 0; i < count; ++i)
                {
                    offsets[i] = static_cast<int32_t>(rng() % (pixels - 1)) * stride;
                    weights[i] = floatWeight(rng);
                }
                const size_t values = static_cast<size_t>(count) * channels;
                ExactBuffer<float> want(values + kGuard);
                // The baseline runs once, ahead of the class loop, and its row serves as the
                // reference for each class.
                horzF32(layout, 0)(src.data(), count, stride, offsets.data(), weights.data(), want.data());
                for (int c : classes)
                {
                    ExactBuffer<float> out(values + kGuard);
                    for (size_t i = 0; i < out.size(); ++i)
                        out[i] = kSentinel;
                    horzF32(layout, c)(src.data(), count, stride, offsets.data(), weights.data(), out.data());
                    for (size_t i = 0; i < values; ++i)
                        ASSERT_TRUE(sameFloat(out[i], want[i])) << className(c) << " value " << i;
                    for (int g = 0; g < kGuard; ++g)
                        ASSERT_EQ(out[values + g], kSentinel) << className(c) << " guard " << g;
                }
            }
        }
        for (const bool skip4th : {false, true})
            for (int dstSkew : {0, 1, 2, 3})
            {
                SCOPED_TRACE(testing::Message() << (skip4th ? "Skip4th" : "full row") << " dst +" << dstSkew);
                // No extra value here, unlike the integer Skip4th rows: the float passes get
                // exactly three values per pixel and must not read beyond the last one.
                const size_t rowValues = skip4th ? 3 * static_cast<size_t>(count) : count;
                ExactBuffer<float> row0(rowValues), row1(rowValues);
                for (size_t i = 0; i < rowValues; ++i)
                {
                    row0[i] = floatSample(rng);
                    row1[i] = floatSample(rng);
                }
                const float weight = floatWeight(rng);
                const size_t written = skip4th ? 4 * static_cast<size_t>(count) : count;
                std::vector<float> before(written + kGuard);
                for (float& v : before)
                    v = floatSample(rng);
                // The reference starts from the same old contents and skew as the class
                // destinations, so that the two runs differ in the pass alone.
                ExactBuffer<float> want(before.size(), dstSkew);
                std::memcpy(want.data(), before.data(), before.size() * sizeof(float));
                vertF32(skip4th, 0)(want.data(), count, weight, row0.data(), row1.data());
                for (int c : classes)
                {
                    ExactBuffer<float> dst(before.size(), dstSkew);
                    std::memcpy(dst.data(), before.data(), before.size() * sizeof(float));
                    vertF32(skip4th, c)(dst.data(), count, weight, row0.data(), row1.data());
                    for (size_t i = 0; i < before.size(); ++i)
                    {
                        // The fourth samples and the guard keep their bits, NaN or not.
                        if (i >= written || (skip4th && i % 4 == 3))
                            ASSERT_TRUE(sameBits(dst[i], before[i])) << className(c) << " untouched " << i;
                        else
                            ASSERT_TRUE(sameFloat(dst[i], want[i])) << className(c) << " sample " << i;
                    }
                }
            }
    }
}

} // namespace
