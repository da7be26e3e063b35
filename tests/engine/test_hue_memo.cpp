// The film filter's row pass remembers hue indexes of colours it has seen,
// from row to row: a row full of repeated colours must come out exactly as
// every pixel filtered on its own, whatever responses the rows before had.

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

TEST(HueMemo, RowOfRepeatedColoursMatchesEachPixelAlone)
{
    const std::vector<double> hues = DistinctHues();
    const std::vector<double> tone(gToneTableSize, 50.0);
    const std::vector<double> weights(gGrainWeightSize, 0.0);
    gMonolineKernel kernel;
    kernel.toneTable = tone.data();
    kernel.hueTable = hues.data();
    kernel.grainWeights = weights.data();
    kernel.spectralEnabled = true;

    // A few hundred colours, each many times and in no order, among them the
    // axes, negative zeros and colours that share the bits of a or of b.
    std::vector<gLab> colours = {{50.0, 0.0, 0.0},    {50.0, -0.0, 0.0},  {50.0, 0.0, -0.0},  {50.0, -0.0, 25.0},
                                 {50.0, 25.0, 0.0},   {50.0, -25.0, 0.0}, {50.0, 0.0, -25.0}, {50.0, 1e-300, 1e-300},
                                 {50.0, 25.0, -25.0}, {50.0, -25.0, 25.0}};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> ab(-100.0, 100.0);
    while (colours.size() < 700)
        colours.push_back(gLab{50.0, ab(random), ab(random)});
    std::vector<gLab> row;
    std::uniform_int_distribution<size_t> pick(0, colours.size() - 1);
    for (int i = 0; i < 20000; ++i)
        row.push_back(colours[pick(random)]);

    // The memo outlives a row: a second pass with other responses must not
    // answer from the first.
    std::vector<double> reversed = hues;
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<double>& otherHues = reversed;
    for (const std::vector<double>* table : {&hues, &otherHues})
    {
        kernel.hueTable = table->data();
        std::vector<gLab> alone = row;
        for (gLab& pixel : alone)
            gMonolineFilterRow(kernel, &pixel, 1, nullptr, 0, 0);
        std::vector<gLab> filtered = row;
        gMonolineFilterRow(kernel, filtered.data(), static_cast<int>(filtered.size()), nullptr, 0, 0);
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_EQ(std::memcmp(&filtered[i], &alone[i], sizeof(gLab)), 0) << "pixel " << i;
    }
}
} // namespace
