// The editors and the grain graph draw values that come from film
// descriptions and presets: a broken file can put a node or a table entry
// anywhere, and the drawing must clamp it before any integer conversion.

#include "ui/dynamic_render.h"
#include "ui/editor_curve_model.h"
#include "ui/grain_histogram_render.h"
#include "ui/spectral_render.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <limits>
#include <vector>

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DrawingClamps, RampGreysOfWildTableEntries)
{
    struct Case
    {
        double entry;
        int grey;
    } cases[] = {{1e12, 255}, {101.0, 255}, {-1e12, 0}, {kNaN, 0}, {50.0, 127}};
    for (const Case& c : cases)
    {
        const std::vector<double> table(kToneTableSize, c.entry);
        wxImage image(40, 20);
        FillToneRamp(image, table.data());
        EXPECT_EQ(image.GetRed(20, 10), c.grey) << c.entry;
    }
}

TEST(DrawingClamps, NodesFarOutsideThePlotStayOutsideIt)
{
    CCurvePlot plot;
    plot.SetSize(260, 200);
    const wxPoint right = plot.ToPixel(1e12, -1e12);
    EXPECT_GT(right.x, 260);
    EXPECT_GT(right.y, 200);
    const wxPoint left = plot.ToPixel(-1e12, 1e12);
    EXPECT_LT(left.x, 0);
    EXPECT_LT(left.y, 0);
    // Inside the plot nothing changes.
    EXPECT_EQ(plot.ToPixel(0.5, 0.5), wxPoint(6 + 124, 200 - (6 + 94)));

    // Such a node is never hit from inside the window.
    gCurve curve;
    curve.AddPoint(0.0, 1e12);
    curve.AddPoint(0.5, 0.5);
    curve.AddPoint(1.0, 0.5);
    EXPECT_EQ(plot.FindNode(curve, wxPoint(6, 6)), -1);
}

// A weight far above 2 draws the line out through the top of the graph.
TEST(DrawingClamps, GrainLineAndDotsOfWildValues)
{
    std::vector<double> table(32768, 0.0);
    table[100 * 100] = 1e300;
    table[200 * 100] = kNaN;
    CGrainGraphData data = CollectGrainGraphData(table.data(), gCurve());
    data.nodeX = {1e300, -1e300, 0.5};
    data.nodeY = {1e300, 0.5, -1e300};
    wxImage image(327, 100);
    FillGrainBackground(image);
    DrawGrainGraph(image, data);
    EXPECT_NE(image.GetGreen(100, 0), 192);
    EXPECT_NEAR(image.GetGreen(50, 89), 239, 1);
}

TEST(DrawingClamps, EditorCurvesWithNodesFarOutside)
{
    gCurve curve;
    curve.AddPoint(0.0, 1e12);
    curve.AddPoint(0.5, -1e12);
    curve.AddPoint(1.0, 1e300);
    for (int selected : {-1, 1})
    {
        wxImage spectral(260, 260);
        DrawSpectralCurve(spectral, curve, selected, CSpectralProbe());
        wxImage tone(200, 200);
        DrawToneCurve(tone, curve, selected);
        // The curve is clamped to the plot: it runs along the bottom edge
        // around the middle, where the spline is far below 0.
        EXPECT_GT(tone.GetGreen(100, 200 - 6), 0);
    }
}
} // namespace
