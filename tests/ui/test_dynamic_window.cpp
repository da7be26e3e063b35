/*
 * Drives the composite tone curve editor in a real window and checks its layout, dragging, reset
 * and ramp pictures. The fixture builds a frame for each window test, which then sends made-up
 * mouse events straight to the graph and reads node positions back as pixels. A filter made inside
 * a test is attached with SetFilter and detached at the end, because it is destroyed before
 * TearDown takes the frame down.
 */
#include "ui/dynamic.h"

#include "engine/monoline.h"
#include "tests/support/display.h"
#include "tests/support/window_driving.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

namespace
{
// A shown frame holding the composite editor of 220 x 220 client pixels: the
// graph beside and above the two ramps.
class DynamicWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "tone curve");
        editor = new CDynamic(frame, wxID_ANY, wxDefaultPosition, wxSize(220, 220), wxBORDER_NONE);
        frame->SetClientSize(220, 220);
        frame->Show();
        editor->SetSize(0, 0, 220, 220);
        graph = editor->GetGraph();
        ASSERT_NE(graph, nullptr);
    }

    void TearDown() override
    {
        // TearDown runs even when SetUp skipped for want of a display, and then the frame is still
        // null.
        if (frame)
            frame->Destroy();
    }

    void Send(wxEventType type, wxPoint at)
    {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(graph);
        // Motion counts as moving with the button held, so every motion sent here is a drag step;
        // a release carries the button as up.
        event.SetLeftDown(type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION);
        graph->GetEventHandler()->ProcessEvent(event);
    }

    // Where node i is drawn at the graph's present size.
    wxPoint NodePixel(int i) const
    {
        CCurvePlot plot;
        plot.SetSize(graph->GetClientSize().GetWidth(), graph->GetClientSize().GetHeight());
        return plot.ToPixel(graph->GetCurve().GetX(i), graph->GetCurve().GetY(i));
    }

    wxFrame* frame = nullptr;
    CDynamic* editor = nullptr;
    CDynaGraph* graph = nullptr;
};

TEST_F(DynamicWindow, ChildrenFrameTheGraph)
{
    EXPECT_EQ(editor->GetLeftRamp()->GetRect(), wxRect(0, 0, 20, 200));
    EXPECT_EQ(editor->GetBottomRamp()->GetRect(), wxRect(20, 200, 200, 20));
    EXPECT_EQ(graph->GetRect(), wxRect(20, 0, 200, 200));
    EXPECT_EQ(graph->GetCurve().GetCount(), 3);
    EXPECT_EQ(graph->GetModel().GetSelection(), -1);
}

TEST_F(DynamicWindow, DragHandsTheCurveToTheFilmFilter)
{
    gMonoline filter(nullptr);
    editor->SetFilter(&filter);

    // The drag goes through (-8, -10) and (-16, -20) to (-24, -30), and the release repeats the
    // last place, so the node must end exactly that far from its start.
    const wxPoint start = NodePixel(1);
    Send(wxEVT_LEFT_DOWN, start);
    EXPECT_TRUE(graph->HasCapture());
    for (int step = 1; step <= 3; ++step)
        Send(wxEVT_MOTION, start + wxPoint(-8 * step, -10 * step));
    Send(wxEVT_LEFT_UP, start + wxPoint(-24, -30));
    EXPECT_FALSE(graph->HasCapture());
    EXPECT_EQ(NodePixel(1), start + wxPoint(-24, -30));

    gCurve pending;
    filter.GetToneCurve(pending);
    EXPECT_EQ(pending, graph->GetCurve());
    editor->SetFilter(static_cast<gMonoline*>(nullptr));
}

TEST_F(DynamicWindow, LostCaptureEndsTheDrag)
{
    const wxPoint start = NodePixel(1);
    Send(wxEVT_LEFT_DOWN, start);
    ASSERT_TRUE(graph->GetModel().IsDragging());
    wxMouseCaptureLostEvent lost(graph->GetId());
    lost.SetEventObject(graph);
    graph->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(graph->GetModel().IsDragging());
    // This motion still reports the button as held, so the node stays put only because the drag
    // has ended.
    Send(wxEVT_MOTION, start + wxPoint(20, 20));
    EXPECT_EQ(NodePixel(1), start);
    // The lost-capture event was made up, so the toolkit may still list the graph as holding the
    // mouse.
    if (graph->HasCapture())
        graph->ReleaseMouse();
}

TEST_F(DynamicWindow, ResetTakesTheFilmsDefaultCurve)
{
    gMonoline filter(nullptr);
    editor->SetFilter(&filter);
    graph->GetCurve().Clear();
    graph->GetCurve().AddPoint(0, 0.3);
    graph->GetCurve().AddPoint(1, 0.6);
    editor->Reset();

    // Without a film the default is the identity, and it reaches the filter.
    gCurve identity;
    identity.AddPoint(0, 0);
    identity.AddPoint(0.5, 0.5);
    identity.AddPoint(1, 1);
    EXPECT_EQ(graph->GetCurve(), identity);
    gCurve pending;
    filter.GetToneCurve(pending);
    EXPECT_EQ(pending, identity);
    editor->SetFilter(static_cast<gMonoline*>(nullptr));
}

TEST_F(DynamicWindow, RampsShowTheToneTable)
{
    gMonoline filter(nullptr);
    editor->SetFilter(&filter);
    // A curve flat at 0.5 gives one grey along the whole ramp: half of 255 is 127.5, expected
    // below as 127. The middle pixel therefore suits both the upright and the lying ramp.
    gCurve half;
    half.AddPoint(0, 0.5);
    half.AddPoint(0.5, 0.5);
    half.AddPoint(1, 0.5);
    filter.SetToneCurve(half);
    filter.Update(true);

    editor->Redraw(true);
    // The toolkit paints the ramps when it gets to them.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return editor->GetLeftRamp()->GetRampImage() && editor->GetBottomRamp()->GetRampImage(); }, 3));
    for (CDynaRamp* ramp : {editor->GetLeftRamp(), editor->GetBottomRamp()})
    {
        const wxImage* image = ramp->GetRampImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetSize(), ramp->GetClientSize());
        EXPECT_EQ(image->GetRed(image->GetWidth() / 2, image->GetHeight() / 2), 127);
    }

    // Without a rebuild the ramps keep their picture; with one they make it anew.
    editor->Redraw(false);
    EXPECT_NE(editor->GetLeftRamp()->GetRampImage(), nullptr);
    editor->Redraw(true);
    // No events run between the redraw and this check, so the old picture is gone and the next
    // paint has not yet made a new one.
    EXPECT_EQ(editor->GetLeftRamp()->GetRampImage(), nullptr);
    editor->SetFilter(static_cast<gMonoline*>(nullptr));
}

// wxWidgets finds the classes by name and default-constructs them. No window is created and
// nothing owns the objects, so each is deleted directly.
TEST(DynamicEditor, CreatedByClassNameWithoutWindow)
{
    for (const char* name : {"CDynamic", "CDynaGraph", "CDynaRamp"})
    {
        wxObject* object = wxCreateDynamicObject(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_TRUE(object->IsKindOf(wxCLASSINFO(wxControl))) << name;
        delete object;
    }
}
} // namespace
