// The processor classes' 6-tap inner and vertical passes, called directly:
// stored values against the rounding rules, the summation groupings against
// plain references, and exact agreement with the baseline where every
// partial sum is exact.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "aligned_floats.h"
#include "class_test_support.h"
#include "resample/cpu/lanczos_names.h"

using namespace class_test;

namespace
{

// Calls the passes through plain function pointers, with no driver in between. Passes and
// VerticalPasses turn a sample type and a class number into the matching function, and also hold
// the baseline function of the same name. The vertical tests hand six rows of floats and six
// weights to a pass and compare the stored samples with classStore; the horizontal ones hand it a
// source row, entries and weight records and compare with ruleValue under the grouping the
// position calls for. Outputs are prefilled with a marker so that a write past the count shows.
// The random checks draw from one generator passed by reference, so the order of calls decides the
// data.
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- the passes of each sample type, per class and the baseline ------------

template <typename T> using InnerC4 = void(const T*, const int32_t*, const float*, float*, uint32_t);
// The extra int is the distance between pixels in samples, so one three-channel pass serves both
// packed pixels (3) and pixels with an unfiltered fourth sample (4).
template <typename T> using InnerC3 = void(const T*, int, const int32_t*, const float*, float*, uint32_t);
// Arguments are the destination, the count, six weights and then the six rows, where row k is
// multiplied by weight k.
template <typename T>
using Vertical = void(T*, uint32_t, const float*, const float*, const float*, const float*, const float*, const float*,
                      const float*);
// Same arguments as Vertical except for a signed count. That makes it a different pointer type, so
// class and baseline passes can't share one table.
template <typename T>
using BaselineVertical = void(T*, int, const float*, const float*, const float*, const float*, const float*,
                              const float*, const float*);
template <typename T> using BaselineInnerC4 = void(const T*, const int32_t*, const float*, float*, int);
template <typename T> using BaselineInnerC3 = void(const T*, int, const int32_t*, const float*, float*, int);

// Only declared here: a sample type for which the list below makes no specialisation fails to
// compile instead of testing nothing.
template <typename T> struct Passes;
// Token pasting adds the class suffix to the baseline's name. Class numbers start at 1 here, hence
// p[c - 1]: class 2 picks the _SSSE3 function. Class 0 would read in front of the array, so the
// baseline is reached through the base members instead.
#define MZ_TEST_PASSES(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                                          \
    template <> struct Passes<T>                                                                                       \
    {                                                                                                                  \
        static InnerC4<T>* c4(int c)                                                                                   \
        {                                                                                                              \
            static InnerC4<T>* const p[] = {t6c4##_SSE3, t6c4##_SSSE3, t6c4##_SSE41};                                  \
            return p[c - 1];                                                                                           \
        }                                                                                                              \
        static InnerC3<T>* c3(int c)                                                                                   \
        {                                                                                                              \
            static InnerC3<T>* const p[] = {t6c3##_SSE3, t6c3##_SSSE3, t6c3##_SSE41};                                  \
            return p[c - 1];                                                                                           \
        }                                                                                                              \
        static InnerC4<T>* c1(int c)                                                                                   \
        {                                                                                                              \
            static InnerC4<T>* const p[] = {t6c1##_SSE3, t6c1##_SSSE3, t6c1##_SSE41};                                  \
            return p[c - 1];                                                                                           \
        }                                                                                                              \
        static constexpr BaselineInnerC4<T>* baseC4 = t6c4;                                                            \
        static constexpr BaselineInnerC3<T>* baseC3 = t6c3;                                                            \
        static constexpr BaselineInnerC4<T>* baseC1 = t6c1;                                                            \
    };
// Expands to one specialisation for each sample type in the list, so the class and baseline names
// come from the same entry and can't drift apart.
MZ_TAPS_HORZ_PASSES(MZ_TEST_PASSES)
#undef MZ_TEST_PASSES

template <typename T> struct VerticalPasses;
// Built like Passes. The two members count differently: plain takes a number of samples, while
// skip4th takes a number of pixels, reads three floats for each from the rows and steps four
// samples in the destination.
#define MZ_TEST_VERTICAL(v4, v4skip, v6, v6skip, T)                                                                    \
    template <> struct VerticalPasses<T>                                                                               \
    {                                                                                                                  \
        static Vertical<T>* plain(int c)                                                                               \
        {                                                                                                              \
            static Vertical<T>* const p[] = {v6##_SSE3, v6##_SSSE3, v6##_SSE41};                                       \
            return p[c - 1];                                                                                           \
        }                                                                                                              \
        static Vertical<T>* skip4th(int c)                                                                             \
        {                                                                                                              \
            static Vertical<T>* const p[] = {v6skip##_SSE3, v6skip##_SSSE3, v6skip##_SSE41};                           \
            return p[c - 1];                                                                                           \
        }                                                                                                              \
        static constexpr BaselineVertical<T>* basePlain = v6;                                                          \
        static constexpr BaselineVertical<T>* baseSkip4th = v6skip;                                                    \
    };
MZ_TAPS_VERT_PASSES(MZ_TEST_VERTICAL)
#undef MZ_TEST_VERTICAL

// ---- vertical passes: stored values ------------------------------------------

// A sum, what the classes store for it and what the baseline stores.
struct StoreCase
{
    const char* name;
    float sum;
    // Double holds every 8-bit, 16-bit and float value exactly, so one table layout serves the
    // four sample types and the comparison loses nothing.
    double classValue, baselineValue;
};

// Seven positions (one block of four and three alone) all summing to `sum`:
// row 0 holds it with weight 1, the other rows 0 with weight 0.
template <typename T> void expectStores(const StoreCase& k, const std::vector<int>& classes)
{
    SCOPED_TRACE(k.name);
    AlignedFloats rows[6] = {AlignedFloats(8), AlignedFloats(8), AlignedFloats(8),
                             AlignedFloats(8), AlignedFloats(8), AlignedFloats(8)};
    // The eighth float holds the sum too. A pass that ran one position too far would store a
    // converted sum there, and the sentinel check would see it.
    for (int i = 0; i < 8; ++i)
        rows[0][i] = k.sum;
    // The infinite and NaN sums depend on this arrangement: the other rows give 0 x 0 = 0, which
    // leaves the sum as it is, whereas a zero weight on an infinity would make a NaN.
    const float weights[6] = {1, 0, 0, 0, 0, 0};
    // The pass is an auto parameter because the class and baseline pointers differ in the type of
    // their count; the literal 7 converts to either.
    const auto check = [&](const char* who, double expected, auto pass) {
        SCOPED_TRACE(who);
        T dst[8];
        std::memset(dst, 0x5A, sizeof dst);
        T sentinel;
        // A T made of the same bytes as the fill, compared as bytes, so the check works for floats
        // as well as integers.
        std::memset(&sentinel, 0x5A, sizeof sentinel);
        pass(dst, 7, weights, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data(),
             rows[5].data());
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(static_cast<double>(dst[i]), expected) << "position " << i;
        EXPECT_EQ(std::memcmp(&dst[7], &sentinel, sizeof(T)), 0);
    };
    check("baseline", k.baselineValue, VerticalPasses<T>::basePlain);
    for (int c : classes)
        check(className(c), k.classValue, VerticalPasses<T>::plain(c));
}

// Sums sit on both sides of each rounding and saturation edge. The classes add 0.5 + 2^-23 in
// single precision and truncate, so a sum just below a half can still go up: 1.5 - 2^-23 becomes
// exactly 2. The baseline column holds 1 for that sum, which is why a case carries two expected
// values.
TEST(ClassTaps6Vertical, StoresRoundTruncateAndSaturateAsTheRulesSay)
{
    const std::vector<int> classes = runnableClasses();
    // This is 2147483520, the largest float that still converts to a signed 32-bit integer. The
    // 2^31 case after it is the first that doesn't.
    const float below2p31 = std::nextafter(2147483648.0f, 0.0f);
    // Near 0.5 floats are 2^-25 apart. Five steps below, the biased sum is 1 - 2^-25, halfway
    // between two floats, and ties to the even one, 1. Six steps below, it is 1 - 2^-24, which is
    // a float itself and truncates to 0.
    const StoreCase u8[] = {
        {"0.4", 0.4f, 0, 0},
        {"fifth float below 0.5", 0.5f - 5 * 0x1p-25f, 1, 0},
        {"sixth float below 0.5", 0.5f - 6 * 0x1p-25f, 0, 0},
        {"largest below 1.5", 1.5f - 0x1p-23f, 2, 1},
        {"largest below 2.5", 2.5f - 0x1p-22f, 3, 2},
        {"largest below 3.5", 3.5f - 0x1p-22f, 4, 3},
        {"254.49", 254.49f, 254, 254},
        {"254.5", 254.5f, 255, 255},
        {"300", 300.0f, 255, 255},
        {"-0.7", -0.7f, 0, 0},
        {"largest below 2^31", below2p31, 255, 255},
        // Too bright for 32 bits still saturates (the baseline's decision).
        {"2^31", 2147483648.0f, 255, 255},
        {"infinity", kInf, 255, 255},
        {"-infinity", -kInf, 0, 0},
        {"not a number", kNaNf, 0, 0},
    };
    for (const StoreCase& k : u8)
        expectStores<uint8_t>(k, classes);
    // 32767.6 must come out as 32768, just past the signed 16-bit maximum, so a pass that narrows
    // through signed saturation without an offset would fail here.
    const StoreCase u16[] = {
        {"65534.49", 65534.49f, 65534, 65534}, {"65534.5", 65534.5f, 65535, 65535},
        {"70000", 70000.0f, 65535, 65535},     {"-3", -3.0f, 0, 0},
        {"not a number", kNaNf, 0, 0},         {"infinity", kInf, 65535, 65535},
        {"32767.6", 32767.6f, 32768, 32768},
    };
    for (const StoreCase& k : u16)
        expectStores<uint16_t>(k, classes);
    // Truncation goes toward zero after the bias, so negative sums move up: -2.7 becomes about
    // -2.2 and then -2. For -3.5 the biased sum -3 + 2^-23 isn't a float and ties back to -3. For
    // -2.5, -2 + 2^-23 is a float and truncates to -1. NaN stores the type's minimum, here -32768
    // and not 0.
    const StoreCase s16[] = {
        {"-2.7", -2.7f, -2, -2},
        {"-3.2", -3.2f, -2, -2},
        {"-3.7", -3.7f, -3, -3},
        {"-3.5", -3.5f, -3, -2},
        {"-2.5", -2.5f, -1, -1},
        {"-1.5", -1.5f, 0, 0},
        {"-32768.5", -32768.5f, -32768, -32767},
        {"-40000", -40000.0f, -32768, -32768},
        {"40000", 40000.0f, 32767, 32767},
        {"not a number", kNaNf, -32768, -32768},
        {"-infinity", -kInf, -32768, -32768},
    };
    for (const StoreCase& k : s16)
        expectStores<int16_t>(k, classes);
    // Float output is the sum itself, with no bias, rounding or clamping, so a large negative
    // value passes through.
    const StoreCase f32[] = {{"0.1", 0.1f, 0.1f, 0.1f}, {"-1e30", -1e30f, -1e30f, -1e30f}};
    for (const StoreCase& k : f32)
        expectStores<float>(k, classes);
}

// Each product is -0 x 1 = -0. Adding only negative zeros keeps the sign, as the baseline does,
// while a sum that starts at +0 gives +0 from the first addition on. The result therefore shows
// which start value a pass uses.
TEST(ClassTaps6Vertical, NegativeZeroProductsStorePositiveZeroInFloat)
{
    AlignedFloats rows[6] = {AlignedFloats(8), AlignedFloats(8), AlignedFloats(8),
                             AlignedFloats(8), AlignedFloats(8), AlignedFloats(8)};
    for (auto& row : rows)
        for (int i = 0; i < 8; ++i)
            row[i] = -0.0f;
    const float weights[6] = {1, 1, 1, 1, 1, 1};
    // Five positions cover one block of four and one position alone, which may run through
    // different code.
    float dst[5];
    VerticalPasses<float>::basePlain(dst, 5, weights, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                     rows[4].data(), rows[5].data());
    EXPECT_TRUE(std::signbit(dst[0]));
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        VerticalPasses<float>::plain(c)(dst, 5, weights, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                        rows[4].data(), rows[5].data());
        // -0.0f == 0.0f is true, so the comparison alone would accept the wrong zero; signbit
        // tells them apart.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(dst[i] == 0.0f && !std::signbit(dst[i])) << "position " << i;
    }
}

// What a class stores for one position, from the rules: the sum from +0 in
// row order, then for integers + (0.5 + 2^-23) in single precision, truncated,
// saturated.
template <typename T> T classStore(const float* w, const float* values)
{
    float s = 0.0f;
    // The order matters because float addition isn't associative: summing the rows in another
    // order can change the last bit and, near a half, the stored integer.
    for (int k = 0; k < 6; ++k)
        s = s + values[k] * w[k];
    if constexpr (std::is_same<T, float>::value)
    {
        return s;
    }
    else
    {
        // The result must be rounded to float here. Kept in double, 0.5 - 5 x 2^-25 would stay
        // just below 1 and give 0, where the classes store 1.
        const float t = s + (0.5f + 0x1p-23f);
        // NaN has to be caught first: it fails both range comparisons below and would reach the
        // integer cast, which is undefined for it.
        if (std::isnan(t))
            return std::numeric_limits<T>::min();
        // Limits are tested before the cast because converting an out-of-range value is undefined.
        // Infinities survive trunc and are caught by the same two tests.
        const double q = std::trunc(static_cast<double>(t));
        if (q <= std::numeric_limits<T>::min())
            return std::numeric_limits<T>::min();
        if (q >= std::numeric_limits<T>::max())
            return std::numeric_limits<T>::max();
        return static_cast<T>(q);
    }
}

// Random rows and weights: plain and Skip4th members against the rule for
// every count up to 13 (blocks and lone positions), the Skip4th fourth samples
// untouched, and the baseline equal wherever every sum is exact.
template <typename T> void checkVerticalAgainstRule(const std::vector<int>& classes, std::mt19937& rng)
{
    // Samples run from -0.2 to 1.1 times this scale, about -60 to 330 for 8 bits and -14000 to
    // 77000 for 16 bits, so the random data goes past the limits as well as between them.
    const float scale = std::is_same<T, float>::value ? 1.0f : std::is_same<T, uint8_t>::value ? 300.0f : 70000.0f;
    std::uniform_real_distribution<float> value(-0.2f * scale, 1.1f * scale);
    // In exact mode weights are whole 256ths from -1 to 1 and samples are whole numbers up to 255.
    // Six products add up to at most 6 x 255 x 256 = 391680 256ths, far below 2^24, so no partial
    // sum is rounded and the order of addition can't matter.
    std::uniform_int_distribution<int> dyadic(-256, 256);
    std::uniform_int_distribution<int> whole(0, 255);
    for (const bool exact : {false, true})
    {
        // Count 0 must write nothing; 13 gives three blocks of four and one position alone.
        for (uint32_t n = 0; n <= 13; ++n)
        {
            SCOPED_TRACE(testing::Message() << (exact ? "dyadic" : "general") << " count " << n);
            // Three floats per count because Skip4th reads n pixels of three channels; the plain
            // pass uses just the first n. The extra four keep the rows from being empty at count
            // 0.
            AlignedFloats rows[6] = {AlignedFloats(3 * n + 4), AlignedFloats(3 * n + 4), AlignedFloats(3 * n + 4),
                                     AlignedFloats(3 * n + 4), AlignedFloats(3 * n + 4), AlignedFloats(3 * n + 4)};
            float w[6];
            for (int k = 0; k < 6; ++k)
                w[k] = exact ? dyadic(rng) / 256.0f : value(rng) / scale;
            for (auto& row : rows)
                for (uint32_t i = 0; i < 3 * n; ++i)
                    row[i] = exact ? static_cast<float>(whole(rng)) : value(rng);
            // Takes a column of the six rows, counted in floats. The plain pass stores column i at
            // i, while Skip4th stores column 3p + ch at 4p + ch.
            const auto at = [&](size_t i) {
                float v[6];
                for (int k = 0; k < 6; ++k)
                    v[k] = rows[k][i];
                return classStore<T>(w, v);
            };
            // Four samples per pixel plus a tail, enough for Skip4th; the value 77 marks what no
            // pass may touch.
            const std::vector<T> fill(4 * n + 4, static_cast<T>(77));
            for (int c : classes)
            {
                SCOPED_TRACE(className(c));
                // Fresh copies for each class, so that samples written by an earlier class can't
                // hide one that the next class leaves out.
                std::vector<T> plain = fill, skip = fill;
                VerticalPasses<T>::plain(c)(plain.data(), n, w, rows[0].data(), rows[1].data(), rows[2].data(),
                                            rows[3].data(), rows[4].data(), rows[5].data());
                VerticalPasses<T>::skip4th(c)(skip.data(), n, w, rows[0].data(), rows[1].data(), rows[2].data(),
                                              rows[3].data(), rows[4].data(), rows[5].data());
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(plain[i], at(i)) << "plain position " << i;
                EXPECT_EQ(plain[n], static_cast<T>(77));
                // For pixel 2, channel 1, the output is sample 4 x 2 + 1 = 9 and the expected
                // value comes from column 3 x 2 + 1 = 7.
                for (uint32_t p = 0; p < n; ++p)
                {
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_EQ(skip[4 * p + ch], at(3 * p + ch)) << "pixel " << p << " channel " << ch;
                    ASSERT_EQ(skip[4 * p + 3], static_cast<T>(77)) << "fourth sample of pixel " << p;
                }
                EXPECT_EQ(skip[4 * n], static_cast<T>(77));
                // With general data the two may round partial sums differently, so the baseline is
                // a fair reference only in exact mode.
                if (exact)
                {
                    std::vector<T> base = fill, baseSkip = fill;
                    VerticalPasses<T>::basePlain(base.data(), static_cast<int>(n), w, rows[0].data(), rows[1].data(),
                                                 rows[2].data(), rows[3].data(), rows[4].data(), rows[5].data());
                    VerticalPasses<T>::baseSkip4th(baseSkip.data(), static_cast<int>(n), w, rows[0].data(),
                                                   rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data(),
                                                   rows[5].data());
                    // Exact sums of whole 256ths: only negative S16 half-integers round apart.
                    if (!std::is_same<T, int16_t>::value)
                    {
                        // Compares whole vectors, so the baseline's tail and skipped fourth
                        // samples must still be 77 as well. Sums just below a half, where the two
                        // round apart, can't occur here: the nearest is 1/256 below, and 1.5 -
                        // 1/256 gives 1 in both.
                        EXPECT_EQ(plain, base);
                        EXPECT_EQ(skip, baseSkip);
                    }
                }
            }
        }
    }
}

TEST(ClassTaps6Vertical, PlainAndSkip4thFollowTheRuleAtEveryCount)
{
    const std::vector<int> classes = runnableClasses();
    // The fixed seed makes a failure repeatable. The four calls share the generator, so adding or
    // reordering one changes the data of those after it.
    std::mt19937 rng(2024);
    checkVerticalAgainstRule<uint8_t>(classes, rng);
    checkVerticalAgainstRule<uint16_t>(classes, rng);
    checkVerticalAgainstRule<int16_t>(classes, rng);
    checkVerticalAgainstRule<float>(classes, rng);
}

// ---- horizontal inner passes ---------------------------------------------------

// The rule's value of one channel of one position: products w_t x sample,
// grouped as the layout says.
enum Grouping
{
    Pairwise, // ((p0 + p1) + (p2 + p3)) + (p4 + p5)
    FormA,    // ((p0 + p4) + p2) + ((p1 + p5) + p3)
    // Both forms add the even taps and the odd taps apart and join the halves last. They differ in
    // which outer tap meets tap 0 or tap 1 first, which is enough to change the rounding.
    FormB,    // ((p0 + p2) + p4) + ((p1 + p3) + p5)
};
// tap0 points at the wanted channel of the first of six pixels, and stride steps to the same
// channel of the next pixel. Products are formed first, in single precision, and then added as the
// grouping says.
template <typename T> float ruleValue(const T* tap0, int stride, const float* w, Grouping grouping)
{
    float p[6];
    for (int t = 0; t < 6; ++t)
        p[t] = w[t] * static_cast<float>(tap0[t * stride]);
    // The parentheses are what is being tested. Simplifying them, or building with options that
    // let the compiler regroup float sums, would change the expected bits.
    switch (grouping)
    {
    case Pairwise:
        return ((p[0] + p[1]) + (p[2] + p[3])) + (p[4] + p[5]);
    case FormA:
        return ((p[0] + p[4]) + p[2]) + ((p[1] + p[5]) + p[3]);
    default:
        return ((p[0] + p[2]) + p[4]) + ((p[1] + p[3]) + p[5]);
    }
}

// Compares bits, so +0 and -0 count as different. Two NaNs match whatever their payload, since the
// payload isn't part of the rule.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b));
}

// A source row of `pixels` pixels of `stride` samples: random values with
// negative ones for S16, and NaNs in the unfiltered fourth sample of floats.
template <typename T> std::vector<T> makeRow(int pixels, int stride, bool dyadic, std::mt19937& rng)
{
    std::vector<T> row(static_cast<size_t>(pixels) * stride);
    for (size_t i = 0; i < row.size(); ++i)
    {
        // These are ordinary ifs, so each branch is compiled for each T and needs its cast.
        // General integer samples take the low bits of the generator and cover the full range of
        // the type; dyadic ones stay within 8 bits so that the sums are exact.
        if (std::is_same<T, float>::value)
            row[i] = static_cast<T>(dyadic ? (rng() % 256) : std::uniform_real_distribution<float>(-1, 2)(rng));
        else if (std::is_same<T, int16_t>::value)
            row[i] = static_cast<T>(dyadic ? static_cast<int>(rng() % 256) - 128 : static_cast<int16_t>(rng()));
        else
            row[i] = static_cast<T>(dyadic ? rng() % 256 : rng());
    }
    return row;
}

// Writes six weights per position, back to back. The dyadic ones are whole 256ths from -1 to 1,
// which together with the small samples keeps each partial sum exact.
template <typename T> void fillRecords(float* records, int count, bool dyadic, std::mt19937& rng)
{
    for (int i = 0; i < 6 * count; ++i)
        records[i] = dyadic ? static_cast<float>(static_cast<int>(rng() % 513) - 256) / 256.0f
                            : std::uniform_real_distribution<float>(-0.3f, 1.0f)(rng);
}

template <typename T> void checkInnerPasses(const std::vector<int>& classes, std::mt19937& rng)
{
    constexpr int kPixels = 40;
    for (const bool dyadic : {false, true})
    {
        for (const int layout : {1, 3, 4})
        {
            for (const int stride : {1, 3, 4})
            {
                // Leaves four pairs of layout and stride: 1/1, 3/3, 3/4 and 4/4.
                if ((layout == 1) != (stride == 1) || (layout == 4 && stride != 4))
                    continue;
                const std::vector<T> row = makeRow<T>(kPixels, stride, dyadic, rng);
                if (std::is_same<T, float>::value && layout == 3 && stride == 4)
                {
                    // The unfiltered fourth sample never reaches an output.
                    std::vector<T>& r = const_cast<std::vector<T>&>(row);
                    // A fourth sample that slipped into a sum would show even with weight 0,
                    // because zero times an infinity or a NaN is NaN.
                    for (int x = 0; x < kPixels; ++x)
                        r[4 * x + 3] = static_cast<T>(x % 2 ? kNaNf : kInf);
                }
                for (const int count : {0, 1, 2, 3, 5, 8, 19})
                {
                    // A record is 24 bytes, so its address alternates between a 16-byte boundary
                    // and 8 bytes past one. The skew decides whether even or odd positions get the
                    // boundary, and the one-channel grouping follows from that.
                    for (const int skew : {0, 6}) // first record on a 16-byte boundary, or 8 bytes past one
                    {
                        SCOPED_TRACE(testing::Message()
                                     << (dyadic ? "dyadic " : "general ") << "C" << layout << " stride " << stride
                                     << " count " << count << " skew " << skew);
                        AlignedFloats records(6 * count + 6, 0.0f, skew);
                        fillRecords<T>(records.data(), count, dyadic, rng);
                        std::vector<int32_t> entries(count + 1);
                        // The first tap lies two pixels before the entry's pixel, so starting at 2
                        // or later keeps it inside the row.
                        int pixel = 2 + static_cast<int>(rng() % 4);
                        for (int j = 0; j < count; ++j)
                        {
                            entries[j] = pixel * stride;
                            pixel += static_cast<int>(rng() % 3); // repeats as in an enlargement
                            // The last tap lies three pixels after the entry's pixel: 36 + 3 = 39
                            // is the final pixel of 40. A higher limit would read past the row.
                            if (pixel > kPixels - 4)
                                pixel = kPixels - 4;
                        }
                        const int outFloats = count * layout;
                        const auto expected = [&](int j, int ch) {
                            // One-channel positions use form A when their record is on a 16-byte
                            // boundary and form B when it isn't, except that the last position of
                            // an odd count is always form A. With count 3 and skew 6 that gives B,
                            // A, A.
                            const Grouping g = layout != 1                   ? Pairwise
                                               : j == count - 1 && count % 2 ? FormA
                                               : (j % 2 == 0) == (skew == 0) ? FormA
                                                                             : FormB;
                            // The entry names the third tap, so the window starts two pixels
                            // earlier; ch then selects the channel within the pixel.
                            return ruleValue(row.data() + entries[j] - 2 * stride + ch, stride, records.data() + 6 * j,
                                             g);
                        };
                        for (int c : classes)
                        {
                            SCOPED_TRACE(className(c));
                            AlignedFloats out(outFloats + 4);
                            // The whole output gets the marker, including the four floats past the
                            // end, so a skipped position fails the comparison and an extra one
                            // fails the check after it.
                            for (int i = 0; i < outFloats + 4; ++i)
                                out[i] = -123.0f;
                            if (layout == 1)
                                Passes<T>::c1(c)(row.data(), entries.data(), records.data(), out.data(), count);
                            else if (layout == 3)
                                Passes<T>::c3(c)(row.data(), stride, entries.data(), records.data(), out.data(), count);
                            else
                                Passes<T>::c4(c)(row.data(), entries.data(), records.data(), out.data(), count);
                            for (int j = 0; j < count; ++j)
                                for (int ch = 0; ch < layout; ++ch)
                                    ASSERT_TRUE(sameFloat(out[layout * j + ch], expected(j, ch)))
                                        << "position " << j << " channel " << ch << ": " << out[layout * j + ch]
                                        << " against " << expected(j, ch);
                            EXPECT_EQ(out[outFloats], -123.0f) << "a float past the last position was written";
                            if (dyadic && count > 0)
                            {
                                // Every partial sum exact: the baseline's order gives the same floats.
                                AlignedFloats base(outFloats + 4);
                                if (layout == 1)
                                    Passes<T>::baseC1(row.data(), entries.data(), records.data(), base.data(), count);
                                else if (layout == 3)
                                    Passes<T>::baseC3(row.data(), stride, entries.data(), records.data(), base.data(),
                                                      count);
                                else
                                    Passes<T>::baseC4(row.data(), entries.data(), records.data(), base.data(), count);
                                // Compared as bytes, so the sign of a zero has to agree too.
                                EXPECT_EQ(std::memcmp(base.data(), out.data(), 4 * outFloats), 0);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ClassTaps6Horizontal, EveryLayoutFollowsItsGroupingAndWritesOnlyItsPositions)
{
    const std::vector<int> classes = runnableClasses();
    // As in the vertical test, one seeded generator runs through the four sample types, so their
    // order is part of the data.
    std::mt19937 rng(99);
    checkInnerPasses<uint8_t>(classes, rng);
    checkInnerPasses<uint16_t>(classes, rng);
    checkInnerPasses<int16_t>(classes, rng);
    checkInnerPasses<float>(classes, rng);
}

// Form A and form B told apart by one position's values: p0 = 1, p2 = 2^-30,
// p4 = -1 give 2^-30 in form A and 0 in form B.
TEST(ClassTaps6Horizontal, OneChannelFormsFollowTheRecordsAlignment)
{
    // Entry 2 puts the six taps on samples 0 to 5. The odd taps are 0, which leaves the even half
    // to decide the result.
    const float row[8] = {1.0f, 0.0f, 0x1p-30f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f};
    const int32_t entries[3] = {2, 2, 2};
    // Form A cancels first: (1 - 1) + 2^-30 = 2^-30. Form B adds 2^-30 to 1 first, where it is
    // rounded away, and 1 - 1 leaves 0.
    const float a = 0x1p-30f, b = 0.0f;
    struct Case
    {
        uint32_t count;
        int skew;
        std::vector<float> expected;
    };
    // A count of 1 with skew 6 expects form A although its record is off the boundary, because the
    // last position of an odd count takes that form. A count of 2 with the same skew has no such
    // position and follows the alignment alone.
    const Case cases[] = {
        {1, 0, {a}}, {1, 6, {a}}, {3, 0, {a, b, a}}, {3, 6, {b, a, a}}, {2, 6, {b, a}},
    };
    for (int c : runnableClasses())
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE(testing::Message() << className(c) << " count " << k.count << " skew " << k.skew);
            AlignedFloats records(24, 0.0f, k.skew);
            for (int i = 0; i < 18; ++i)
                records[i] = 1.0f;
            // Room for three results and a marker: with the largest count, index 3 must still hold
            // 9.
            float out[4] = {9, 9, 9, 9};
            Passes<float>::c1(c)(row, entries, records.data(), out, k.count);
            for (uint32_t j = 0; j < k.count; ++j)
                EXPECT_EQ(out[j], k.expected[j]) << "position " << j;
            EXPECT_EQ(out[k.count], 9.0f);
        }
    }
}

} // namespace
