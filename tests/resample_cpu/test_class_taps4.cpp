// The processor classes' 4-tap row passes against plain scalar oracles of
// their summation orders and conversions, with their pinned values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "aligned_floats.h"
#include "class_test_support.h"
#include "resample/cpu/taps_names.h"

using namespace class_test;

namespace
{

// Runs the 4-tap row passes of each runnable class on seeded rows and compares the results bit for
// bit with scalar code that adds in the same order. The horizontal check gathers four source
// pixels per output pixel into floats; the vertical check combines four float rows and stores them
// as samples, with classStore modelling the conversion. Both get their functions from passesOf,
// which takes class numbers 1 to 3. Two more tests use fixed inputs with known answers, so the
// order of addition and the rounding do not rest on the scalar models alone.
template <typename T> using Horz = void(const T*, int, const int32_t*, const float*, float*);
// The extra integer is the distance between pixels in samples, 3 or 4, since three channels may be
// packed or leave a fourth sample unused.
template <typename T> using HorzC3 = void(const T*, int, int, const int32_t*, const float*, float*);
template <typename T> using Vert = void(T*, int, const float*, const float*, const float*, const float*, const float*);

// A class's passes by class number (1 to 3); class 3's float passes are
// class 2's.
template <typename T> struct Passes
{
    Horz<T>* c4;
    HorzC3<T>* c3;
    Horz<T>* c1;
    Vert<T>* vert;
    // Here the count is in pixels: each takes three floats from every row and spans four
    // destination samples, the fourth left alone. For vert the count is in single samples.
    Vert<T>* skip;
};
// Tag U8 with suffix _SSE3 gives gTaps4HorzU8C4_SSE3 and so on. The order must follow the fields
// of Passes: c4 and c1 share a type, as do vert and skip, so a swap would compile and call the
// wrong pass.
#define MZ_TEST_TAPS4_PASSES(Tag, suffix)                                                                              \
    {                                                                                                                  \
        gTaps4Horz##Tag##C4##suffix, gTaps4Horz##Tag##C3##suffix, gTaps4Horz##Tag##C1##suffix,                         \
            gTaps4Vert##Tag##suffix, gTaps4Vert##Tag##Skip4th##suffix                                                  \
    }
// The class number is used less one as the index, so class 1 reads entry 0 and the baseline's 0
// must not be passed.
#define MZ_TEST_TAPS4_CLASSES(Tag, T, suffix3)                                                                         \
    template <> Passes<T> passesOf<T>(int c)                                                                           \
    {                                                                                                                  \
        static const Passes<T> p[] = {MZ_TEST_TAPS4_PASSES(Tag, _SSE3), MZ_TEST_TAPS4_PASSES(Tag, _SSSE3),             \
                                      MZ_TEST_TAPS4_PASSES(Tag, suffix3)};                                             \
        return p[c - 1];                                                                                               \
    }
// The specializations below need this declaration first. It has no body, so a sample type without
// a specialization fails at link time.
template <typename T> Passes<T> passesOf(int c);
MZ_TEST_TAPS4_CLASSES(U8, uint8_t, _SSE41)
MZ_TEST_TAPS4_CLASSES(U16, uint16_t, _SSE41)
MZ_TEST_TAPS4_CLASSES(S16, int16_t, _SSE41)
MZ_TEST_TAPS4_CLASSES(F32, float, _SSSE3)
#undef MZ_TEST_TAPS4_CLASSES
#undef MZ_TEST_TAPS4_PASSES

template <typename T> std::vector<T> randomSamples(size_t n, std::mt19937& rng)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
    {
        // Integer samples include the extremes at fixed places: index 3 gets the maximum, index 10
        // the minimum, index 17 the maximum again. The others keep the low bits of a random
        // number.
        if constexpr (std::is_same<T, float>::value)
            v[i] = std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
        else if (i % 7 == 3)
            v[i] = i % 2 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        else
            v[i] = static_cast<T>(rng());
    }
    return v;
}

// Records of random weights, some of them exactly 0 or 1.
AlignedFloats randomRecords(size_t n, std::mt19937& rng)
{
    // Each record is four weights. The four spare floats keep the buffer from being empty when n
    // is 0.
    AlignedFloats w(4 * n + 4);
    for (size_t i = 0; i < 4 * n; ++i)
        w[i] = i % 9 == 0 ? float(i % 2) : std::uniform_real_distribution<float>(-1.0f, 1.5f)(rng);
    return w;
}

// ---- horizontal passes --------------------------------------------------------------

template <typename T> void checkHorizontal(int processorClass)
{
    std::mt19937 rng(7);
    const Passes<T> passes = passesOf<T>(processorClass);
    const int pixels = 24;
    // Counts of -1 and 0 must write nothing. The rest mix whole groups of four with tails of every
    // length: 13 is three groups and one pixel over.
    for (int count : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16})
    {
        SCOPED_TRACE("count " + std::to_string(count));
        const int n = count > 0 ? count : 0;
        const AlignedFloats w = randomRecords(n, rng);
        // Layouts: one channel, four channels, three at strides 3 and 4; the
        // last pixel's last tap is the row's last pixel, in an exact-size row.
        for (int layout = 0; layout < 4; ++layout)
        {
            const int stride = layout == 0 ? 1 : layout == 2 ? 3 : 4;
            const int channels = layout == 0 ? 1 : layout == 1 ? 4 : 3;
            const std::vector<T> row = randomSamples<T>(static_cast<size_t>(pixels) * stride, rng);
            // Offsets count samples, not pixels, and name the second of the four taps. With 24
            // pixels they fall on pixels 1 to 21, so the taps stay within pixels 0 to 23.
            std::vector<int32_t> offsets(n);
            for (int i = 0; i < n; ++i)
                offsets[i] = stride * (i + 1 == n ? pixels - 3 : 1 + static_cast<int>(rng() % (pixels - 3)));
            // The four extra floats are guards that must still hold -7 afterwards. With three
            // channels the output is packed, three floats per pixel even at stride 4.
            AlignedFloats out(channels * n + 4, -7.0f);
            if (layout == 0)
                passes.c1(row.data(), count, offsets.data(), w.data(), out.data());
            else if (layout == 1)
                passes.c4(row.data(), count, offsets.data(), w.data(), out.data());
            else
                passes.c3(row.data(), count, stride, offsets.data(), w.data(), out.data());
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < channels; ++k)
                {
                    const T* p = row.data() + offsets[i] + k;
                    const float* r = w.data() + 4 * i;
                    const float A = float(p[-stride]) * r[0], B = float(p[0]) * r[1], C = float(p[stride]) * r[2],
                                D = float(p[2 * stride]) * r[3];
                    // Float addition is not associative, so each path needs its own order. One
                    // channel uses one order for whole groups of four and another for the tail:
                    // with 13 pixels, 0 to 11 take the first and pixel 12 the second.
                    const float expected = layout != 0    ? (A + D) + (B + C)
                                           : i < (n & ~3) ? (A + B) + (C + D)
                                                          : (A + C) + (B + D);
                    EXPECT_TRUE(sameBits(out[channels * i + k], expected))
                        << "layout " << layout << " pixel " << i << " channel " << k;
                }
            for (int k = channels * n; k < channels * n + 4; ++k)
                EXPECT_EQ(out[k], -7.0f) << "layout " << layout << " wrote past its row";
        }
    }
}

TEST(ClassTaps4Passes, HorizontalPassesSumInTheirOrders)
{
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        checkHorizontal<uint8_t>(c);
        checkHorizontal<uint16_t>(c);
        checkHorizontal<int16_t>(c);
        checkHorizontal<float>(c);
    }
}

// Weights 1, 2^-24, 1, -1 on 1, 1, 2^24, 2^24: the groups' order gives 1,
// the tail's 0.
TEST(ClassTaps4Passes, OneChannelGroupsAndTailGiveTheirPinnedValues)
{
    for (int c : runnableClasses())
    {
        // The products are 1, 2^-24, 2^24 and -2^24. In a group, 1 + 2^-24 rounds to 1 and the
        // large pair cancels, giving 1. In the tail, 1 + 2^24 rounds to 2^24 and 2^-24 - 2^24 to
        // -2^24, giving 0.
        const float row[5] = {1.0f, 1.0f, 0x1p24f, 0x1p24f, 0.0f};
        const int32_t offsets[5] = {1, 1, 1, 1, 1};
        AlignedFloats w(20), out(8);
        for (int i = 0; i < 5; ++i)
        {
            w[4 * i] = 1.0f;
            w[4 * i + 1] = 0x1p-24f;
            w[4 * i + 2] = 1.0f;
            w[4 * i + 3] = -1.0f;
        }
        passesOf<float>(c).c1(row, 5, offsets, w.data(), out.data());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], 1.0f) << className(c) << " pixel " << i;
        EXPECT_EQ(out[4], 0.0f) << className(c);
    }
}

// ---- vertical passes ----------------------------------------------------------------

// A sum stored as the class stores it: classes 1 and 2 add the float nearest
// 0.5000001 and truncate, class 3 truncates; both then saturate.
template <typename T> T classStore(float sum, int processorClass)
{
    if constexpr (std::is_same<T, float>::value)
        return sum;
    else
    {
        // The constant is 0.5 + 2^-23, and the sum is rounded to float before truncation. So 2.7
        // becomes 3 in classes 1 and 2 but 2 in class 3, and -2.3 becomes -1 against -2.
        const float x = processorClass == 3 ? sum : sum + 0x1.000004p-1f;
        // Sums outside the 32-bit range, and NaN, which fails both comparisons, become INT32_MIN
        // as in the SSE truncating conversion. A sum of 3e9 therefore stores as 0 in an unsigned
        // type, not as its maximum.
        const int64_t q = (x >= -2147483648.0f && x < 2147483648.0f) ? static_cast<int64_t>(x) : INT32_MIN;
        const auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
        if (std::is_same<T, uint8_t>::value)
            return static_cast<T>(clamp(q, 0, 255));
        if (std::is_same<T, int16_t>::value)
            return static_cast<T>(clamp(q, -32768, 32767));
        if (processorClass == 3)
            return static_cast<T>(clamp(q, 0, 65535));
        // Shifts the value into the signed 16-bit range, saturates there and shifts back: 70000
        // becomes 37232, then 32767, then 65535. The 64-bit q keeps the subtraction from
        // overflowing even at INT32_MIN.
        return static_cast<T>(clamp(q - 32768, -32768, 32767) + 32768);
    }
}

template <typename T> AlignedFloats verticalRow(size_t n, std::mt19937& rng)
{
    // The ranges reach past both ends of each integer type, so that saturation is exercised as
    // well as rounding.
    const float lo = std::is_same<T, int16_t>::value ? -33000.0f : -5.0f;
    const float hi = std::is_same<T, uint8_t>::value ? 260.0f : 66000.0f;
    AlignedFloats row(n + 4);
    for (size_t i = 0; i < n; ++i)
        row[i] = i % 5 == 2 ? std::floor(std::uniform_real_distribution<float>(lo, hi)(rng)) + 0.5f
                            : std::uniform_real_distribution<float>(lo, hi)(rng);
    return row;
}

template <typename T> void checkVertical(int processorClass, bool skip4th)
{
    std::mt19937 rng(11);
    const Passes<T> passes = passesOf<T>(processorClass);
    // The skew moves the destination by 0, 1 or 3 samples, so a pass cannot rely on an aligned
    // destination. The float rows themselves stay at the start of their buffers.
    for (int count : {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 64})
        for (int skew : {0, 1, 3})
        {
            SCOPED_TRACE("count " + std::to_string(count) + " skew " + std::to_string(skew));
            const int n = count > 0 ? count : 0;
            // With skip4th a count of 5 reads 15 floats from each row and spans 20 destination
            // samples.
            const int elements = skip4th ? 3 * n : n, samples = skip4th ? 4 * n : n;
            const AlignedFloats r0 = verticalRow<T>(elements, rng), r1 = verticalRow<T>(elements, rng),
                                r2 = verticalRow<T>(elements, rng), r3 = verticalRow<T>(elements, rng);
            const float w[4] = {0.3f, -0.2f, 0.7f, 0.25f};
            std::vector<T> got(samples + skew + 4, T(77));
            T* dst = got.data() + skew;
            (skip4th ? passes.skip : passes.vert)(dst, count, w, r0.data(), r1.data(), r2.data(), r3.data());
            for (int k = 0; k < elements; ++k)
            {
                const float sum = (r0[k] * w[0] + r1[k] * w[1]) + (r2[k] * w[2] + r3[k] * w[3]);
                // Maps a packed element to its place among four-sample pixels: element 7 is
                // channel 1 of pixel 2 and lands at sample 9, while samples 3, 7 and 11 are passed
                // over.
                const int at = skip4th ? 4 * (k / 3) + k % 3 : k;
                const T expected = classStore<T>(sum, processorClass);
                // The unary plus prints 8-bit samples as numbers instead of characters.
                EXPECT_TRUE(sameBits(dst[at], expected)) << "element " << k << ": " << +dst[at] << " vs " << +expected;
            }
            // The loop above looks only at written elements. The samples before the skewed start,
            // the skipped fourth ones and the four at the end are left to this call.
            expectOnlyWrittenChanged(got, skew, samples, skip4th, T(77));
        }
}

TEST(ClassTaps4Passes, VerticalPassesSumPairwiseAndStoreTheClasssWay)
{
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        for (bool skip4th : {false, true})
        {
            SCOPED_TRACE(skip4th ? "Skip4th" : "plain");
            checkVertical<uint8_t>(c, skip4th);
            checkVertical<uint16_t>(c, skip4th);
            checkVertical<int16_t>(c, skip4th);
            checkVertical<float>(c, skip4th);
        }
    }
}

// Row 1 alone (weights 0, 1, 0, 0) through the loop (four samples) and the
// tail (the fifth): the classes' pinned stores.
TEST(ClassTaps4Passes, VerticalStoresAtTheirThresholds)
{
    struct Case
    {
        float v;
        // Indexed by class number directly, so entry 0 is a filler.
        int u8[4], u16[4], s16[4]; // by class, 1 to 3
    };
    // The first value is 2.5 - 2^-22. Adding 0.5 + 2^-23 gives 3 - 2^-23, halfway between two
    // floats, which rounds to 3; adding a plain 0.5 would leave it below 3 and store 2.
    const Case cases[] = {
        {0x1.3ffffep1f, {0, 3, 3, 2}, {0, 3, 3, 2}, {0, 3, 3, 2}}, // 2.4999998
        {2.7f, {0, 3, 3, 2}, {0, 3, 3, 2}, {0, 3, 3, 2}},
        {-2.3f, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, -1, -1, -2}},
        {-3.0f, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, -2, -2, -3}},
        {-0.4f, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {254.6f, {0, 255, 255, 254}, {0, 255, 255, 254}, {0, 255, 255, 254}},
        {300.0f, {0, 255, 255, 255}, {0, 300, 300, 300}, {0, 300, 300, 300}},
        {70000.0f, {0, 255, 255, 255}, {0, 65535, 65535, 65535}, {0, 32767, 32767, 32767}},
        {-40000.0f, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, -32768, -32768, -32768}},
    };
    // The other three rows are zero as well as their weights, so the sum is exactly the tested
    // value and only the store can change it.
    const float w[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    for (int c : runnableClasses())
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::string(className(c)) + " v " + std::to_string(k.v));
            const AlignedFloats zero(8), row(8, k.v);
            uint8_t u8[5];
            uint16_t u16[5];
            int16_t s16[5];
            float f32[5];
            passesOf<uint8_t>(c).vert(u8, 5, w, zero.data(), row.data(), zero.data(), zero.data());
            passesOf<uint16_t>(c).vert(u16, 5, w, zero.data(), row.data(), zero.data(), zero.data());
            passesOf<int16_t>(c).vert(s16, 5, w, zero.data(), row.data(), zero.data(), zero.data());
            passesOf<float>(c).vert(f32, 5, w, zero.data(), row.data(), zero.data(), zero.data());
            for (int i = 0; i < 5; ++i)
            {
                EXPECT_EQ(u8[i], k.u8[c]) << i;
                EXPECT_EQ(u16[i], k.u16[c]) << i;
                EXPECT_EQ(s16[i], k.s16[c]) << i;
                EXPECT_EQ(f32[i], k.v) << i;
            }
        }
}

} // namespace
