/*
 * Checks the preview control and its container while no pipeline is set. SetUp builds a new frame
 * and container for each case and stops early if a pipeline exists. The painting case draws into a
 * memory bitmap so that its pixels can be read back, and the mouse case hands an event straight to
 * the control's handler.
 */
#include "ui/proxy.h"

#include "engine/pipeline.h"
#include "tests/support/display.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

namespace
{
class ProxyWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(gGetPipeLine(), nullptr) << "these cases run without a pipeline";
        frame = new wxFrame(nullptr, wxID_ANY, "preview test");
        container = new CProxyContainer(frame, 10001, wxDefaultPosition, wxSize(200, 200), wxBORDER_SIMPLE);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed, and frame is then still
        // null. Destroying the frame takes its child container along.
        if (frame)
            frame->Destroy();
    }

    // Paints with routine into a white bitmap of the preview's size and
    // returns the result.
    template <class Paint> wxImage PaintedWith(Paint paint)
    {
        const wxSize size = container->GetProxy()->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight());
        {
            // The inner block ends the DC's life, and so releases the bitmap, before
            // ConvertToImage reads it.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            paint(dc);
        }
        return bitmap.ConvertToImage();
    }

    wxFrame* frame = nullptr;
    CProxyContainer* container = nullptr;
};

TEST_F(ProxyWindow, ContainerHoldsOnePreviewOfAtLeast320Square)
{
    CProxy* proxy = container->GetProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetParent(), container);
    EXPECT_EQ(proxy->GetName(), "control");
    EXPECT_EQ(container->GetName(), "panel");
    const wxSize minimum = container->GetMinClientSize();
    EXPECT_GE(minimum.GetWidth(), 320);
    EXPECT_GE(minimum.GetHeight(), 320);
    EXPECT_TRUE(proxy->IsFitMode());
    EXPECT_FALSE(proxy->IsPanning());
}

TEST_F(ProxyWindow, WithoutPipelineWorkingShowsBlackAndPreviewDrawsNothing)
{
    CProxy* proxy = container->GetProxy();
    proxy->SetSize(64, 48);
    const wxImage working = PaintedWith([&](wxDC& dc) { proxy->DrawWorking(dc); });
    // The bitmap starts white, so 0 here proves that DrawWorking painted, while the 255 below
    // shows a pixel that DrawPreview left alone.
    EXPECT_EQ(working.GetRed(0, 0), 0);
    EXPECT_EQ(working.GetBlue(63, 47), 0);
    const wxImage preview = PaintedWith([&](wxDC& dc) { proxy->DrawPreview(dc); });
    EXPECT_EQ(preview.GetRed(10, 10), 255);
}

TEST_F(ProxyWindow, PressWithoutPipelineNeitherPansNorCaptures)
{
    CProxy* proxy = container->GetProxy();
    proxy->SetFitMode(false);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(proxy);
    press.m_x = 10;
    press.m_y = 10;
    proxy->GetEventHandler()->ProcessEvent(press);
    EXPECT_FALSE(proxy->IsPanning());
    EXPECT_FALSE(proxy->HasCapture());
}
} // namespace
