// A resolution written as a TIFF rational: the closest fraction whose
// denominator is at most 10000 and whose numerator fits its 32 bits.

#include <gtest/gtest.h>

#include "image/save/saved_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace
{

constexpr uint64_t kMostNumerator = 0xFFFFFFFFu;
constexpr uint32_t kMostDenominator = 10000;

// How far n / d lies from `value`, the product rounded once.
double Distance(double value, uint64_t numerator, uint32_t denominator)
{
    return std::fabs(std::fma(value, double(denominator), -double(numerator))) / denominator;
}

// The closest fraction within the bounds, found by trying every denominator.
double ClosestDistance(double value)
{
    double closest = Distance(value, 0, 1);
    for (uint32_t d = 1; d <= kMostDenominator; ++d)
    {
        const double numerator = std::min(std::round(value * d), double(kMostNumerator));
        closest = std::min(closest, Distance(value, static_cast<uint64_t>(numerator), d));
    }
    return closest;
}

} // namespace

// The resolutions cameras and editors write (per inch, and per centimetre
// as a whole number per inch divides into), and values past either bound.
TEST(TiffRational, ResolutionsAreWrittenAsTheirClosestFraction)
{
    const struct
    {
        const char* name;
        double value;
        uint32_t numerator, denominator;
    } cases[] = {
        {"72 per inch", 72, 72, 1},
        {"96 per inch", 96, 96, 1},
        {"300 per inch", 300, 300, 1},
        {"half a dot per inch", 0.5, 1, 2},
        {"28.3465 per centimetre", 28.3465, 56693, 2000},
        {"72 per inch in centimetres", 72 / 2.54, 3600, 127},
        {"300 per inch in centimetres", 300 / 2.54, 15000, 127},
        {"a third", 1 / 3.0, 1, 3},
        // Its next convergent's denominator is past the bound, and so far
        // that no fraction between is closer.
        {"pi", 3.14159265358979, 355, 113},
        {"more than a numerator holds", 5e9, 4294967295u, 1},
        {"a quarter past a numerator's reach beyond 1", 3e9 + 0.25, 3000000000u, 1},
        {"closer to 1/10000 than to 0", 0.00007, 1, 10000},
        {"closer to 0 than to 1/10000", 1e-9, 0, 1},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gTiffRational rational = gTiffRationalOf(item.value);
        EXPECT_EQ(rational.numerator, item.numerator);
        EXPECT_EQ(rational.denominator, item.denominator);
    }
}

// Over values of every size, the fraction is as close as the closest that
// any denominator within the bound gives.
TEST(TiffRational, NoFractionWithinTheBoundsIsCloser)
{
    std::vector<double> values;
    for (int exponent = -6; exponent <= 9; ++exponent)
        for (int step = 0; step < 40; ++step)
            values.push_back(std::pow(10.0, exponent) * (1 + step * 0.2345678901));
    // Rationals as cameras write them, past the bound on denominators.
    uint64_t seed = 12345;
    for (int i = 0; i < 400; ++i)
    {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const uint32_t numerator = static_cast<uint32_t>(seed >> 40) % 3000000 + 1;
        const uint32_t denominator = static_cast<uint32_t>(seed >> 16) % 100000 + 1;
        values.push_back(double(numerator) / denominator);
    }
    for (const double value : values)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        SCOPED_TRACE(text);
        const gTiffRational rational = gTiffRationalOf(value);
        ASSERT_GE(rational.denominator, 1u);
        ASSERT_LE(rational.denominator, kMostDenominator);
        EXPECT_LE(Distance(value, rational.numerator, rational.denominator), ClosestDistance(value) * (1 + 1e-12));
    }
}
