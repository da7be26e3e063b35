// The "Saving..." and "Loading..." notices stay above every window: a message
// box that opens while one is still up lies beneath it with its text hidden.
// These tests let the real message box show and look at the screen while it
// is up.

#include "app/main_dialog.h"
#include "app/settings.h"
#include "tests/app/photo_fixture.h"
#include "tests/app/x11_windows.h"
#include "tests/support/display.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driving.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <FreeImage.h>

namespace
{
using testsupport::LinkFilmPack;
using testsupport::PumpUntil;

// What the screen held while a message box was up.
struct MessageSeen
{
    wxString title;
    bool noticeShownOnEntry = false; // a busy notice was still shown when the box was asked for
    bool boxMapped = false;          // the box came up on the screen
    size_t noticesOnScreen = 0;      // busy notices mapped while the box was up
};

// Lets every message box really show; once it is on the screen, counts the
// busy notices there (windows with an empty title) and closes the box with
// its close box, as a user would.
class MessageWatch : public wxModalDialogHook
{
public:
    explicit MessageWatch(wxWindow* mainWindow) : mainWindow(mainWindow)
    {
        Register();
    }
    ~MessageWatch() override
    {
        Unregister();
    }

    std::vector<MessageSeen> seen;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (!dynamic_cast<wxMessageDialogBase*>(dialog))
            return wxID_CANCEL;
        MessageSeen message;
        message.title = dialog->GetTitle();
        for (wxWindow* window : wxTopLevelWindows)
        {
            if (window != mainWindow && window != dialog && window->IsShown())
                message.noticeShownOnEntry = true;
        }
        seen.push_back(message);
        const size_t index = seen.size() - 1;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        wxTheApp->CallAfter([this, index, limit] { LookWhileShown(index, limit); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
    }

private:
    // Runs inside the box's own event loop until the box is on the screen.
    void LookWhileShown(size_t index, std::chrono::steady_clock::time_point limit)
    {
        MessageSeen& message = seen[index];
        const std::string title = message.title.ToStdString();
        if (!x11.HasWindow(title))
        {
            if (std::chrono::steady_clock::now() < limit)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                wxTheApp->CallAfter([this, index, limit] { LookWhileShown(index, limit); });
                return;
            }
            // Never came up: the test fails on boxMapped; end the loop.
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* box = dynamic_cast<wxDialog*>(window))
                    box->EndModal(wxID_OK);
            return;
        }
        message.boxMapped = true;
        message.noticesOnScreen = x11.WindowsTitled("").size();
        x11.CloseWindow(title);
    }

    wxWindow* mainWindow;
    X11Windows x11;
};

class BusyNotice : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(LinkFilmPack());
        oldHome = wxGetenv("HOME");
        wxSetEnv("HOME", wxString::FromUTF8(home.Path("")));
        gAppSettings->SetFolder(wxString::FromUTF8(home.Path("")));
        FreeImage_Initialise(FALSE);

        window = new CMainDialog(nullptr, ID_MAIN_DIALOG, "Mezzotone");
        ASSERT_TRUE(window->initialised);
        watch = std::make_unique<MessageWatch>(window);

        const std::string photo = home.Path("photo.tif");
        ASSERT_TRUE(WritePhotograph(photo, 64, 48));
        window->AddPendingFile(wxString::FromUTF8(photo));
        ASSERT_TRUE(window->Show(true));
        ASSERT_TRUE(PumpUntil([&] { return window->GetTitle().Contains("photo.tif"); }));
    }

    void TearDown() override
    {
        watch.reset();
        if (window)
        {
            delete window;
            window = nullptr;
        }
        if (!oldHome.empty())
            wxSetEnv("HOME", oldHome);
        FreeImage_DeInitialise();
    }

    void ExpectNoticeGoneBeforeTheBox(const char* title)
    {
        ASSERT_EQ(watch->seen.size(), 1u);
        const MessageSeen& message = watch->seen[0];
        EXPECT_EQ(message.title, title);
        EXPECT_FALSE(message.noticeShownOnEntry) << "the busy notice still showed when the box was asked for";
        ASSERT_TRUE(message.boxMapped);
        EXPECT_EQ(message.noticesOnScreen, 0u) << "a busy notice lay over the message box";
    }

    testsupport::TempFolder home{"mz-busy"};
    wxString oldHome;
    CMainDialog* window = nullptr;
    std::unique_ptr<MessageWatch> watch;
};
} // namespace

TEST_F(BusyNotice, AFailedSaveShowsItsErrorWithTheNoticeGone)
{
    // A folder that does not exist: the render runs, writing the file fails.
    window->SaveImage(wxString::FromUTF8(home.Path("missing/result.tif")));
    ExpectNoticeGoneBeforeTheBox("Saving Image");
}

TEST_F(BusyNotice, AFailedLoadShowsItsErrorWithTheNoticeGone)
{
    const std::string broken = home.Path("broken.jpg");
    std::ofstream(broken, std::ios::binary) << "not a picture";
    window->LoadImage(wxString::FromUTF8(broken));
    ExpectNoticeGoneBeforeTheBox("Load Image");
}
