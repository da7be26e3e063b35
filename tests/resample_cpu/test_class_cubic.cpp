// The processor classes' cubic row passes against plain scalar oracles of
// their two operation orders, their pinned values, the kernels' pass choice
// and call order, and whole kernels through the class tables against the
// baseline.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "resample/cpu/cubic_names.h"
#include "resample/cubic_run.h"

using namespace class_test;

namespace
{

// ---- the classes' passes by class number (1 to 3) ------------------------------

template <typename T> using HorzC1 = void(const T*, int, const int32_t*, const float*, float*);
// The count is in pixels, and four floats come out for each.
template <typename T> using HorzC4 = void(const T*, uint32_t, const int32_t*, const float*, float*);
// The extra int is the source stride in samples, 3 or 4; the output is packed at three floats per
// pixel either way.
template <typename T> using HorzC3 = void(const T*, uint32_t, int, const int32_t*, const float*, float*);
// The first float pointer is the row fraction, passed by address; the other four are the rows from
// top to bottom. The F32 Skip4th pass and the baseline passes take the fraction by value, hence
// their separate types.
template <typename T> using Vert = void(T*, int, const float*, const float*, const float*, const float*, const float*);
using VertF32Skip = void(float*, int, float, const float*, const float*, const float*, const float*);
template <typename T> using BaselineHorzC1 = void(const T*, int, const int32_t*, const float*, float*);
template <typename T> using BaselineVert = void(T*, int, float, const float*, const float*, const float*, const float*);

// Declared without a body, so using a sample type that the macro below does not cover fails to
// compile.
template <typename T> struct Passes;
// Tag is pasted into the pass names. Slot 0 of each table is null because class 0 is the baseline,
// whose passes are held in the three constants at the end; callers must pass 1 to 3.
#define MZ_TEST_CUBIC_PASSES(Tag, T)                                                                                   \
    template <> struct Passes<T>                                                                                       \
    {                                                                                                                  \
        static HorzC1<T>* c1(int c)                                                                                    \
        {                                                                                                              \
            static HorzC1<T>* const p[] = {nullptr, gCubicHorz##Tag##C1_SSE3, gCubicHorz##Tag##C1_SSSE3,               \
                                           gCubicHorz##Tag##C1_SSE41};                                                 \
            return p[c];                                                                                               \
        }                                                                                                              \
        static HorzC4<T>* c4(int c)                                                                                    \
        {                                                                                                              \
            static HorzC4<T>* const p[] = {nullptr, gCubicHorz##Tag##C4_SSE3, gCubicHorz##Tag##C4_SSSE3,               \
                                           gCubicHorz##Tag##C4_SSE41};                                                 \
            return p[c];                                                                                               \
        }                                                                                                              \
        static HorzC3<T>* c3(int c)                                                                                    \
        {                                                                                                              \
            static HorzC3<T>* const p[] = {nullptr, gCubicHorz##Tag##C3_SSE3, gCubicHorz##Tag##C3_SSSE3,               \
                                           gCubicHorz##Tag##C3_SSE41};                                                 \
            return p[c];                                                                                               \
        }                                                                                                              \
        static Vert<T>* vert(int c)                                                                                    \
        {                                                                                                              \
            static Vert<T>* const p[] = {nullptr, gCubicVert##Tag##_SSE3, gCubicVert##Tag##_SSSE3,                     \
                                         gCubicVert##Tag##_SSE41};                                                     \
            return p[c];                                                                                               \
        }                                                                                                              \
        static constexpr BaselineHorzC1<T>* baselineC1 = gCubicHorz##Tag##C1;                                          \
        static constexpr BaselineVert<T>* baselineVert = gCubicVert##Tag;                                              \
        static constexpr BaselineVert<T>* baselineSkip = gCubicVert##Tag##Skip4th;                                     \
    };
// Generates the specialisations; the tests below rely on those for uint8_t, uint16_t and float.
MZ_CUBIC_CLASS_TYPES(MZ_TEST_CUBIC_PASSES)
#undef MZ_TEST_CUBIC_PASSES

template <typename T> Vert<T>* skipPass(int c);
// Only the two integer types are specialised, since the F32 pass has another signature. A call
// with float would find no definition, so checkVertical keeps it out with if constexpr.
template <> Vert<uint8_t>* skipPass<uint8_t>(int c)
{
    static Vert<uint8_t>* const p[] = {nullptr, gCubicVertU8Skip4th_SSE3, gCubicVertU8Skip4th_SSSE3,
                                       gCubicVertU8Skip4th_SSE41};
    return p[c];
}
template <> Vert<uint16_t>* skipPass<uint16_t>(int c)
{
    static Vert<uint16_t>* const p[] = {nullptr, gCubicVertU16Skip4th_SSE3, gCubicVertU16Skip4th_SSSE3,
                                        gCubicVertU16Skip4th_SSE41};
    return p[c];
}
// Stands apart from skipPass because this pass takes its fraction by value.
VertF32Skip* skipPassF32(int c)
{
    static VertF32Skip* const p[] = {nullptr, gCubicVertF32Skip4th_SSE3, gCubicVertF32Skip4th_SSSE3,
                                     gCubicVertF32Skip4th_SSE41};
    return p[c];
}

// ---- oracles: the two operation orders in plain scalar code ----------------------

const float kThird = 0x1.555554p-2f; // one unit below the float nearest 1/3
// Two float steps above one half. A value just below a rounding boundary is therefore carried over
// it, which the vertical boundary test pins.
const float kRound = 0x1.000004p-1f; // the float nearest 0.5000001

// p0 .. p3 are the taps at -1, 0, +1, +2 (rows r0 .. r3).
float vectorForm(float t, float p0, float p1, float p2, float p3)
{
    // Newton's forward differences, with s the distance from p0: p0 + s*d1 + s(s-1)/2*d2 +
    // s(s-1)(s-2)/6*d3. Taps 10, 20, 30, 45 at t 1.5 give s 2.5, a 1.875, b 0.3125 and differences
    // 10, 0, 5, so 10 + 25 + 0 + 1.5625 = 36.5625. Results are compared to the bit, so the
    // grouping of every step must stay as it is; a regrouped sum can round differently.
    const float s = t + 1.0f;
    const float a = (t * 0.5f) * s;
    // Multiplies by kThird where the scalar form divides by 3. At t 2 this makes b the float just
    // below 1 instead of 1, enough to turn a last tap of 255 into 254.99998.
    const float b = ((t - 1.0f) * kThird) * a;
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = ((p3 - p2) - p2) + (p1 - d2);
    return (p0 + s * d1) + (a * d2 + b * d3);
}
float scalarHorzForm(float t, float p0, float p1, float p2, float p3)
{
    // The same polynomial as vectorForm, grouped differently and with a true division, so the two
    // agree mathematically but not always in the last bit.
    const float s = 1.0f + t;
    const float a = (t * s) * 0.5f;
    const float b = ((t - 1.0f) * a) / 3.0f;
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = (((p1 - p2) - p2) + p3) - d2;
    return ((p0 + b * d3) + a * d2) + s * d1;
}

// The truncating float-to-int32 instruction: -2^31 for NaN and values outside.
int32_t truncating(float x)
{
    // The negated range test also catches NaN, for which both comparisons are false. The upper
    // bound is strict because 2^31 itself does not fit, and casting such a value in C++ would be
    // undefined.
    if (!(x >= -2147483648.0f && x < 2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
int32_t clampTo(int64_t v, int64_t lo, int64_t hi)
{
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// A vector-form value stored as the class's loops store it.
template <typename T> T vectorStore(float v, int processorClass)
{
    // Floats are stored as computed, with no rounding or clamping.
    if constexpr (std::is_same<T, float>::value)
        return v;
    else
    {
        // Truncation goes toward zero after the addend: -0.6 becomes about -0.1 and then 0, while
        // -1.6 becomes -1 and is left to the clamps below.
        const int32_t q = truncating(v + kRound);
        // Saturates in two stages, to signed 16 bits and then to unsigned 8, so 65536 passes
        // through 32767 to 255. The -2^31 that stands for NaN or an oversized value ends at 0.
        if (std::is_same<T, uint8_t>::value)
            return static_cast<T>(clampTo(clampTo(q, -32768, 32767), 0, 255));
        // SSE4.1 can saturate 32-bit integers straight to unsigned 16 bits, so -2^31 ends at 0
        // here.
        if (processorClass == 3)
            return static_cast<T>(clampTo(q, 0, 65535));
        // The other classes shift the value down by 32768, saturate it as signed and shift it
        // back: 2 becomes -32766 and then 2 again. The subtraction must wrap, hence the unsigned
        // arithmetic: -2^31 turns into a large positive number and is stored as 65535, not 0.
        const int32_t biased = static_cast<int32_t>(static_cast<uint32_t>(q) - 32768u);
        return static_cast<T>(static_cast<uint16_t>(clampTo(biased, -32768, 32767) + 32768));
    }
}

// Integers take the low bits of the generator and so cover their whole range; floats lie between
// -2 and 3, partly outside the usual 0 to 1.
template <typename T> std::vector<T> randomSamples(size_t n, std::mt19937& rng)
{
    std::vector<T> v(n);
    for (T& x : v)
    {
        if constexpr (std::is_same<T, float>::value)
            x = std::uniform_real_distribution<float>(-2.0f, 3.0f)(rng);
        else
            x = static_cast<T>(rng());
    }
    // Extremes among them.
    if (n > 8)
    {
        // The largest float can push the differences to infinity, and 2^-140 is subnormal, so a
        // pass that flushed such values or ordered its sums differently could show it. The size
        // check keeps both indices inside the vector.
        v[3] = std::numeric_limits<T>::max();
        v[5] = std::is_same<T, float>::value ? T(0x1p-140f) : T(0);
    }
    return v;
}

// Fractions over the drivers' range and its nodes.
std::vector<float> randomFractions(size_t n, std::mt19937& rng, size_t skew = 0)
{
    // The fifth of every five entries is a node, picked by i % 6: index 4 takes 0.5, 9 takes 2, 14
    // takes 1, 19 takes 0, 24 takes -1 and 29 the float below 2. All six therefore appear once a
    // row has 30 columns, as the count of 33 does.
    static const float nodes[] = {-1.0f, 0.0f, 1.0f, 2.0f, 0.5f, 0x1.fffffep0f};
    std::vector<float> v(n + skew);
    for (size_t i = 0; i < n; ++i)
        v[skew + i] = i % 5 == 4 ? nodes[i % 6] : std::uniform_real_distribution<float>(-1.0f, 2.0f)(rng);
    return v;
}

// ---- horizontal passes ------------------------------------------------------------

template <typename T> void checkHorizontal(int processorClass)
{
    std::mt19937 rng(17);
    // Covers an empty row, rows shorter than one group of four, and whole groups with and without
    // a tail of one to three.
    const int counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 33};
    for (int count : counts)
    {
        SCOPED_TRACE("count " + std::to_string(count));
        const int pixels = 40;
        // C1: columns in random order over an exact-size row.
        {
            const std::vector<T> row = randomSamples<T>(pixels, rng);
            std::vector<int32_t> offsets(count);
            // Bases run from 1 to 37, so the taps from base - 1 to base + 2 stay within samples 0
            // to 39.
            for (int& o : offsets)
                o = 1 + static_cast<int>(rng() % (pixels - 3));
            const std::vector<float> fractions = randomFractions(count, rng);
            // C1 gets its fractions on a 32-byte boundary, whereas C4 and C3 below read them from
            // a plain vector. The four extra outputs hold -7 as a guard behind the row.
            AlignedFloats t(count + 4), got(count + 4, -7.0f), baseline(count + 4);
            for (int j = 0; j < count; ++j)
                t[j] = fractions[j];
            Passes<T>::c1(processorClass)(row.data(), count, offsets.data(), t.data(), got.data());
            Passes<T>::baselineC1(row.data(), count, offsets.data(), t.data(), baseline.data());
            // A C1 pass works in groups of four columns and finishes one by one: of 7 columns, 0
            // to 3 must match the vector form and 4 to 6 the baseline pass.
            const int vectorColumns = count - count % 4;
            for (int j = 0; j < count; ++j)
            {
                const T* p = row.data() + offsets[j];
                const float expected = j < vectorColumns
                                           ? vectorForm(t[j], float(p[-1]), float(p[0]), float(p[1]), float(p[2]))
                                           : baseline[j];
                EXPECT_TRUE(sameBits(got[j], expected)) << "C1 column " << j << ": " << got[j] << " vs " << expected;
                // Checks the tail against the scalar oracle as well, which ties the baseline pass
                // itself to that formula instead of only comparing two passes with each other.
                if (j >= vectorColumns)
                {
                    EXPECT_TRUE(
                        sameBits(got[j], scalarHorzForm(t[j], float(p[-1]), float(p[0]), float(p[1]), float(p[2]))));
                }
            }
            for (int j = count; j < count + 4; ++j)
                EXPECT_EQ(got[j], -7.0f) << "C1 wrote past its row";
        }
        // C4, and C3 at strides 4 and 3, with the last column on the row's
        // last pixel so that an exact-size row shows any read past it.
        for (int stride : {4, 3, 0})
        {
            // Stride 0 is this loop's mark for the C4 pass, whose pixels are four samples apart.
            const bool four = stride == 0;
            const int step = four ? 4 : stride;
            const int channels = four ? 4 : 3;
            const std::vector<T> row = randomSamples<T>(static_cast<size_t>(pixels) * step, rng);
            std::vector<int32_t> offsets(count);
            // The last column has base pixel 37, so its last tap is pixel 39. At stride 3 that tap
            // starts at sample 117 of 120, and a load of four samples there would touch sample
            // 120, one past the end.
            for (int j = 0; j < count; ++j)
                offsets[j] = step * (j + 1 == count ? pixels - 3 : 1 + static_cast<int>(rng() % (pixels - 3)));
            const std::vector<float> fractions = randomFractions(count, rng);
            AlignedFloats got(channels * count + 4, -7.0f);
            if (four)
                Passes<T>::c4(processorClass)(row.data(), count, offsets.data(), fractions.data(), got.data());
            else
                Passes<T>::c3(processorClass)(row.data(), count, stride, offsets.data(), fractions.data(), got.data());
            // Unlike C1, these passes have no scalar tail: every pixel must follow the vector
            // form, whatever the count.
            for (int j = 0; j < count; ++j)
                for (int c = 0; c < channels; ++c)
                {
                    const T* p = row.data() + offsets[j] + c;
                    const float expected =
                        vectorForm(fractions[j], float(p[-step]), float(p[0]), float(p[step]), float(p[2 * step]));
                    // The output is packed by channels, not by stride, so at stride 4 the source's
                    // fourth sample has no place in the C3 result.
                    EXPECT_TRUE(sameBits(got[channels * j + c], expected))
                        << "stride " << step << " pixel " << j << " channel " << c;
                }
            // Storing four floats for the last C3 pixel would spill into the first guard value.
            for (int k = channels * count; k < channels * count + 4; ++k)
                EXPECT_EQ(got[k], -7.0f) << "wrote past its row, stride " << step;
        }
    }
}

TEST(ClassCubicPasses, HorizontalPassesFollowTheVectorFormAndTheBaselineInTheTail)
{
    // The baseline is not in this list, so on a processor with none of the further classes the
    // test passes without checking a pass.
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        checkHorizontal<uint8_t>(c);
        checkHorizontal<uint16_t>(c);
        checkHorizontal<float>(c);
    }
}

// The two forms' own numbers: five U8 columns, four in the loop, the last in
// the scalar form, and the same taps through C4.
TEST(ClassCubicPasses, HorizontalFormsGiveTheirPinnedValues)
{
    struct Case
    {
        uint8_t taps[4];
        float t, vector, scalar;
    };
    // At t 0.25 the taps 10, 20, 30, 45 have differences 10, 0, 5 and weights s 1.25 and b
    // -0.0390625, so 10 + 12.5 - 0.1953125 = 22.3046875, the same in both forms. Only the two rows
    // with a lone tap of 255 separate the forms.
    const Case cases[] = {
        {{0, 0, 0, 255}, 2.0f, 0x1.fdfffep7f, 255.0f},       // 254.99998 and 255
        {{0, 0, 0, 255}, 0.25f, -9.9609365f, -9.9609375f},   //
        {{10, 20, 30, 45}, 0.25f, 22.3046875f, 22.3046875f}, //
        {{10, 20, 30, 45}, 1.5f, 36.5625f, 36.5625f},        //
        {{10, 20, 30, 45}, -1.0f, 10.0f, 10.0f},             //
        {{10, 20, 30, 45}, 1.0f, 30.0f, 30.0f},              //
    };
    for (int c : runnableClasses())
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::string(className(c)) + " t " + std::to_string(k.t));
            // All five columns have base 1 and so use samples 0 to 3; the second copy only pads
            // the row.
            uint8_t row[8] = {k.taps[0], k.taps[1], k.taps[2], k.taps[3], k.taps[0], k.taps[1], k.taps[2], k.taps[3]};
            const int32_t offsets[5] = {1, 1, 1, 1, 1};
            AlignedFloats t(8, k.t), out(8);
            Passes<uint8_t>::c1(c)(row, 5, offsets, t.data(), out.data());
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(out[j], k.vector) << j;
            EXPECT_EQ(out[4], k.scalar);
            uint8_t pixels[16];
            // Each pixel repeats one tap in its four channels, and the base at sample 4 is the
            // second pixel, so every channel sees the same four taps as C1.
            for (int i = 0; i < 16; ++i)
                pixels[i] = k.taps[i / 4];
            const int32_t offset = 4;
            // Even a single pixel must give the vector value here, where a single C1 column would
            // give the scalar one.
            Passes<uint8_t>::c4(c)(pixels, 1, &offset, t.data(), out.data());
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(out[ch], k.vector) << "C4 channel " << ch;
        }
}

TEST(ClassCubicPasses, AnF32NaNTapGivesNaN)
{
    for (int c : runnableClasses())
    {
        const float row[8] = {1.0f, 2.0f, std::nanf(""), 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
        // Puts the NaN at sample 2 in turn under the third tap (base 1), the first (base 3) and,
        // in the scalar tail, the second (base 2). At t 0 the weights a and b are zero, but zero
        // times NaN is still NaN, so a pass that skipped zero weights would fail.
        const int32_t offsets[5] = {1, 1, 3, 3, 2};
        AlignedFloats t(8, 0.0f), out(8);
        Passes<float>::c1(c)(row, 5, offsets, t.data(), out.data());
        for (int j = 0; j < 5; ++j)
            EXPECT_TRUE(std::isnan(out[j])) << className(c) << " column " << j;
    }
}

// ---- vertical passes --------------------------------------------------------------

// Rows of values the type's rows can hold, with rounding boundaries and
// clamps among them.
template <typename T> AlignedFloats verticalRow(size_t n, std::mt19937& rng)
{
    // Float rows share the 16-bit range.
    const float top = std::is_same<T, uint8_t>::value ? 255.0f : 65535.0f;
    AlignedFloats row(n + 4);
    for (size_t i = 0; i < n; ++i)
    {
        switch (rng() % 6)
        {
        // Values exactly halfway between two integers, where the rounding addend decides.
        case 0:
            row[i] = std::floor(std::uniform_real_distribution<float>(0.0f, top)(rng)) + 0.5f;
            break;
        case 1:
            row[i] = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
            break;
        case 2:
            row[i] = std::uniform_real_distribution<float>(top - 2.0f, top + 2.0f)(rng);
            break;
        // Half of the draws land here, over a range reaching 30 percent beyond both ends so that
        // the clamps are used.
        default:
            row[i] = std::uniform_real_distribution<float>(-0.3f * top, 1.3f * top)(rng);
        }
    }
    // Returned by name, so the row is built in place or moved; either way its storage keeps its
    // address and the data pointer stays valid.
    return row;
}

// `count` samples, or Skip4th pixels, against the oracle: the loop's part in
// the vector form, the rest equal to the baseline pass.
template <typename T> void checkVertical(int processorClass, bool skip4th)
{
    std::mt19937 rng(29);
    const int counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 33, 64};
    for (int count : counts)
        for (float t : {-1.0f, 0.0f, 0.37f, 1.0f, 1.71f, 2.0f, -0.5f})
            for (int skew : {0, 1, 3})
            {
                SCOPED_TRACE("count " + std::to_string(count) + " t " + std::to_string(t) + " skew " +
                             std::to_string(skew));
                // In Skip4th, count means pixels: the source rows are packed at three floats each
                // while the destination has four samples each. Five pixels read 15 elements and
                // span 20 samples.
                const int elements = skip4th ? 3 * count : count;
                const int samples = skip4th ? 4 * count : count;
                const AlignedFloats r0 = verticalRow<T>(elements, rng), r1 = verticalRow<T>(elements, rng),
                                    r2 = verticalRow<T>(elements, rng), r3 = verticalRow<T>(elements, rng);
                // The value 77 marks samples that must survive: the skew in front, the four
                // behind, and every fourth one in Skip4th.
                std::vector<T> got(samples + skew + 4, T(77)), baseline(samples + skew + 4, T(77));
                T* dst = got.data() + skew;
                if constexpr (std::is_same<T, float>::value)
                {
                    if (skip4th)
                        skipPassF32(processorClass)(dst, count, t, r0.data(), r1.data(), r2.data(), r3.data());
                    else
                        Passes<T>::vert(processorClass)(dst, count, &t, r0.data(), r1.data(), r2.data(), r3.data());
                }
                else
                {
                    Vert<T>* pass = skip4th ? skipPass<T>(processorClass) : Passes<T>::vert(processorClass);
                    pass(dst, count, &t, r0.data(), r1.data(), r2.data(), r3.data());
                }
                auto* reference = skip4th ? Passes<T>::baselineSkip : Passes<T>::baselineVert;
                reference(baseline.data() + skew, count, t, r0.data(), r1.data(), r2.data(), r3.data());
                // The F32 Skip4th pass has no part in the vector form, so all its elements are
                // held to the baseline.
                const bool loops = !(skip4th && std::is_same<T, float>::value);
                // The split counts elements, not pixels, and can fall inside a pixel: three
                // Skip4th pixels are 9 elements, of which 8 follow the vector form and the last
                // channel of the third pixel follows the baseline.
                const int vectorElements = loops && elements >= 4 ? elements - elements % 4 : 0;
                for (int k = 0; k < elements; ++k)
                {
                    // Maps a packed element to its sample: element 7 is channel 1 of pixel 2, at
                    // sample 9.
                    const int at = skip4th ? 4 * (k / 3) + k % 3 : k;
                    const T expected = k < vectorElements
                                           ? vectorStore<T>(vectorForm(t, r0[k], r1[k], r2[k], r3[k]), processorClass)
                                           : baseline[skew + at];
                    // The unary plus promotes uint8_t to int, so that a failure prints a number
                    // and not a character.
                    EXPECT_TRUE(sameBits(dst[at], expected))
                        << "element " << k << ": " << +dst[at] << " vs " << +expected;
                }
                expectOnlyWrittenChanged(got, skew, samples, skip4th, T(77));
            }
}

TEST(ClassCubicPasses, VerticalPassesFollowTheVectorFormAndTheBaselineInTheTail)
{
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        for (bool skip4th : {false, true})
        {
            SCOPED_TRACE(skip4th ? "Skip4th" : "consecutive");
            checkVertical<uint8_t>(c, skip4th);
            checkVertical<uint16_t>(c, skip4th);
            checkVertical<float>(c, skip4th);
        }
    }
}

// Rows all at the float below 1.5: the loop's single-precision addend makes
// 2, the scalar tail's double one 1; the float below one half, which both
// addends take to 1 where adding 0.5 would give 0; and the clamps and a NaN,
// through the loop (four samples) and the tail (the fifth).
TEST(ClassCubicPasses, VerticalRoundingAndClampsAtTheirBoundaries)
{
    struct Case
    {
        float v;
        // u16Loop is indexed by class number, and its entry 0 is never read. The loop results for
        // U16 need one value per class because the classes saturate differently.
        int u8Loop, u8Tail, u16Loop[4], u16Tail;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and 3.0e9 both convert to -2^31 in the loop. U8 clamps that to 0, SSE3 and SSSE3 wrap it
    // to 65535 for U16, and SSE4.1 gives 0. The scalar tail tells the two apart: NaN gives 0,
    // while 3.0e9 clamps to the top of the type.
    const Case cases[] = {
        {0x1.7ffffep0f, 2, 1, {0, 2, 2, 2}, 1},
        {0x1.fffffep-2f, 1, 1, {0, 1, 1, 1}, 1},
        {255.6f, 255, 255, {0, 256, 256, 256}, 256},
        {-0.6f, 0, 0, {0, 0, 0, 0}, 0},
        {-1.6f, 0, 0, {0, 0, 0, 0}, 0},
        {65535.7f, 255, 255, {0, 65535, 65535, 65535}, 65535},
        {nan, 0, 0, {0, 65535, 65535, 0}, 0},
        {3.0e9f, 0, 255, {0, 65535, 65535, 0}, 65535},
    };
    for (int c : runnableClasses())
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::string(className(c)) + " v " + std::to_string(k.v));
            // With four equal rows all three differences are zero, so the interpolated value is v
            // itself and only the storing step is under test.
            const AlignedFloats row(8, k.v);
            const float t = 0.0f;
            uint8_t u8[5];
            uint16_t u16[5];
            Passes<uint8_t>::vert(c)(u8, 5, &t, row.data(), row.data(), row.data(), row.data());
            Passes<uint16_t>::vert(c)(u16, 5, &t, row.data(), row.data(), row.data(), row.data());
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ(u8[i], k.u8Loop) << i;
                EXPECT_EQ(u16[i], k.u16Loop[c]) << i;
            }
            EXPECT_EQ(u8[4], k.u8Tail);
            EXPECT_EQ(u16[4], k.u16Tail);
        }
}

// ---- kernels ----------------------------------------------------------------------

// The class kernels' pass choice, fraction pointer and call order, recorded
// through the shared walk.
struct Recording
{
    // One list for all sample types, since every RecordingPasses derives from this struct. It
    // keeps growing until cleared, so each case must clear it first.
    static std::vector<std::string>& calls()
    {
        static std::vector<std::string> list;
        return list;
    }
    // Must point at the first row buffer before a kernel runs, because name() measures from it.
    static const float* first;
    static std::string name(const float* b)
    {
        // The buffers lie 64 floats apart in one array, so the one at offset 128 is named C.
        return std::string(1, static_cast<char>('A' + (b - first) / 64));
    }
};
const float* Recording::first = nullptr;

// Takes the place of a class's passes in the kernel template. Each function only logs its call and
// touches neither samples nor column tables, which is why the test can pass null for those tables.
template <typename T> struct RecordingPasses : Recording
{
    static void horzC1(const T*, int count, const int32_t*, const float*, float* out)
    {
        calls().push_back("c1/" + std::to_string(count) + name(out));
    }
    static void horzC4(const T*, uint32_t count, const int32_t*, const float*, float* out)
    {
        calls().push_back("c4/" + std::to_string(count) + name(out));
    }
    static void horzC3(const T*, uint32_t count, int stride, const int32_t*, const float*, float* out)
    {
        calls().push_back("c3/" + std::to_string(count) + "s" + std::to_string(stride) + name(out));
    }
    static void vert(T*, int count, const float* t, const float* a, const float* b, const float* c, const float* d)
    {
        // An entry such as v/12t0BCDA reads as 12 samples, fraction 0, and the rows in the order
        // they were handed over. The fraction is cut to an integer, so the test must use whole
        // numbers.
        calls().push_back("v/" + std::to_string(count) + "t" + std::to_string(static_cast<int>(*t)) + name(a) +
                          name(b) + name(c) + name(d));
    }
    static void vertSkip4th(T*, int count, const float* t, const float* a, const float* b, const float* c,
                            const float* d)
    {
        calls().push_back("s/" + std::to_string(count) + "t" + std::to_string(static_cast<int>(*t)) + name(a) +
                          name(b) + name(c) + name(d));
    }
};

TEST(ClassCubicKernels, ChooseTheirPassesAndHandTheFirstRowBCDA)
{
    float buffers[4 * 64];
    Recording::first = buffers;
    // Both output rows have the same base, so the second must reuse the four filtered rows: each
    // expected list has one set of horizontal calls but two vertical ones. The fractions 0 and 1
    // show that the kernel moves on to the next row's fraction.
    const int32_t rowOffsets[2] = {100, 100};
    const float rowFractions[2] = {0.0f, 1.0f};
    struct Case
    {
        int stride, channels;
        bool oneChannel;
        std::vector<std::string> expected;
    };
    // Three pixels wide, two rows high. Equal stride and channels give one consecutive vertical
    // pass over 3 * channels samples, while 4/3 must choose Skip4th, whose count stays at 3
    // pixels. The one-channel kernel gets 0 for both.
    const Case cases[] = {
        {4, 4, false, {"c4/3B", "c4/3C", "c4/3D", "c4/3A", "v/12t0BCDA", "v/12t1BCDA"}},
        {3, 3, false, {"c3/3s3B", "c3/3s3C", "c3/3s3D", "c3/3s3A", "v/9t0BCDA", "v/9t1BCDA"}},
        {4, 3, false, {"c3/3s4B", "c3/3s4C", "c3/3s4D", "c3/3s4A", "s/3t0BCDA", "s/3t1BCDA"}},
        {0, 0, true, {"c1/3B", "c1/3C", "c1/3D", "c1/3A", "v/3t0BCDA", "v/3t1BCDA"}},
    };
    for (const Case& k : cases)
    {
        Recording::calls().clear();
        uint8_t src = 0, dst = 0;
        if (k.oneChannel)
            cubicKernel<uint8_t, true, RecordingPasses<uint8_t>>(&src, &dst, 10, 5, 3, 2, rowOffsets, nullptr,
                                                                 rowFractions, nullptr, buffers, buffers + 64,
                                                                 buffers + 128, buffers + 192, k.stride, k.channels);
        else
            cubicKernel<uint8_t, false, RecordingPasses<uint8_t>>(&src, &dst, 10, 5, 3, 2, rowOffsets, nullptr,
                                                                  rowFractions, nullptr, buffers, buffers + 64,
                                                                  buffers + 128, buffers + 192, k.stride, k.channels);
        EXPECT_EQ(Recording::calls(), k.expected) << k.stride << "/" << k.channels;
    }
}

// A random cubic request built as the drivers build it: bases moved inward
// at the edges, fractions from -1 to 2.
struct Axis
{
    // Already multiplied by the scale, so they are sample offsets, negative for rows walked
    // bottom-up.
    std::vector<int32_t> offsets;
    std::vector<float> fractions;
};
Axis cubicAxis(int dst, int src, int scale, std::mt19937& rng)
{
    Axis axis;
    for (int i = 0; i < dst; ++i)
    {
        // Maps the centre of an output pixel to the source, with a small jitter so that fractions
        // do not repeat in a pattern. For 13 to 23, index 0 falls at about -0.22 and index 22 at
        // about 12.22.
        const double x = (i + 0.5) * src / dst - 0.5 + std::uniform_real_distribution<double>(-0.01, 0.01)(rng);
        int base = std::max(0, std::min(src - 1, static_cast<int>(x + 1e-7)));
        float fraction;
        // On the last source pixel the base moves back by two and the fraction becomes 2, which
        // selects the last tap: for 13 pixels, base 12 becomes 10 and the taps are 9 to 12.
        if (base == src - 1)
        {
            base -= 2;
            fraction = 2.0f;
        }
        else
        {
            // Keeps the base between 1 and src - 3, so all four taps exist; this needs at least
            // four source pixels. The fraction absorbs the move: x 11.09 of 13 gets base 10 and
            // fraction 1.09, and a negative x gets base 1 and fraction -1.
            base = base == 0 ? 1 : base == src - 2 ? base - 1 : base;
            fraction = static_cast<float>(std::max(x, 0.0) - base);
        }
        axis.offsets.push_back(base * scale);
        axis.fractions.push_back(fraction);
    }
    return axis;
}

template <typename T> void checkKernels(bool oneChannel, int stride, int channels, bool bottomUp)
{
    std::mt19937 rng(41);
    // Widths grow and heights shrink. Rows 0 and 1 share base 1 and rows 7 and 8 share base 8, so
    // the kernels meet repeated row bases as well as advancing ones.
    const int srcW = 13, srcH = 11, dstW = 23, dstH = 9;
    const int spp = oneChannel ? 1 : stride;
    // Three samples of padding per row, so that a kernel which advanced by the width instead of
    // the step would read wrong data.
    const int srcStep = srcW * spp + 3;
    std::vector<T> src = randomSamples<T>(static_cast<size_t>(srcStep) * srcH, rng);
    // Replaces the extremes that randomSamples plants, since the tolerance below has no meaning
    // for sums that overflow.
    if constexpr (std::is_same<T, float>::value)
        for (T& v : src)
            v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    // Bottom-up, the origin is the start of the last row and the step is negative, so growing row
    // offsets walk back towards the start of the buffer.
    const T* origin = bottomUp ? src.data() + static_cast<size_t>(srcStep) * (srcH - 1) : src.data();
    const int step = bottomUp ? -srcStep : srcStep;
    Axis rows = cubicAxis(dstH, srcH, step, rng), cols = cubicAxis(dstW, srcW, spp, rng);
    // Each layout has three consecutive slots, in the order U8, U16, F32.
    const int slot = (oneChannel ? kSlotCubicC1 : kSlotCubicCn) + (std::is_same<T, uint8_t>::value    ? 0
                                                                   : std::is_same<T, uint16_t>::value ? 1
                                                                                                      : 2);
    const int dstStep = dstW * spp + 1;
    // Row buffers are packed by channels, so at 4/3 they hold three floats per pixel, plus room
    // for four pixels more.
    const size_t buffer = static_cast<size_t>(dstW + 4) * (oneChannel ? 1 : channels);
    std::vector<std::vector<T>> outputs;
    // Starts at the baseline, which runs everywhere, so outputs[0] is the baseline. Classes that
    // cannot run are left out, and later positions need not equal class numbers.
    for (int c = 0; c < kClasses; ++c)
    {
        if (!classRuns(c))
            continue;
        AlignedFloats a(buffer), b(buffer), cc(buffer), d(buffer);
        std::vector<T> dst(static_cast<size_t>(dstStep) * dstH, T(99));
        gResizeKernelAs<gCubicKernel<T>>(kernelTableOf(c), slot)(
            origin, dst.data(), step, dstStep, dstW, dstH, rows.offsets.data(), cols.offsets.data(),
            rows.fractions.data(), cols.fractions.data(), a.data(), b.data(), cc.data(), d.data(), stride, channels);
        outputs.push_back(dst);
    }
    const std::vector<T>& baseline = outputs.front();
    for (size_t k = 1; k < outputs.size(); ++k)
    {
        // The classes must agree with each other to the bit, a stricter demand than the one
        // against the baseline, whose arithmetic is ordered differently.
        EXPECT_EQ(std::memcmp(outputs[k].data(), outputs[1].data(), outputs[k].size() * sizeof(T)), 0)
            << "classes differ";
        for (size_t i = 0; i < baseline.size(); ++i)
        {
            const double x = outputs[k][i], y = baseline[i];
            // One step for the integer types; for floats a relative 1e-5 that does not shrink
            // below magnitude 1.
            const double tolerance = std::is_same<T, float>::value ? 1e-5 * std::max(1.0, std::fabs(y)) : 1.0;
            ASSERT_LE(std::fabs(x - y), tolerance) << "sample " << i;
            // The position within the row has to be taken first, because a row is 4 * 23 + 1 = 93
            // samples long and pixels do not line up across rows: sample 96 is position 3 of row
            // 1, the fourth sample of its first pixel. That sample must still hold the fill value
            // exactly.
            if (!oneChannel && stride == 4 && channels == 3 && i % dstStep < static_cast<size_t>(4 * dstW) &&
                i % dstStep % 4 == 3)
            {
                ASSERT_TRUE(sameBits(outputs[k][i], T(99))) << "fourth sample " << i;
            }
        }
    }
}

TEST(ClassCubicKernels, EveryLayoutMatchesTheBaselineThroughTheClassTables)
{
    for (bool bottomUp : {false, true})
    {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        // Stride and channels are 0 because the one-channel layout takes its spacing as a single
        // sample.
        checkKernels<uint8_t>(true, 0, 0, bottomUp);
        checkKernels<uint16_t>(true, 0, 0, bottomUp);
        checkKernels<float>(true, 0, 0, bottomUp);
        for (int layout = 0; layout < 3; ++layout)
        {
            // Layouts 0, 1 and 2 are 4/4, 3/3 and 4/3, the same three that the pass-choice test
            // records.
            const int stride = layout == 1 ? 3 : 4, channels = layout == 0 ? 4 : 3;
            SCOPED_TRACE(std::to_string(stride) + "/" + std::to_string(channels));
            checkKernels<uint8_t>(false, stride, channels, bottomUp);
            checkKernels<uint16_t>(false, stride, channels, bottomUp);
            checkKernels<float>(false, stride, channels, bottomUp);
        }
    }
}

} // namespace
