/*
 * Drives the tone curve's edit model with mouse and key events, without a window, and checks the
 * resulting nodes. Tests turn curve positions into window points through the model's own plot, so
 * they aim where a user would click, then read the nodes back from the curve. A drag runs from
 * LeftDown through Motion to EndDrag, and the return values tell whether a node was hit or the
 * curve changed.
 */
#include "ui/dynamic_model.h"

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

// The plot leaves 6 pixels free on each side, so 200 - 12 = 188 pixels span the range 0 to 1. A
// pointer stands on whole pixels, so a dragged node can miss its target by a fraction of this
// step.
constexpr double kPixel = 1.0 / 188; // a 200 x 200 graph's plot

// Fills the curve directly, past the editing rules. Nodes are given with rising x.
void SetNodes(CCurveEditModel& model, const std::vector<Node>& nodes)
{
    model.GetCurve().Clear();
    for (const Node& node : nodes)
        model.GetCurve().AddPoint(node.x, node.y);
}

void ExpectNodes(const CCurveEditModel& model, const std::vector<Node>& expected, double tolerance = 1e-9)
{
    // A wrong count leaves this helper before the loop can index past the nodes, but the calling
    // test goes on.
    ASSERT_EQ(model.GetCurve().GetCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(model.GetCurve().GetX(static_cast<int>(i)), expected[i].x, tolerance) << "node " << i;
        EXPECT_NEAR(model.GetCurve().GetY(static_cast<int>(i)), expected[i].y, tolerance) << "node " << i;
    }
}

std::vector<Node> TenNodes()
{
    std::vector<Node> nodes;
    for (int i = 0; i < 10; ++i)
        nodes.push_back({i / 9.0, i / 9.0});
    return nodes;
}

class DynaGraphModel : public testing::Test
{
protected:
    DynaGraphModel()
    {
        // The size must be set before any point is converted, because pixel positions depend on
        // it.
        model.SetSize(200, 200);
    }

    wxPoint At(double x, double y) const
    {
        return model.GetPlot().ToPixel(x, y);
    }
    wxPoint AtNode(int i) const
    {
        return At(model.GetCurve().GetX(i), model.GetCurve().GetY(i));
    }

    CDynaGraphModel model;
};

TEST_F(DynaGraphModel, StartsWithTheIdentityAndNoSelection)
{
    ExpectNodes(model, {{0, 0}, {0.5, 0.5}, {1, 1}});
    EXPECT_EQ(model.GetSelection(), -1);
}

TEST_F(DynaGraphModel, DragMovesTheNodeUnderThePointerAndReportsTheChange)
{
    EXPECT_TRUE(model.LeftDown(AtNode(1)));
    EXPECT_TRUE(model.IsDragging());
    EXPECT_TRUE(model.Motion(At(0.3, 0.7)));
    ExpectNodes(model, {{0, 0}, {0.3, 0.7}, {1, 1}}, kPixel);
    // The node must land on the very pixel the pointer was at, which is stricter than the
    // one-pixel tolerance above.
    EXPECT_EQ(AtNode(1), At(0.3, 0.7));
    EXPECT_TRUE(model.EndDrag());
    EXPECT_FALSE(model.Motion(At(0.6, 0.1)));

    // A press and release without motion changes nothing.
    EXPECT_TRUE(model.LeftDown(AtNode(1)));
    EXPECT_FALSE(model.EndDrag());
}

TEST_F(DynaGraphModel, PressAwayFromNodesOnlyClearsTheSelection)
{
    model.SetSelection(1);
    EXPECT_FALSE(model.LeftDown(At(0.2, 0.8)));
    EXPECT_EQ(model.GetSelection(), -1);
    // The press missed every node, so no drag began and this motion must leave the curve alone.
    EXPECT_FALSE(model.Motion(At(0.5, 0.1)));
    ExpectNodes(model, {{0, 0}, {0.5, 0.5}, {1, 1}});
}

TEST_F(DynaGraphModel, EndsMoveFreelyButKeepTheirDistance)
{
    // The first node leaves x = 0 but stops 0.01 before the second node.
    model.LeftDown(AtNode(0));
    // The pointer is far right of the window. The second node stands at 0.5, so x stops at 0.5 -
    // 0.01 = 0.49, while y still follows the pointer.
    model.Motion(wxPoint(400, 20));
    EXPECT_NEAR(model.GetCurve().GetX(0), 0.49, 1e-12);
    EXPECT_NEAR(model.GetCurve().GetY(0), model.GetPlot().ToCurveY(20), 1e-12);
    EXPECT_NEAR(model.GetCurve().GetY(2), 1.0, 1e-12); // the last node stays
    model.EndDrag();

    // The second-to-last node stops 0.01 before the last one.
    model.LeftDown(AtNode(1));
    model.Motion(wxPoint(400, 100));
    EXPECT_NEAR(model.GetCurve().GetX(1), 0.99, 1e-12);
}

// A double click adds a node on an empty spot and removes the one it hits, keeping the count
// between 3 and 10. At either limit it returns false and the count stays.
TEST_F(DynaGraphModel, DoubleClickRespectsTheNodeLimits)
{
    struct Case
    {
        const char* name;
        std::vector<Node> nodes;
        bool onNode;
        bool changed;
        int count;
    } cases[] = {
        {"empty spot adds", {{0, 0}, {0.5, 0.5}, {1, 1}}, false, true, 4},
        {"node of three stays", {{0, 0}, {0.5, 0.5}, {1, 1}}, true, false, 3},
        {"node of four goes", {{0, 0}, {0.3, 0.3}, {0.6, 0.6}, {1, 1}}, true, true, 3},
        {"empty spot with ten adds nothing", TenNodes(), false, false, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetNodes(model, c.nodes);
        // The point (0.95, 0.05) lies far from the diagonal that holds all the nodes, so it can't
        // hit one by chance.
        EXPECT_EQ(model.LeftDClick(c.onNode ? AtNode(1) : At(0.95, 0.05)), c.changed);
        EXPECT_EQ(model.GetCurve().GetCount(), c.count);
    }
}

TEST_F(DynaGraphModel, DoubleClickEndsTheDragOfItsSecondPress)
{
    ASSERT_TRUE(model.LeftDown(AtNode(1)));
    EXPECT_FALSE(model.LeftDClick(AtNode(1))); // three nodes: nothing removed
    EXPECT_FALSE(model.IsDragging());
    // If the drag were still active, this motion would pull the node along after the double click.
    EXPECT_FALSE(model.Motion(At(0.2, 0.9)));
    ExpectNodes(model, {{0, 0}, {0.5, 0.5}, {1, 1}});
}

TEST_F(DynaGraphModel, KeysStepTheSelectedNode)
{
    model.SetSelection(1);
    // Control makes the step 0.01 and adding Shift makes it 0.1, so y goes from 0.5 to 0.51 and
    // then to 0.61. Right without modifiers also steps by 0.1.
    EXPECT_EQ(model.KeyDown(WXK_UP, wxMOD_CONTROL), CCurveEditModel::KeyResult::Edited);
    EXPECT_NEAR(model.GetCurve().GetY(1), 0.51, 1e-12);
    EXPECT_EQ(model.KeyDown(WXK_UP, wxMOD_CONTROL | wxMOD_SHIFT), CCurveEditModel::KeyResult::Edited);
    EXPECT_NEAR(model.GetCurve().GetY(1), 0.61, 1e-12);
    // An end is not pinned: Right moves the first node.
    model.SetSelection(0);
    model.KeyDown(WXK_RIGHT, wxMOD_NONE);
    EXPECT_NEAR(model.GetCurve().GetX(0), 0.1, 1e-12);
    EXPECT_NEAR(model.GetCurve().GetY(2), 1.0, 1e-12);
}

TEST_F(DynaGraphModel, FlattenRestoresTheIdentity)
{
    SetNodes(model, {{0, 0.2}, {0.4, 0.1}, {0.7, 0.9}, {1, 0.8}});
    model.SetSelection(3);
    // Puts back the three identity nodes whatever the count was, here four, and leaves the
    // selection number untouched.
    model.Flatten();
    ExpectNodes(model, {{0, 0}, {0.5, 0.5}, {1, 1}});
    EXPECT_EQ(model.GetSelection(), 3);
}
} // namespace
