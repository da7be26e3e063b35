// The class copies of the nearest kernels and the Lanczos weight builders,
// and the floating-point control word the classes run under.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "class_test_support.h"
#include "resample/lanczos_weights.h"
#include "resample/resize.h"

using namespace class_test;

namespace
{

// ---- nearest --------------------------------------------------------------

struct NearestPair
{
    const char* name;
    gNearestKernel* baseline;
    gNearestKernel* shared;
    int bytes, layout;
};

const NearestPair kNearest[] = {
    {"8 C1", gResizeNearest8C1, gResizeNearest8C1_SSSE3, 1, 1},
    {"16 C1", gResizeNearest16C1, gResizeNearest16C1_SSSE3, 2, 1},
    {"32 C1", gResizeNearest32C1, gResizeNearest32C1_SSSE3, 4, 1},
    {"8 C3", gResizeNearest8C3, gResizeNearest8C3_SSSE3, 1, 3},
    {"16 C3", gResizeNearest16C3, gResizeNearest16C3_SSSE3, 2, 3},
    {"32 C3", gResizeNearest32C3, gResizeNearest32C3_SSSE3, 4, 3},
    {"8 C4", gResizeNearest8C4, gResizeNearest8C4_SSSE3, 1, 4},
    {"16 C4", gResizeNearest16C4, gResizeNearest16C4_SSSE3, 2, 4},
    {"32 C4", gResizeNearest32C4, gResizeNearest32C4_SSSE3, 4, 4},
};

// Sources full of bit patterns that a conversion would not keep: NaNs with
// payloads, -0.0, negative 16-bit values.
std::vector<uint8_t> awkwardSamples(size_t bytes, std::mt19937& rng)
{
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    const uint32_t patterns[] = {0x7FC12345u, 0xFFA00001u, 0x80000000u, 0x7F800001u};
    for (size_t i = 0; i + 4 <= bytes; i += 36)
        std::memcpy(&data[i], &patterns[(i / 36) % 4], 4);
    return data;
}

TEST(ClassNearest, SharedKernelsCopyExactlyWhatTheBaselineCopies)
{
    if (!classRuns(ProcessorClassSSSE3))
        GTEST_SKIP() << "this processor lacks SSSE3";
    std::mt19937 rng(77);
    const int srcWidth = 13, srcHeight = 9;
    for (const NearestPair& k : kNearest)
    {
        for (const int stride : {3, 4})
        {
            if (k.layout != 3 && stride == 3)
                continue;
            SCOPED_TRACE(k.name);
            SCOPED_TRACE(stride);
            const int spp = k.layout == 1 ? 1 : k.layout == 4 ? 4 : stride;
            const std::vector<uint8_t> src = awkwardSamples(size_t(srcWidth) * srcHeight * spp * k.bytes, rng);
            // Repeated and reversed offsets, as an enlargement and a mirrored table give.
            for (const auto& size : {std::pair<int, int>{17, 11}, {1, 1}, {0, 5}, {5, 0}, {-3, 4}})
            {
                const int width = size.first, height = size.second;
                std::vector<int32_t> rows(height > 0 ? height : 1), cols(width > 0 ? width : 1);
                for (int y = 0; y < height; ++y)
                    rows[y] = ((y * 5 + 3) % srcHeight) * srcWidth * spp;
                for (int x = 0; x < width; ++x)
                    cols[x] = ((width - 1 - x) * 3 / 4 % srcWidth) * (k.layout == 1 ? 1 : spp);
                const int dstWidthAlloc = width > 0 ? width : 1;
                const int dstStep = dstWidthAlloc * spp + 2; // samples, with a gap after each row
                std::vector<uint8_t> expected(size_t(dstStep) * (height > 0 ? height : 1) * k.bytes, 0x5A);
                std::vector<uint8_t> got = expected;
                k.baseline(src.data(), expected.data(), dstStep, width, height, rows.data(), cols.data(), stride);
                k.shared(src.data(), got.data(), dstStep, width, height, rows.data(), cols.data(), stride);
                ASSERT_EQ(got, expected) << width << " x " << height;
                // And what was copied is the source's bit pattern, the fourth
                // sample of a three-channel pixel left alone.
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < spp; ++c)
                        {
                            const uint8_t* out =
                                &got[(size_t(y) * dstStep + size_t(x) * (k.layout == 1 ? 1 : spp) + c) * k.bytes];
                            if (k.layout == 1 && c > 0)
                                break;
                            if (k.layout == 3 && c == 3)
                            {
                                ASSERT_EQ(out[0], 0x5A);
                                continue;
                            }
                            const uint8_t* in = &src[(size_t(rows[y]) + cols[x] + c) * k.bytes];
                            ASSERT_EQ(std::memcmp(out, in, k.bytes), 0);
                        }
            }
        }
    }
}

// ---- Lanczos weight builders ----------------------------------------------

gLanczosWeightBuilder* const kBuilders[] = {gLanczosWeights_SSE3, gLanczosWeights_SSSE3, gLanczosWeights_SSE41};

// The record of one position from the formulas: raw weights from the table
// by the tap's distance (scaled in double and rounded, which gives the same
// index and weight as scaling in single precision), summed from +0 in the
// given order, each divided by the sum.
void referenceRecord(float f, const int (&order)[6], float* record)
{
    float raw[6];
    for (int k = 0; k < 6; ++k)
    {
        const float x = (-f - 2.0f) + static_cast<float>(k);
        if (!(std::fabs(x) < 3.0f))
        {
            raw[k] = 0.0f;
            continue;
        }
        const float u = static_cast<float>(std::fabs(static_cast<double>(x)) * 100.0);
        const int j = static_cast<int>(u);
        const float* t = gLanczos3Table;
        raw[k] = ((t[j + 1] - t[j]) * (u - static_cast<float>(j))) + t[j];
    }
    float sum = 0.0f;
    for (int k : order)
        sum += raw[k];
    for (int k = 0; k < 6; ++k)
        record[k] = raw[k] / sum;
}

const int kFirstOfPair[6] = {1, 2, 3, 0, 5, 4};
const int kSecondOfPair[6] = {0, 1, 3, 4, 5, 2};
const int kLastAlone[6] = {0, 1, 3, 2, 4, 5};

TEST(ClassLanczosWeights, RecordsFollowThePairOrderBitForBitAndStayNearTheBaseline)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    std::vector<float> fractions = {-1e-7f, 0.0f, 0.5f, 0.5f, 0.25f, 0.999999f, 0.01f};
    while (fractions.size() < 301)
        fractions.push_back(fraction(rng));
    const uint32_t count = static_cast<uint32_t>(fractions.size()); // odd: the last stands alone
    std::vector<float> baseline(6 * count);
    gLanczosWeights(fractions.data(), static_cast<int>(count), baseline.data());
    for (gLanczosWeightBuilder* builder : kBuilders)
    {
        std::vector<float> records(6 * count + 6, 7.0f);
        builder(fractions.data(), count, records.data(), gLanczos3Table);
        for (uint32_t i = 0; i < count; ++i)
        {
            SCOPED_TRACE(i);
            float expected[6];
            referenceRecord(fractions[i],
                            i + 1 == count ? kLastAlone
                            : i % 2 == 0   ? kFirstOfPair
                                           : kSecondOfPair,
                            expected);
            float sum = 0.0f;
            for (int k = 0; k < 6; ++k)
            {
                ASSERT_TRUE(sameBits(records[6 * i + k], expected[k])) << "tap " << k;
                EXPECT_NEAR(records[6 * i + k], baseline[6 * i + k], 1e-6f) << "tap " << k;
                sum += records[6 * i + k];
            }
            EXPECT_NEAR(sum, 1.0f, 4e-7f);
        }
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(records[6 * count + k], 7.0f) << "written past the last record";
    }
}

TEST(ClassLanczosWeights, WholeHalfAndNotANumberFractions)
{
    for (gLanczosWeightBuilder* builder : kBuilders)
    {
        // Fraction 0 in every place: the centre tap alone, exactly, and the
        // signs of the zeros the table gives at distances 1.
        const float zeros[3] = {0.0f, 0.0f, 0.0f};
        float records[18];
        builder(zeros, 3, records, gLanczos3Table);
        const float expected[6] = {0.0f, -0.0f, 1.0f, -0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 18; ++i)
            EXPECT_TRUE(sameBits(records[i], expected[i % 6])) << i;

        // A lone 0.5 is symmetric.
        const float half = 0.5f;
        builder(&half, 1, records, gLanczos3Table);
        EXPECT_TRUE(sameBits(records[0], records[5]));
        EXPECT_TRUE(sameBits(records[1], records[4]));
        EXPECT_TRUE(sameBits(records[2], records[3]));

        // NaN gives a record of NaNs and leaves its pair partner alone.
        const float mixed[2] = {std::nanf(""), 0.25f};
        builder(mixed, 2, records, gLanczos3Table);
        for (int k = 0; k < 6; ++k)
        {
            EXPECT_TRUE(std::isnan(records[k])) << k;
            EXPECT_TRUE(std::isfinite(records[6 + k])) << k;
        }

        // Count 0 writes nothing.
        float untouched[6] = {3, 3, 3, 3, 3, 3};
        builder(zeros, 0, untouched, gLanczos3Table);
        for (float v : untouched)
            EXPECT_EQ(v, 3.0f);
    }
}

// ---- floating-point control ------------------------------------------------

// Flush-to-zero and denormals-are-zero would change results below the
// smallest normal float; nothing in the library or its build may set them.
TEST(ClassControlWord, NoFlushToZeroOrDenormalsAreZero)
{
    constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), 0u);
    const float tiny = 1e-40f; // a denormal
    volatile float kept = tiny * 1.0f;
    EXPECT_NE(kept, 0.0f);
    for (int c = 0; c < kClasses; ++c)
    {
        if (!classRuns(c))
            continue;
        const ClassScope scope(c);
        const uint8_t src[64] = {1, 2, 3};
        uint8_t dst[16];
        const gResizeRect rect{0, 0, 8, 8};
        EXPECT_EQ(gResizeGray8(src, {8, 8}, 8, &rect, dst, 4, {4, 4}, 0.5, 0.5, ResizeLanczos), ResizeOk);
        EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), 0u) << className(c);
    }
}

} // namespace
