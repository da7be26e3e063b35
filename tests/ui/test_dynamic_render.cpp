/*
 * Draws tone ramps, curves and the grid into memory images and checks single pixels, so no window
 * is needed. The ramps are tested with tables whose grey is known in advance, and the curve first
 * as a list of points and then as drawn pixels.
 */
#include "ui/dynamic_render.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <vector>

namespace
{
// Also checks that the pixel is neutral, with red, green and blue equal, before one channel stands
// for all three.
int Grey(const wxImage& image, int x, int y)
{
    EXPECT_EQ(image.GetRed(x, y), image.GetGreen(x, y));
    EXPECT_EQ(image.GetRed(x, y), image.GetBlue(x, y));
    return image.GetRed(x, y);
}

// Lightness grows evenly with the index, so the grey of a pixel shows which part of the table it
// was read from.
std::vector<double> RisingTable()
{
    std::vector<double> table(kToneTableSize);
    for (int i = 0; i < kToneTableSize; ++i)
        table[i] = i / 65535.0 * 100.0;
    return table;
}

TEST(ToneRamp, GreysFollowTheToneTable)
{
    const std::vector<double> flat(kToneTableSize, 50.0);
    const std::vector<double> rising = RisingTable();
    struct Case
    {
        const char* name;
        const double* table;
        int width, height;
        int x, y;
        // The shape picks the direction: a ramp wider than tall runs left to right from dark to
        // light, while any other, squares included, runs from light at the top to dark. The bottom
        // ramp starts at 0 and ends one column short of full light at 253; the left ramp starts at
        // 254 and ends one row short of black at 1. Without a table the fill is 128, which differs
        // from the 127 of a flat 50.
        int grey;
    } cases[] = {
        {"flat table, bottom ramp", flat.data(), 180, 20, 90, 10, 127},
        {"flat table, left ramp", flat.data(), 20, 180, 10, 90, 127},
        {"rising, bottom ramp's left column", rising.data(), 180, 20, 0, 5, 0},
        {"rising, bottom ramp's right column", rising.data(), 180, 20, 179, 5, 253},
        {"rising, left ramp's top row", rising.data(), 20, 180, 3, 0, 254},
        {"rising, left ramp's bottom row", rising.data(), 20, 180, 3, 179, 1},
        {"square ramp runs top-down", rising.data(), 20, 20, 3, 0, 254},
        {"no table", nullptr, 180, 20, 40, 7, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        wxImage image(c.width, c.height);
        FillToneRamp(image, c.table);
        EXPECT_EQ(Grey(image, c.x, c.y), c.grey);
    }
}

TEST(ToneRamp, FullLightnessGives254)
{
    const std::vector<double> white(kToneTableSize, 100.0);
    wxImage image(30, 12);
    FillToneRamp(image, white.data());
    EXPECT_EQ(Grey(image, 29, 11), 254);
}

TEST(ToneCurve, OneVertexPerPlotColumn)
{
    gCurve identity;
    identity.AddPoint(0, 0);
    identity.AddPoint(0.5, 0.5);
    identity.AddPoint(1, 1);
    const std::vector<CCanvasPoint> line = ToneCurveLine(identity, 200, 160);
    // The columns run from 6 to 193, both included, which makes 188 points.
    ASSERT_EQ(line.size(), 188u);
    EXPECT_EQ(line.front().x, 6.0);
    EXPECT_EQ(line.back().x, 193.0);
    EXPECT_DOUBLE_EQ(line.front().y, 154.0);
    // Point 94 is at 94/188 = 0.5, and the plot is 160 - 12 = 148 high, so y is 160 - 80 = 80.
    EXPECT_NEAR(line[94].y, 160 - (6 + 0.5 * 148), 1e-9);

    // Values beyond [0, 1] are clamped onto the plot.
    gCurve steep;
    steep.AddPoint(0, -0.5);
    steep.AddPoint(0.5, 0.5);
    steep.AddPoint(1, 1.5);
    for (const CCanvasPoint& p : ToneCurveLine(steep, 200, 160))
    {
        EXPECT_GE(p.y, 6.0);
        EXPECT_LE(p.y, 154.0);
    }
}

TEST(ToneCurve, NothingWithFewerThanTwoNodes)
{
    gCurve single;
    single.AddPoint(0.5, 0.5);
    wxImage image(100, 100);
    image.SetRGB(wxRect(0, 0, 100, 100), 0, 0, 0);
    DrawToneCurve(image, single, 0);
    const unsigned char* data = image.GetData();
    // All 30000 bytes must still be 0: a single node gives no line, and the node itself is not
    // drawn either.
    EXPECT_EQ(std::count(data, data + 100 * 100 * 3, 0), 100 * 100 * 3);
}

TEST(ToneGrid, GreenLinesAndNodes)
{
    wxImage image(200, 160);
    image.SetRGB(wxRect(0, 0, 200, 160), 0, 0, 0);
    DrawToneGrid(image);
    // A vertical quarter line at x = 50 and the horizontal one at y = 80, both
    // 0.75 wide in the graph's green; the plot's inside elsewhere stays black.
    EXPECT_GT(image.GetGreen(50, 100) + image.GetGreen(49, 100), 60);
    // Blending over black keeps the ratio 113 to 175 between red and green at any coverage.
    // Dividing by 10 hides rounding: red 56 scales to 86 and green 87 is next to it, and both give
    // 8.
    EXPECT_EQ(image.GetRed(50, 100) * 175 / 113 / 10, image.GetGreen(50, 100) / 10);
    EXPECT_GT(image.GetGreen(30, 80) + image.GetGreen(30, 79), 60);
    EXPECT_EQ(image.GetGreen(30, 60), 0);

    gCurve curve;
    curve.AddPoint(0, 0);
    curve.AddPoint(0.5, 0.5);
    curve.AddPoint(1, 1);
    DrawToneCurve(image, curve, -1);
    // The middle node at (100, 80), opaque green.
    EXPECT_EQ(image.GetRed(100, 80), 113);
    EXPECT_EQ(image.GetGreen(100, 80), 175);
    EXPECT_EQ(image.GetBlue(100, 80), 91);
}
} // namespace
