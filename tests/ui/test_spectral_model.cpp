#include "ui/spectral_model.h"

#include <gtest/gtest.h>

#include <wx/defs.h>

#include <vector>

namespace
{
struct Node
{
    double x;
    double y;
};

std::vector<Node> Nodes(const CCurveEditModel& model)
{
    std::vector<Node> nodes;
    for (int i = 0; i < model.GetCurve().GetCount(); ++i)
        nodes.push_back({model.GetCurve().GetX(i), model.GetCurve().GetY(i)});
    return nodes;
}

// Positions reached through pixels are exact to one pixel of a 248-pixel plot.
constexpr double kPixel = 1.0 / 248;

void ExpectNodes(const CCurveEditModel& model, const std::vector<Node>& expected, double tolerance = 1e-9)
{
    const std::vector<Node> actual = Nodes(model);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "node " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "node " << i;
    }
}

void SetNodes(CCurveEditModel& model, const std::vector<Node>& nodes)
{
    model.GetCurve().Clear();
    for (const Node& node : nodes)
        model.GetCurve().AddPoint(node.x, node.y);
}

// A 260 x 260 editor: the plot spans pixels 6 to 254, 248 pixels each way.
class SpectralModel : public testing::Test
{
protected:
    SpectralModel()
    {
        model.SetSize(260, 260);
    }

    wxPoint At(double x, double y) const
    {
        return model.GetPlot().ToPixel(x, y);
    }

    CSpectralModel model;
};

TEST_F(SpectralModel, StartsWithThreeNeutralNodesAndNoSelection)
{
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}});
    EXPECT_EQ(model.GetSelection(), -1);
    EXPECT_FALSE(model.IsDragging());
}

TEST_F(SpectralModel, NodesAreHitWhereTheyAreDrawn)
{
    // The first node is drawn at (6, 130); a press two pixels to its right still
    // hits it, one 8 pixels away does not.
    EXPECT_EQ(At(0, 0.5), wxPoint(6, 130));
    for (const wxPoint press : {wxPoint(6, 130), wxPoint(8, 130), wxPoint(13, 137)})
    {
        model.LeftDown(press);
        EXPECT_EQ(model.GetSelection(), 0) << press.x << "," << press.y;
        model.EndDrag();
    }
    model.LeftDown(wxPoint(14, 130));
    EXPECT_EQ(model.GetSelection(), -1);
}

TEST_F(SpectralModel, DraggedNodeStaysUnderThePointer)
{
    model.LeftDown(At(0.5, 0.5));
    ASSERT_EQ(model.GetSelection(), 1);
    ASSERT_TRUE(model.Motion(wxPoint(6 + 62, 254 - 186), false));
    EXPECT_NEAR(model.GetCurve().GetX(1), 0.25, 1e-12);
    EXPECT_NEAR(model.GetCurve().GetY(1), 0.75, 1e-12);
    EXPECT_EQ(At(0.25, 0.75), wxPoint(68, 68));
}

TEST_F(SpectralModel, DraggingAnEndMovesBothEnds)
{
    model.LeftDown(At(0, 0.5));
    model.Motion(At(0.3, 0.8), false);
    ExpectNodes(model, {{0, 0.8}, {0.5, 0.5}, {1, 0.8}}, kPixel);
    model.EndDrag();

    model.LeftDown(At(1, model.GetCurve().GetY(2)));
    EXPECT_EQ(model.GetSelection(), 2);
    model.Motion(wxPoint(500, -40), false); // far beyond the top right: clamped
    ExpectNodes(model, {{0, 1}, {0.5, 0.5}, {1, 1}});
}

TEST_F(SpectralModel, InnerNodeStopsShortOfItsNeighbours)
{
    SetNodes(model, {{0, 0.5}, {0.3, 0.5}, {0.6, 0.5}, {1, 0.5}});
    model.LeftDown(At(0.3, 0.5));
    model.Motion(At(0.9, 0.5), false);
    EXPECT_NEAR(model.GetCurve().GetX(1), 0.59, 1e-12);
    model.Motion(At(0.0, 0.5), false);
    EXPECT_NEAR(model.GetCurve().GetX(1), 0.01, 1e-12);
    model.EndDrag();

    // Also when the neighbour is the last node.
    model.LeftDown(At(0.6, 0.5));
    model.Motion(wxPoint(259, 130), false);
    EXPECT_NEAR(model.GetCurve().GetX(2), 0.99, 1e-12);
}

TEST_F(SpectralModel, CurveDragSpreadsOrShiftsTheCurve)
{
    const std::vector<Node> start = {{0, 0.5}, {0.25, 0.2}, {0.5, 0.95}, {1, 0.5}};
    const double rise = 26.0 / 248.0;
    struct Case
    {
        const char* name;
        bool shift;
        std::vector<Node> expected;
    } cases[] = {
        {"spread", false, {{0, 0.5 + rise}, {0.25, 0.2 - rise}, {0.5, 1.0}, {1, 0.5 + rise}}},
        {"shift", true, {{0, 0.5 + rise}, {0.25, 0.2 + rise}, {0.5, 1.0}, {1, 0.5 + rise}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetNodes(model, start);
        model.LeftDown(wxPoint(200, 200)); // away from every node
        EXPECT_EQ(model.GetSelection(), -1);
        // Up in two steps: the clamped node keeps its clamped level.
        model.Motion(wxPoint(200, 187), c.shift);
        model.Motion(wxPoint(200, 174), c.shift);
        ExpectNodes(model, c.expected);
        model.EndDrag();
    }

    // Down pulls the levels back towards 0.5.
    SetNodes(model, start);
    model.LeftDown(wxPoint(200, 200));
    model.Motion(wxPoint(200, 226), false);
    ExpectNodes(model, {{0, 0.5 - rise}, {0.25, 0.2 + rise}, {0.5, 0.95 - rise}, {1, 0.5 - rise}});
}

TEST_F(SpectralModel, MotionOutsideADragChangesNothing)
{
    EXPECT_FALSE(model.Motion(wxPoint(100, 20), false));
    model.LeftDown(At(0.5, 0.5));
    model.EndDrag();
    EXPECT_FALSE(model.Motion(wxPoint(100, 20), false));
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}});
}

TEST_F(SpectralModel, DoubleClickAddsAndRemovesWithinTheLimits)
{
    // An empty spot adds a node and selects it.
    model.LeftDClick(At(0.25, 0.7));
    EXPECT_EQ(model.GetSelection(), 1);
    ExpectNodes(model, {{0, 0.5}, {0.25, 0.7}, {0.5, 0.5}, {1, 0.5}}, kPixel);

    // A node with four on the curve is removed.
    model.LeftDClick(At(model.GetCurve().GetX(1), model.GetCurve().GetY(1)));
    EXPECT_EQ(model.GetSelection(), -1);
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}});

    // With three nodes a double-click on one removes nothing.
    model.LeftDClick(At(0.5, 0.5));
    EXPECT_EQ(model.GetSelection(), 1);
    EXPECT_EQ(model.GetCurve().GetCount(), 3);

    // With ten nodes an empty spot adds nothing.
    std::vector<Node> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({i / 9.0, 0.5});
    SetNodes(model, ten);
    model.LeftDClick(At(0.05, 0.95));
    EXPECT_EQ(model.GetSelection(), -1);
    EXPECT_EQ(model.GetCurve().GetCount(), 10);
}

TEST_F(SpectralModel, DoubleClickEndsTheDragOfItsSecondPress)
{
    // The second press of a double-click on a node starts a drag; the
    // double-click lets the mouse go, so later motion must not move the node.
    model.LeftDown(At(0.5, 0.5));
    model.LeftDClick(At(0.5, 0.5));
    EXPECT_FALSE(model.IsDragging());
    EXPECT_FALSE(model.Motion(At(0.2, 0.9), false));
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}});
}

TEST_F(SpectralModel, DoubleClickAtTheEdgeAddsNoSecondEndNode)
{
    // The plot's left edge maps onto x = 0, where the first node already is.
    model.LeftDClick(wxPoint(0, 30));
    EXPECT_EQ(model.GetSelection(), -1);
    EXPECT_EQ(model.GetCurve().GetCount(), 3);
}

TEST_F(SpectralModel, ArrowKeysStepTheSelectedNode)
{
    struct Case
    {
        int key;
        int modifiers;
        double dx;
        double dy;
    } cases[] = {
        {WXK_UP, wxMOD_NONE, 0, 0.1},        {WXK_UP, wxMOD_CONTROL, 0, 0.01},
        {WXK_UP, wxMOD_SHIFT, 0, 0.001},     {WXK_UP, wxMOD_CONTROL | wxMOD_SHIFT, 0, 0.1},
        {WXK_DOWN, wxMOD_NONE, 0, -0.1},     {WXK_LEFT, wxMOD_NONE, -0.1, 0},
        {WXK_RIGHT, wxMOD_CONTROL, 0.01, 0}, {WXK_RIGHT, wxMOD_ALT, 0.1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
        model.Flatten();
        model.SetSelection(1);
        EXPECT_EQ(model.KeyDown(c.key, c.modifiers), CCurveEditModel::KeyResult::Edited);
        EXPECT_NEAR(model.GetCurve().GetX(1), 0.5 + c.dx, 1e-12);
        EXPECT_NEAR(model.GetCurve().GetY(1), 0.5 + c.dy, 1e-12);
    }
}

TEST_F(SpectralModel, KeysOnEndsAndWithoutSelection)
{
    // Left and right cannot move a pinned end; up moves both ends.
    model.SetSelection(0);
    model.KeyDown(WXK_RIGHT, wxMOD_NONE);
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}});
    model.KeyDown(WXK_UP, wxMOD_NONE);
    ExpectNodes(model, {{0, 0.6}, {0.5, 0.5}, {1, 0.6}});

    model.Deselect();
    EXPECT_EQ(model.KeyDown(WXK_UP, wxMOD_NONE), CCurveEditModel::KeyResult::Skipped);
    model.SetSelection(3); // names no node, as after a curve written from outside
    EXPECT_EQ(model.KeyDown(WXK_UP, wxMOD_NONE), CCurveEditModel::KeyResult::Skipped);
    model.SetSelection(1);
    EXPECT_EQ(model.KeyDown('A', wxMOD_NONE), CCurveEditModel::KeyResult::Skipped);
    // Delete is the editor's key whatever the selection.
    EXPECT_EQ(model.KeyDown(WXK_DELETE, wxMOD_NONE), CCurveEditModel::KeyResult::Consumed);
}

TEST_F(SpectralModel, DeleteAndRemoveNodeNeedFourNodes)
{
    model.SetSelection(1);
    EXPECT_FALSE(model.CanRemoveNode());
    EXPECT_EQ(model.KeyDown(WXK_DELETE, wxMOD_NONE), CCurveEditModel::KeyResult::Consumed);
    EXPECT_FALSE(model.RemoveSelectedNode());
    EXPECT_EQ(model.GetCurve().GetCount(), 3);

    SetNodes(model, {{0, 0.5}, {0.3, 0.4}, {0.6, 0.5}, {1, 0.5}});
    model.SetSelection(1);
    EXPECT_TRUE(model.CanRemoveNode());
    EXPECT_EQ(model.KeyDown(WXK_DELETE, wxMOD_NONE), CCurveEditModel::KeyResult::Edited);
    EXPECT_EQ(model.GetSelection(), -1);
    ExpectNodes(model, {{0, 0.5}, {0.6, 0.5}, {1, 0.5}});
}

TEST_F(SpectralModel, AddNodeFromThePopup)
{
    // The right press remembers the point and selects nothing there.
    model.RightDown(At(0.75, 0.25));
    EXPECT_EQ(model.GetSelection(), -1);
    EXPECT_TRUE(model.CanAddNode());
    EXPECT_TRUE(model.AddNodeAtMenuPoint());
    EXPECT_EQ(model.GetSelection(), 2);
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {0.75, 0.25}, {1, 0.5}});

    // With a node selected, or ten nodes, "Add Node" is off.
    EXPECT_FALSE(model.CanAddNode());
    EXPECT_FALSE(model.AddNodeAtMenuPoint());
    std::vector<Node> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({i / 9.0, 0.5});
    SetNodes(model, ten);
    model.Deselect();
    EXPECT_FALSE(model.CanAddNode());

    // A press beyond the plot is clamped to its edge.
    model.Flatten();
    model.RightDown(wxPoint(300, 300));
    EXPECT_EQ(model.GetMenuPoint(), wxPoint(254, 254));
    EXPECT_EQ(model.GetSelection(), -1);
}

TEST_F(SpectralModel, RightReleaseSelectsTheNodeUnderIt)
{
    model.RightUp(At(0.5, 0.5));
    EXPECT_EQ(model.GetSelection(), 1);
    model.RightUp(wxPoint(100, 30));
    EXPECT_EQ(model.GetSelection(), -1);
}

TEST_F(SpectralModel, FlattenAndFlipKeepTheSelectionIndex)
{
    SetNodes(model, {{0, 0.2}, {0.5, 0.9}, {1, 0.2}});
    model.SetSelection(1);
    model.Flip();
    ExpectNodes(model, {{0, 0.8}, {0.5, 0.1}, {1, 0.8}});
    SetNodes(model, {{0, 0.2}, {0.3, 0.9}, {0.6, 0.9}, {1, 0.2}});
    model.SetSelection(3);
    model.Flatten();
    ExpectNodes(model, {{0, 0.5}, {0.5, 0.5}, {1, 0.5}});
    EXPECT_EQ(model.GetSelection(), 3);
    EXPECT_FALSE(model.HasSelectedNode());
    EXPECT_FALSE(model.CanRemoveNode());
    EXPECT_FALSE(model.CanAddNode());
}

TEST_F(SpectralModel, MoveOntoAnExistingXIsRefused)
{
    // Neighbours 0.01 apart: the node kept 0.01 from both lands on the right one.
    const double left = 0.25;
    const double right = left + 0.01;
    ASSERT_LE(right - 0.01, left);
    const std::vector<Node> nodes = {{0, 0.5}, {left, 0.5}, {0.255, 0.3}, {right, 0.5}, {1, 0.5}};
    SetNodes(model, nodes);
    model.SetSelection(2);
    EXPECT_FALSE(model.MoveNode(0.8, 0.9));
    ExpectNodes(model, nodes);
}

TEST_F(SpectralModel, SelectionFollowsANodeThatPassesACloseNeighbour)
{
    SetNodes(model, {{0, 0.5}, {0.39, 0.5}, {0.393, 0.3}, {0.395, 0.5}, {1, 0.5}});
    model.SetSelection(2);
    // Stopped 0.01 before 0.395, then 0.01 after 0.39: beyond its right neighbour.
    EXPECT_TRUE(model.MoveNode(0.8, 0.9));
    EXPECT_EQ(model.GetSelection(), 3);
    EXPECT_NEAR(model.GetCurve().GetX(3), 0.40, 1e-12);
    EXPECT_NEAR(model.GetCurve().GetY(3), 0.9, 1e-12);
}

TEST(CurvePlot, TinyWindowsMapFinitely)
{
    CCurvePlot plot;
    plot.SetSize(8, 8);
    EXPECT_TRUE(std::isfinite(plot.ToCurveX(3)));
    EXPECT_TRUE(std::isfinite(plot.ToCurveY(3)));
    const wxPoint clamped = plot.ClampToPlot(wxPoint(-5, 50));
    EXPECT_GE(clamped.x, 0);
    EXPECT_LE(clamped.y, 8);
}
} // namespace
