// The film filter's row pass remembers hue indexes of colours it has seen,
// from row to row and on each thread: a row full of repeated colours must come
// out exactly as the spectral response gives each colour from its hue index
// computed directly, whatever responses the rows before had.

#include "engine/monoline_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// A hue table whose every entry differs, so that a wrong index shows.
std::vector<double> DistinctHues()
{
    std::vector<double> hues(gHueTableSize);
    for (int i = 0; i < gHueTableSize; ++i)
        hues[i] = 0.001 * i - 1.5;
    return hues;
}

// A pixel with only the spectral response on, from its hue index computed
// without any memo.
gLab SpectralAlone(const gLab& pixel, const double* hues)
{
    const double c = std::sqrt(pixel.a * pixel.a + pixel.b * pixel.b) / 100.0;
    double L = pixel.L;
    if (c != 0.0)
        L += hues[gHueTableIndex(pixel.a, pixel.b)] * c * 100.0;
    L = !(L > 0.0) ? 0.0 : std::min(L, 100.0);
    return gLab{L, 0.0, 0.0};
}

TEST(HueMemo, RowOfRepeatedColoursMatchesEachHueComputedDirectly)
{
    const std::vector<double> hues = DistinctHues();
    gMonolineKernel kernel;
    kernel.spectralEnabled = true;

    // A few hundred colours, each many times and in no order, among them the
    // axes, negative zeros and colours that share the bits of a or of b.
    std::vector<gLab> colours = {{50.0, 0.0, 0.0},    {50.0, -0.0, 0.0},  {50.0, 0.0, -0.0},  {50.0, -0.0, 25.0},
                                 {50.0, 25.0, 0.0},   {50.0, -25.0, 0.0}, {50.0, 0.0, -25.0}, {50.0, 1e-300, 1e-300},
                                 {50.0, 25.0, -25.0}, {50.0, -25.0, 25.0}};
    std::mt19937 random(11);
    // Chroma small enough that no response is clamped: every wrong index shows.
    std::uniform_real_distribution<double> ab(-10.0, 10.0);
    while (colours.size() < 700)
        colours.push_back(gLab{50.0, ab(random), ab(random)});
    // More colours sharing the bits of one of a and b than the memo has
    // slots, so that some of them meet in one slot.
    for (int i = 0; i < 5000; ++i)
    {
        colours.push_back(gLab{50.0, 5.0, ab(random)});
        colours.push_back(gLab{50.0, ab(random), -5.0});
    }
    std::vector<gLab> row;
    std::uniform_int_distribution<size_t> pick(0, colours.size() - 1);
    for (int i = 0; i < 60000; ++i)
        row.push_back(colours[pick(random)]);

    // The memo outlives a row: a second pass with other responses must not
    // answer from the first.
    std::vector<double> reversed = hues;
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<double>& otherHues = reversed;
    for (const std::vector<double>* table : {&hues, &otherHues})
    {
        kernel.hueTable = table->data();
        std::vector<gLab> filtered = row;
        gMonolineFilterRow(kernel, filtered.data(), static_cast<int>(filtered.size()), nullptr, 0, 0);
        for (size_t i = 0; i < row.size(); ++i)
        {
            const gLab expected = SpectralAlone(row[i], table->data());
            ASSERT_EQ(std::memcmp(&filtered[i], &expected, sizeof(gLab)), 0)
                << "pixel " << i << ": " << filtered[i].L << " against " << expected.L;
        }
    }
}
} // namespace
