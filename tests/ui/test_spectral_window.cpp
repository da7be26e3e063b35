/*
 * Drives a spectral editor with synthetic wxWidgets events and reads the outcome from its nodes,
 * its model and its mouse capture. The fixture gives each test a fresh window of known client
 * size, and its helper hands mouse events straight to the editor's handler, so the real pointer
 * plays no part. The last test does without the fixture and creates the editor by class name
 * alone.
 */
#include "ui/spectral.h"

#include "tests/support/display.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace
{
// A shown frame holding one editor of exactly 260 x 260 client pixels.
class SpectralWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "spectral");
        editor = new CSpectral(frame, wxID_ANY, wxDefaultPosition, wxSize(260, 260), wxBORDER_NONE);
        frame->SetClientSize(260, 260);
        frame->Show();
        // A frame stretches its only child over its client area, so the size is set again after
        // showing; pixel positions in the tests depend on it.
        editor->SetSize(0, 0, 260, 260);
        ASSERT_EQ(editor->GetClientSize(), wxSize(260, 260));
    }

    void TearDown() override
    {
        // Still null when the setup was skipped, as the teardown runs even then. Destroying the
        // frame takes the editor with it.
        if (frame)
            frame->Destroy();
    }

    void Send(wxEventType type, wxPoint at, bool shift = false)
    {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(editor);
        event.SetShiftDown(shift);
        // Motion counts as made with the button held, even after a release, so only the editor's
        // own drag state can make it ignore such a move.
        event.SetLeftDown(type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION);
        editor->GetEventHandler()->ProcessEvent(event);
    }

    wxFrame* frame = nullptr;
    CSpectral* editor = nullptr;
};

TEST_F(SpectralWindow, DraggedNodeFollowsThePointer)
{
    EXPECT_EQ(editor->GetNodeCount(), 3);
    const wxPoint middle = editor->GetModel().GetPlot().ToPixel(0.5, 0.5);
    Send(wxEVT_LEFT_DOWN, middle);
    EXPECT_EQ(editor->GetSelectedNode(), 1);
    EXPECT_TRUE(editor->HasCapture());

    for (int step = 1; step <= 4; ++step)
        Send(wxEVT_MOTION, middle + wxPoint(-10 * step, -12 * step));
    Send(wxEVT_LEFT_UP, middle + wxPoint(-40, -48));
    EXPECT_FALSE(editor->HasCapture());
    EXPECT_EQ(editor->GetModel().GetPlot().ToPixel(editor->GetNodeX(1), editor->GetNodeY(1)),
              middle + wxPoint(-40, -48));

    // Motion after the release moves nothing.
    Send(wxEVT_MOTION, wxPoint(20, 20));
    EXPECT_EQ(editor->GetModel().GetPlot().ToPixel(editor->GetNodeX(1), editor->GetNodeY(1)),
              middle + wxPoint(-40, -48));
}

TEST_F(SpectralWindow, LostCaptureEndsTheDrag)
{
    const wxPoint middle = editor->GetModel().GetPlot().ToPixel(0.5, 0.5);
    Send(wxEVT_LEFT_DOWN, middle);
    ASSERT_TRUE(editor->GetModel().IsDragging());

    wxMouseCaptureLostEvent lost(editor->GetId());
    lost.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(editor->GetModel().IsDragging());

    Send(wxEVT_MOTION, middle + wxPoint(30, 30));
    EXPECT_DOUBLE_EQ(editor->GetNodeX(1), 0.5);
    EXPECT_DOUBLE_EQ(editor->GetNodeY(1), 0.5);
    // Only the event was simulated, so the real capture may still be held and must not outlive the
    // window.
    if (editor->HasCapture())
        editor->ReleaseMouse();
}

TEST_F(SpectralWindow, KeysReachTheSelectedNode)
{
    Send(wxEVT_LEFT_DOWN, editor->GetModel().GetPlot().ToPixel(0.5, 0.5));
    Send(wxEVT_LEFT_UP, editor->GetModel().GetPlot().ToPixel(0.5, 0.5));

    wxKeyEvent up(wxEVT_KEY_DOWN);
    up.m_keyCode = WXK_UP;
    up.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(up);
    // One press of Up lifts the node from 0.5 by 0.1.
    EXPECT_NEAR(editor->GetNodeY(1), 0.6, 1e-12);

    wxKeyEvent del(wxEVT_KEY_DOWN);
    del.m_keyCode = WXK_DELETE;
    del.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(del);
    EXPECT_EQ(editor->GetNodeCount(), 3); // three nodes stay
}

TEST(SpectralEditor, CreatedByClassNameWithoutWindow)
{
    wxObject* object = wxCreateDynamicObject("CSpectral");
    ASSERT_NE(object, nullptr);
    CSpectral* editor = wxDynamicCast(object, CSpectral);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetNodeCount(), 0);
    EXPECT_EQ(editor->GetNodeX(5), 0.0);
    // Plain delete suffices, since no window was ever created for this object.
    delete object;
}
} // namespace
