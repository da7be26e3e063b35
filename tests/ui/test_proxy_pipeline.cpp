// The preview over a real pipeline: panning moves the pipeline's visible part,
// and painting shows the rendered preview image, with the "WORKING" notice on
// the screen only.

#include "ui/proxy.h"

#include "engine/pipeline.h"
#include "image/image.h"
#include "tests/support/display.h"
#include "tests/support/hang_limit.h"
#include "tests/ui/test_main.h"
#include "ui/proxy_model.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

// After the toolkit: FreeImage defines names the toolkit tests for.
#include <FreeImage.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// A mid-grey picture as a binary PPM.
wxString WriteGreyPpm(const fs::path& path, int width, int height)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    const std::string row(static_cast<size_t>(width) * 3, static_cast<char>(128));
    for (int y = 0; y < height; ++y)
        out << row;
    return wxString::FromUTF8(path.string());
}

class ProxyPipeline : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FreeImage_Initialise(FALSE);
    }
    static void TearDownTestSuite()
    {
        FreeImage_DeInitialise();
    }

    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(gGetPipeLine(), nullptr);
        const fs::path folder = fs::path(uitest::HomeFolder().utf8_string()) / "proxy-pipeline";
        fs::create_directories(folder);
        image = WriteGreyPpm(folder / "grey.ppm", 400, 300);

        pipeLine = new gPipeLine(&events);
        gSetPipeLine(pipeLine);
        gImage* source = gImage::Load(image.utf8_string().c_str());
        ASSERT_NE(source, nullptr);
        pipeLine->SetSourceImage(source);

        frame = new wxFrame(nullptr, wxID_ANY, "preview test");
        container = new CProxyContainer(frame, 10001);
        proxy = container->GetProxy();
        proxy->SetSize(100, 100);
        // The mouse can be captured only by a window on the screen.
        frame->Show();
        wxYield();
    }

    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        gSetPipeLine(nullptr);
        if (pipeLine)
        {
            if (pipeLine->IsRunning())
                pipeLine->Delete();
            delete pipeLine;
        }
    }

    void Send(wxEventType type, int x, int y, bool shift = false)
    {
        wxMouseEvent event(type);
        event.SetEventObject(proxy);
        event.m_x = x;
        event.m_y = y;
        event.m_shiftDown = shift;
        proxy->GetEventHandler()->ProcessEvent(event);
    }

    wxImage Painted(bool working)
    {
        const wxSize size = proxy->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight());
        {
            wxMemoryDC dc(bitmap);
            if (working)
                proxy->DrawWorking(dc);
            else
                proxy->DrawPreview(dc);
        }
        return bitmap.ConvertToImage();
    }

    wxEvtHandler events;
    gPipeLine* pipeLine = nullptr;
    wxFrame* frame = nullptr;
    CProxyContainer* container = nullptr;
    CProxy* proxy = nullptr;
    wxString image;
};

TEST_F(ProxyPipeline, DraggingMovesTheVisiblePartAgainstThePointer)
{
    pipeLine->SetView(1.0f, wxSize(100, 100), true);
    const wxRect before = pipeLine->GetVisibleRect();
    ASSERT_EQ(before, wxRect(150, 100, 100, 100));

    proxy->SetFitMode(false);
    Send(wxEVT_LEFT_DOWN, 50, 50);
    EXPECT_TRUE(proxy->IsPanning());
    EXPECT_TRUE(pipeLine->IsInteracting());
    Send(wxEVT_MOTION, 60, 45);
    EXPECT_EQ(pipeLine->GetVisibleRect(), wxRect(140, 105, 100, 100));
    Send(wxEVT_LEFT_UP, 60, 45);
    EXPECT_FALSE(proxy->IsPanning());
    EXPECT_FALSE(pipeLine->IsInteracting());
    EXPECT_FALSE(proxy->HasCapture());
}

TEST_F(ProxyPipeline, FitModeOrShiftRefusesThePan)
{
    pipeLine->SetView(1.0f, wxSize(100, 100), true);
    const wxRect before = pipeLine->GetVisibleRect();

    Send(wxEVT_LEFT_DOWN, 50, 50); // fit mode is on after construction
    Send(wxEVT_MOTION, 70, 50);
    proxy->SetFitMode(false);
    Send(wxEVT_LEFT_DOWN, 50, 50, true);
    Send(wxEVT_MOTION, 70, 50);
    EXPECT_FALSE(proxy->IsPanning());
    EXPECT_FALSE(proxy->HasCapture());
    EXPECT_FALSE(pipeLine->IsInteracting());
    EXPECT_EQ(pipeLine->GetVisibleRect(), before);
}

TEST_F(ProxyPipeline, LostCaptureEndsThePan)
{
    pipeLine->SetView(1.0f, wxSize(100, 100), true);
    proxy->SetFitMode(false);
    Send(wxEVT_LEFT_DOWN, 50, 50);
    ASSERT_TRUE(proxy->IsPanning());
    if (proxy->HasCapture())
        proxy->ReleaseMouse();
    wxMouseCaptureLostEvent lost(proxy->GetId());
    lost.SetEventObject(proxy);
    proxy->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(proxy->IsPanning());
    EXPECT_FALSE(pipeLine->IsInteracting());
}

TEST_F(ProxyPipeline, PaintsTheRenderedImageAndKeepsTheNoticeOffIt)
{
    // Let the worker render a 200 x 150 preview of the grey picture.
    pipeLine->SetView(0.0f, wxSize(200, 200), true);
    ASSERT_EQ(pipeLine->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(pipeLine->Run(), wxTHREAD_NO_ERROR);
    wxSize rendered;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (const wxImage* preview = pipeLine->LockPreviewImage())
            rendered = preview->GetSize();
        pipeLine->UnlockPreviewImage();
        if (rendered.GetWidth() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(rendered, wxSize(200, 150)) << "the worker rendered no preview";
    pipeLine->Hold(); // no further pass replaces the image while the test looks at it

    proxy->SetSize(240, 170);
    const wxPoint at = gProxyImageOffset(proxy->GetClientSize(), rendered);
    ASSERT_EQ(at, wxPoint(20, 10));
    const wxImage plain = Painted(false);
    EXPECT_EQ(plain.GetRed(5, 5), 0); // black around the picture
    const int grey = plain.GetRed(at.x + 100, at.y + 90);
    EXPECT_GT(grey, 60);
    EXPECT_LT(grey, 190);

    // The notice's box is centred 60 pixels above the picture's bottom.
    const wxImage working = Painted(true);
    EXPECT_EQ(working.GetRed(at.x + 100, at.y + 107), 191);
    EXPECT_EQ(working.GetRed(at.x + 10, at.y + 10), grey);

    // A repaint before the next preview shows the picture without the box:
    // the pipeline's image was never drawn into.
    const wxImage again = Painted(false);
    EXPECT_EQ(again.GetRed(at.x + 100, at.y + 107), grey);
    pipeLine->Release();
}
} // namespace
