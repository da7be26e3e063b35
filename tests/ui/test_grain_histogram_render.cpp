/*
 * Checks the drawing of the grain graph on plain images, without a window. The tests follow the
 * data from the weight table through the samples and line points to the finished pixels, over a
 * grey background whose bottom ten rows hold a ramp.
 */
#include "ui/grain_histogram_render.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <vector>

namespace
{
CGrainGraphData Weights(double value)
{
    const std::vector<double> table(32768, value);
    return CollectGrainGraphData(table.data(), gCurve());
}

// The ramp takes rows 70 to 79 of 80, and its grey agrees with x * 255 / width cut to a whole
// number: 150 * 255 / 300 = 127.5 gives 127, and x = 299 gives 254.
TEST(GrainBackground, GreyAboveARampInTheBottomRows)
{
    wxImage image(300, 80);
    FillGrainBackground(image);
    EXPECT_EQ(image.GetRed(150, 0), 192);
    EXPECT_EQ(image.GetBlue(299, 69), 192);
    EXPECT_EQ(image.GetRed(0, 70), 0);
    EXPECT_EQ(image.GetGreen(150, 75), 127);
    EXPECT_EQ(image.GetBlue(299, 79), 254);
}

TEST(GrainGraph, SamplesEveryHundredthWeight)
{
    std::vector<double> table(32768);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = i / 32767.0;
    gCurve curve;
    curve.AddPoint(0.25, 0.5);
    curve.AddPoint(0.75, 1.0);
    const CGrainGraphData data = CollectGrainGraphData(table.data(), curve);
    // Indices 0, 100 and so on up to 32600 make 327 samples; the entry at 32700 exists but is not
    // taken.
    ASSERT_EQ(data.weights.size(), 327u);
    EXPECT_EQ(data.weights[1], table[100]);
    EXPECT_EQ(data.weights[326], table[32600]);
    EXPECT_EQ(data.nodeX, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(data.nodeY, (std::vector<double>{0.5, 1.0}));

    EXPECT_TRUE(CollectGrainGraphData(nullptr, curve).weights.empty());
}

TEST(GrainGraph, LineHeightFollowsTheWeights)
{
    // The ten ramp rows leave 90 of the 100, and a weight of 2 fills them: y = 90 - 45 * weight.
    // With 327 samples on 327 pixels, point i lies at x = i.
    struct Case
    {
        double weight;
        double y;
    } cases[] = {{0.0, 90.0}, {1.0, 45.0}, {2.0, 0.0}};
    for (const Case& c : cases)
    {
        const std::vector<CCanvasPoint> line = GrainWeightLine(Weights(c.weight), 327, 100);
        ASSERT_EQ(line.size(), 327u);
        for (size_t i = 0; i < line.size(); ++i)
        {
            EXPECT_EQ(line[i].x, static_cast<double>(i));
            EXPECT_EQ(line[i].y, c.y);
        }
    }
}

TEST(GrainGraph, LineAndDotsDrawnOverTheBackground)
{
    wxImage image(327, 100);
    FillGrainBackground(image);
    CGrainGraphData data = Weights(0.0);
    data.nodeX = {0.5};
    data.nodeY = {1.0};
    DrawGrainGraph(image, data);

    // The line lies on the ramp's top edge (y = 90), 2.25 wide, light green at
    // alpha 0.75 over the grey.
    EXPECT_NEAR(image.GetRed(100, 89), 191, 1);
    EXPECT_NEAR(image.GetGreen(100, 89), 239, 1);
    EXPECT_NEAR(image.GetBlue(100, 89), 172, 1);
    // Half of 2.25 reaches from 90 up to 88.875, which covers row 89 whole and leaves row 86 grey.
    EXPECT_EQ(image.GetGreen(100, 86), 192);

    // The node (0.5, 1) at (163, 90 - 45): opaque dark green.
    EXPECT_EQ(image.GetRed(163, 45), 32);
    EXPECT_EQ(image.GetGreen(163, 45), 191);
    EXPECT_EQ(image.GetBlue(163, 45), 32);
}

TEST(GrainGraph, NothingWithoutWeights)
{
    wxImage image(120, 60);
    FillGrainBackground(image);
    // A plain wxImage assignment would share the pixels, so the reference picture needs Copy.
    const wxImage before = image.Copy();
    CGrainGraphData data;
    data.nodeX = {0.5};
    data.nodeY = {1.0};
    DrawGrainGraph(image, data);
    EXPECT_EQ(memcmp(image.GetData(), before.GetData(), 120 * 60 * 3), 0);
}
} // namespace
