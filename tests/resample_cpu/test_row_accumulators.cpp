// The processor classes' row accumulators against the baseline's (after the
// zero fill every caller does first) and, for signed 16-bit samples, which
// have no baseline, against plain sums: every sample type and layout, widths
// around the block sizes, one and several rows, rows going down and up.
// Sources have exactly the samples summed, so the sanitizer build sees any
// read past them; entries that must stay untouched hold a marker.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "class_test_support.h"
#include "resample/cpu/supersample_names.h"
#include "resample/supersample.h"

using namespace class_test;

namespace
{

// The three accumulators of one class for samples T and sums A. They take the first row, the step
// to the next row in bytes, the width in pixels, the number of rows and the destination; c3 also
// takes the samples from one pixel to the next, 3 or 4.
template <typename T, typename A> struct Members
{
    void (*c1)(const T*, int, uint32_t, uint32_t, A*);
    void (*c4)(const T*, int, uint32_t, uint32_t, A*);
    void (*c3)(const T*, int, uint32_t, uint32_t, A*, int);
};

#define MZ_MEMBERS(Tag, suffix)                                                                                        \
    {                                                                                                                  \
        gSumRows##Tag##C1##suffix, gSumRows##Tag##C4##suffix, gSumRows##Tag##C3##suffix                                \
    }
// The order matters, since membersOf turns a class number into an index: 1 is SSE3, 2 is SSSE3 and
// 3 is SSE41.
#define MZ_CLASS_MEMBERS(Tag)                                                                                          \
    {                                                                                                                  \
        MZ_MEMBERS(Tag, _SSE3), MZ_MEMBERS(Tag, _SSSE3), MZ_MEMBERS(Tag, _SSE41)                                       \
    }
const Members<uint8_t, int32_t> kU8[3] = MZ_CLASS_MEMBERS(U8);
const Members<uint16_t, int32_t> kU16[3] = MZ_CLASS_MEMBERS(U16);
const Members<int16_t, int32_t> kS16[3] = MZ_CLASS_MEMBERS(S16);
const Members<float, float> kF32[3] = MZ_CLASS_MEMBERS(F32);
#undef MZ_CLASS_MEMBERS
#undef MZ_MEMBERS

// The second argument only selects the overload by its type; its value is ignored. Class numbers
// run from 1 to 3, and 0 would read before the table.
const Members<uint8_t, int32_t>& membersOf(int c, uint8_t)
{
    return kU8[c - 1];
}
const Members<uint16_t, int32_t>& membersOf(int c, uint16_t)
{
    return kU16[c - 1];
}
const Members<int16_t, int32_t>& membersOf(int c, int16_t)
{
    return kS16[c - 1];
}
const Members<float, float>& membersOf(int c, float)
{
    return kF32[c - 1];
}

// The baseline's sums added into a zeroed row; signed samples summed here.
#define MZ_BASELINE(T, Tag, A, cast)                                                                                   \
    void baseline(const T* src, int step, int width, int rows, A* acc, int layout, int stride)                         \
    {                                                                                                                  \
        if (layout == 1)                                                                                               \
            gSumRows##Tag##C1(src, step, width, rows, cast(acc));                                                      \
        else if (layout == 4)                                                                                          \
            gSumRows##Tag##C4(src, step, width, rows, cast(acc));                                                      \
        else                                                                                                           \
            gSumRows##Tag##C3(src, step, width, rows, cast(acc), stride);                                              \
    }
// The baseline's integer sums are uint32_t while the tests keep int32_t, so the cast lets it add
// into the same storage without changing any bits.
#define MZ_AS_UNSIGNED(acc) reinterpret_cast<uint32_t*>(acc)
#define MZ_AS_IS(acc) (acc)
MZ_BASELINE(uint8_t, U8, int32_t, MZ_AS_UNSIGNED)
MZ_BASELINE(uint16_t, U16, int32_t, MZ_AS_UNSIGNED)
MZ_BASELINE(float, F32, float, MZ_AS_IS)
#undef MZ_AS_IS
#undef MZ_AS_UNSIGNED
#undef MZ_BASELINE

void baseline(const int16_t* src, int step, int width, int rows, int32_t* acc, int layout, int stride)
{
    // `samples` is the distance between pixels and `used` how many of those samples are summed:
    // layout 3 at stride 4 skips the fourth and leaves its entry as it was.
    const int samples = layout == 3 ? stride : layout;
    const int used = layout == 3 ? 3 : layout;
    for (int r = 0; r < rows; ++r)
    {
        // The step counts bytes and is negative for rows going up, hence the char pointer and the
        // signed 64-bit product.
        const int16_t* row = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(src) + ptrdiff_t(r) * step);
        // Each sample is sign-extended and then added as unsigned, because overflow of a signed
        // sum would be undefined. Three samples of -1 add 0xFFFFFFFF three times and leave
        // 0xFFFFFFFD, which is -3.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < used; ++c)
                acc[x * samples + c] =
                    int32_t(uint32_t(acc[x * samples + c]) + uint32_t(int32_t(row[x * samples + c])));
    }
}

// Integers keep the low bits of the generator's number, so negative int16_t values occur too.
// Floats stay within 1000 of zero, so their sums can round but not overflow.
template <typename T> T randomSample(std::mt19937& rng)
{
    if constexpr (std::is_same<T, float>::value)
        return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
    else
        return T(rng());
}

constexpr uint32_t kMarker = 0xA5A5A5A5u;

// One member against the reference: layout 1, 4 or 3 (at `stride`).
template <typename T, typename A>
void check(int c, int layout, int stride, uint32_t width, uint32_t rows, bool upwards, std::mt19937& rng)
{
    SCOPED_TRACE(testing::Message() << "layout " << layout << " stride " << stride << " width " << width << " rows "
                                    << rows << (upwards ? " upwards" : ""));
    const int samples = layout == 3 ? stride : layout;
    // Needs at least one row, as the buffer size below uses rows - 1. Width 7 in layout 3 at
    // stride 4 gives 28 samples a row and 30 from row to row; three rows then take 2 * 30 + 28 =
    // 88 samples.
    const size_t rowSamples = size_t(width) * samples;
    // Rows two samples apart beyond their pixels; the last row ends the buffer.
    const size_t stepSamples = rowSamples + 2;
    std::vector<T> source((rows - 1) * stepSamples + rowSamples);
    for (T& v : source)
        v = randomSample<T>(rng);
    // Floats: every fifth sample position is -0.0 in every row.
    if constexpr (std::is_same<T, float>::value)
        for (uint32_t r = 0; r < rows; ++r)
            for (size_t i = 0; i < rowSamples; i += 5)
                source[r * stepSamples + i] = -0.0f;
    const int step = int(stepSamples * sizeof(T));
    // Going up, the walk starts at the last row in memory and the step is negated, so both
    // directions stay inside the buffer.
    const T* first = upwards ? source.data() + (rows - 1) * stepSamples : source.data();

    const size_t entries = rowSamples + 4; // four marked entries after the row
    // The destination is aligned to 16 bytes, like the arrays of the second test; the source gets
    // no such promise.
    A* acc = new (std::align_val_t(16)) A[entries];
    // The row itself is marked as well, not zeroed: a member that added to what it found there,
    // instead of storing its sums, would give a wrong result.
    for (size_t i = 0; i < entries; ++i)
        std::memcpy(&acc[i], &kMarker, 4);
    std::vector<A> expected(entries, A());
    // The baseline adds to its destination, so it starts from zeros. Markers then replace the
    // entries a member must leave alone: the four after the row and, at stride 4, the fourth of
    // each pixel.
    baseline(first, upwards ? -step : step, int(width), int(rows), expected.data(), layout, stride);
    for (size_t i = 0; i < entries; ++i)
        if (i >= rowSamples || (layout == 3 && stride == 4 && i % 4 == 3))
            std::memcpy(&expected[i], &kMarker, 4);

    const Members<T, A>& members = membersOf(c, T());
    if (layout == 1)
        members.c1(first, upwards ? -step : step, width, rows, acc);
    else if (layout == 4)
        members.c4(first, upwards ? -step : step, width, rows, acc);
    else
        members.c3(first, upwards ? -step : step, width, rows, acc, stride);

    for (size_t i = 0; i < entries; ++i)
    {
        // Bits are compared, not values, so +0.0 and -0.0 differ and float sums must round exactly
        // as the baseline's do, which makes the order of adding rows matter.
        uint32_t got, want;
        std::memcpy(&got, &acc[i], 4);
        std::memcpy(&want, &expected[i], 4);
        ASSERT_EQ(got, want) << "entry " << i;
        // Adding -0.0 to a zeroed entry gives +0.0, while a member that merely copied its first
        // row would leave -0.0. The marker test excludes skipped entries: at stride 4, entry 15 is
        // a multiple of 5 but also a fourth sample.
        if (std::is_same<T, float>::value && i < rowSamples && i % 5 == 0 && want != kMarker)
        {
            ASSERT_EQ(got, 0u) << "entry " << i << ": a sum of -0.0 is +0.0";
        }
    }
    // Memory from the aligned operator new[] has to go back through the aligned operator delete[].
    operator delete[](acc, std::align_val_t(16));
}

template <typename T, typename A> void checkType(int c)
{
    // The fixed seed gives each class the same samples and lets a failure be repeated.
    std::mt19937 rng(77);
    // Pairs of layout and stride; the stride counts only for layout 3, packed or with a fourth
    // sample to skip.
    const int layouts[][2] = {{1, 1}, {4, 4}, {3, 3}, {3, 4}};
    // Width 0 must leave even the first entry marked, and a single row shows the result before any
    // second row is added.
    for (const auto& layout : layouts)
        for (uint32_t width : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u})
            for (uint32_t rows : {1u, 3u})
                for (bool upwards : {false, true})
                    check<T, A>(c, layout[0], layout[1], width, rows, upwards, rng);
}

TEST(RowAccumulators, EveryClassSumsWhatTheBaselineSumsAndWritesNothingElse)
{
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        {
            SCOPED_TRACE("U8");
            checkType<uint8_t, int32_t>(c);
        }
        {
            SCOPED_TRACE("U16");
            checkType<uint16_t, int32_t>(c);
        }
        {
            SCOPED_TRACE("S16");
            checkType<int16_t, int32_t>(c);
        }
        {
            SCOPED_TRACE("F32");
            checkType<float, float>(c);
        }
    }
}

// The ends of the integer ranges: no saturation, sign kept, wrap at 32 bits;
// and a NaN in any row makes its float sum NaN.
TEST(RowAccumulators, IntegerSumsKeepSignAndWrapAndFloatSumsCarryNaN)
{
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        // Left uninitialised on purpose, since the members store their sums without reading the
        // destination. Nine entries are one more than a block of eight.
        alignas(16) int32_t sums[9];
        const std::vector<int16_t> minusOne(9 * 3, -1);
        membersOf(c, int16_t()).c1(minusOne.data(), 9 * 2, 9, 3, sums);
        for (int32_t s : sums)
            EXPECT_EQ(s, -3);
        // Two full rows give 131070: saturation at 16 bits would give 65535, and reading the
        // samples as signed would give -2.
        const std::vector<uint16_t> full(9 * 2, 65535);
        membersOf(c, uint16_t()).c1(full.data(), 9 * 2, 9, 2, sums);
        for (int32_t s : sums)
            EXPECT_EQ(s, 2 * 65535);
        // 65538 rows of 65535 wrap to 65534; one row read 65538 times through
        // a step of 0.
        membersOf(c, uint16_t()).c1(full.data(), 0, 9, 65538, sums);
        for (int32_t s : sums)
            EXPECT_EQ(uint32_t(s), 65534u);

        alignas(16) float floats[17];
        std::vector<float> rows(17 * 2, 1.0f);
        // One NaN lies in the second row at column 3 and one in the first row at column 16, the
        // last; the other columns must stay numbers.
        rows[17 + 3] = std::nanf("");
        rows[16] = std::nanf("");
        membersOf(c, float()).c1(rows.data(), 17 * 4, 17, 2, floats);
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(std::isnan(floats[i]), i == 3 || i == 16) << i;
    }
}

} // namespace
