// The "Saving..." and "Loading..." notices on the screen. They stay above
// every window: a message box that opens while one is still up lies beneath
// it with its text hidden, so these tests let the real message box show and
// look at the screen while it is up. And "Loading..." must be drawn before
// the decoding holds the window up.

#include "app/drop_files.h"
#include "app/main_dialog.h"
#include "app/settings.h"
#include "ktl/src/callback.h"
#include "tests/app/native_dialog.h"
#include "tests/app/photo_fixture.h"
#include "tests/app/screen_looks.h"
#include "tests/app/started_program.h"
#include "tests/app/x11_windows.h"
#include "tests/support/display.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driving.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
        const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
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

// --- "Loading..." on the screen before the decoding starts -------------------
//
// A large photograph holds the window for seconds while it is decoded; the
// notice must already be drawn then. The load names its step before it opens
// the file: a progress callback looks at the screen at that moment, with the
// window's thread held inside the load, so nothing drawn later can count.

namespace
{
// What the screen held when the decoding was about to start.
struct ScreenAtDecoding
{
    bool looked = false;
    std::vector<X11Windows::Rect> notices; // mapped windows with an empty title
    bool fileDialogMapped = false;
    wxString status; // the main window's status line
    X11Windows::Screenshot shot;
};

class LookWhenDecodingStarts : public gPipeLineCallBack
{
public:
    bool Progress(int, int) override
    {
        return true;
    }
    void Message(const char* text) override
    {
        if (!wxIsMainThread() || screen.looked || std::string(text ? text : "") != "Load Image...")
            return;
        screen.looked = true;
        screen.notices = x11.WindowsTitled("");
        screen.fileDialogMapped = x11.HasWindow(kOpenTitle);
        if (window)
            screen.status = window->statusText->GetLabel();
        x11.GrabScreen(&screen.shot);
    }

    static constexpr const char* kOpenTitle = "Choose an image to open";
    ScreenAtDecoding screen;
    CMainDialog* window = nullptr;

private:
    X11Windows x11;
};

// On a bare display server, and under a window manager, which maps a window
// only once it has placed it (param true).
class LoadingNotice : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(LinkFilmPack());
        ASSERT_TRUE(X11Windows().IsOpen());
        if (GetParam())
        {
            if (std::system("command -v openbox >/dev/null 2>&1") != 0)
                GTEST_SKIP() << "no window manager (openbox) installed";
            manager = std::make_unique<StartedProgram>(
                ProgramStart{{"openbox", "--sm-disable"}, home.Path(""), "", home.Path("openbox.txt")});
            ASSERT_TRUE(manager->Started());
            X11Windows x11;
            ASSERT_TRUE(WaitFor([&] { return x11.HasWindowManager(); }));
        }
        oldHome = wxGetenv("HOME");
        wxSetEnv("HOME", wxString::FromUTF8(home.Path("")));
        gAppSettings->SetFolder(wxString::FromUTF8(home.Path("")));
        FreeImage_Initialise(FALSE);
        photo = home.Path("photo.tif");
        ASSERT_TRUE(WritePhotograph(photo, 64, 48));
        window = new CMainDialog(nullptr, ID_MAIN_DIALOG, "Mezzotone");
        ASSERT_TRUE(window->initialised);
        look.window = window;
        installed = std::make_unique<gPipeLineCallBackScope>(&look);
    }

    void TearDown() override
    {
        installed.reset();
        delete window;
        window = nullptr;
        // Ended cleanly, so that it takes its marks off the display that
        // later tests share.
        if (manager)
            manager->Stop();
        if (!oldHome.empty())
            wxSetEnv("HOME", oldHome);
        FreeImage_DeInitialise();
    }

    // The photograph opened, and the notice was drawn over the main window
    // when its decoding began.
    void ExpectNoticeDrawnBeforeDecoding(const std::string& name)
    {
        const std::string screenshotName = name + (GetParam() ? "_window_manager.png" : ".png");
        ASSERT_TRUE(PumpUntil([&] { return window->GetTitle().Contains("photo.tif"); }));
        const ScreenAtDecoding& screen = look.screen;
        ASSERT_TRUE(screen.looked) << "the load never named its step";
        EXPECT_EQ(screen.status, "Loading photo.tif...") << "the status line did not say what is being loaded";
        const std::string folder = std::string(MZ_BUILD_DIR) + "/tests/artifacts";
        wxFileName::Mkdir(wxString::FromUTF8(folder), 0777, wxPATH_MKDIR_FULL);
        EXPECT_TRUE(X11Windows::SavePng(screen.shot, folder + "/" + screenshotName));

        ASSERT_EQ(screen.notices.size(), 1u) << "the notice was not on the screen when the decoding began";
        const X11Windows::Rect& notice = screen.notices[0];
        EXPECT_TRUE(window->GetScreenRect().Contains(wxRect(notice.x, notice.y, notice.width, notice.height)));
        const Looks looks = LookInside(screen.shot, notice);
        EXPECT_GT(looks.lightShare, 0.6) << "the notice's window was mapped but not drawn";
        EXPECT_GE(looks.dark, 20) << "no letters in the notice";
    }

    testsupport::TempFolder home{"mz-loading"};
    wxString oldHome;
    std::string photo;
    CMainDialog* window = nullptr;
    LookWhenDecodingStarts look;
    std::unique_ptr<gPipeLineCallBackScope> installed;
    std::unique_ptr<StartedProgram> manager;
};

// Answers the open dialog with the photograph once the dialog is on the
// screen, and keeps what the screen showed then.
class OpenDialogAnswer : public wxModalDialogHook
{
public:
    explicit OpenDialogAnswer(const std::string& path) : path(path)
    {
        Register();
    }
    ~OpenDialogAnswer() override
    {
        Unregister();
    }

    bool shown = false;
    X11Windows::Screenshot withDialog;
    int x = 0, y = 0, width = 0, height = 0; // where the dialog lay

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* files = dynamic_cast<wxFileDialog*>(dialog);
        if (!files)
            return wxID_CANCEL;
        // The native dialog passes this hook twice on its way to showing.
        if (files == answered)
            return wxID_NONE;
        answered = files;
        files->SetPath(wxString::FromUTF8(path));
        wxTheApp->CallAfter([this, files] {
            // Drawn, not only mapped: the light file list over the black
            // preview.
            X11Windows x11;
            shown = PumpUntil([&] {
                return x11.WindowRect(LookWhenDecodingStarts::kOpenTitle, &x, &y, &width, &height) &&
                       x11.GrabScreen(&withDialog) &&
                       LookInside(withDialog, X11Windows::Rect{x, y, width, height}).lightShare > 0.8;
            });
            PressAccept(files);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == answered)
            answered = nullptr;
    }

private:
    std::string path;
    wxDialog* answered = nullptr;
};
} // namespace

TEST_P(LoadingNotice, IsDrawnBeforeTheStartUpFileIsDecoded)
{
    window->AddPendingFile(wxString::FromUTF8(photo));
    ASSERT_TRUE(window->Show(true));
    ExpectNoticeDrawnBeforeDecoding("loading_start_up");
}

TEST_P(LoadingNotice, IsDrawnBeforeADroppedFileIsDecoded)
{
    ASSERT_TRUE(window->Show(true));
    ASSERT_TRUE(PumpUntil([&] { return !window->startupTickPending; }));
    CDropFiles drop(window);
    wxArrayString names;
    names.Add(wxString::FromUTF8(photo));
    ASSERT_TRUE(drop.OnDropFiles(0, 0, names));
    ExpectNoticeDrawnBeforeDecoding("loading_drop");
}

TEST_P(LoadingNotice, IsDrawnOverTheClosedOpenDialogBeforeDecoding)
{
    ASSERT_TRUE(window->Show(true));
    ASSERT_TRUE(PumpUntil([&] { return !window->startupTickPending; }));
    OpenDialogAnswer answer(photo);
    window->CallAfter([this] {
        wxCommandEvent open(wxEVT_MENU, wxID_OPEN);
        window->GetEventHandler()->ProcessEvent(open);
    });
    ExpectNoticeDrawnBeforeDecoding("loading_open");
    ASSERT_TRUE(answer.shown);
    const ScreenAtDecoding& screen = look.screen;
    EXPECT_FALSE(screen.fileDialogMapped);

    // Where the dialog lay, the window beneath has drawn itself again: the
    // dialog's last picture does not stay on the screen.
    ASSERT_EQ(screen.shot.width, answer.withDialog.width);
    const X11Windows::Rect notice = screen.notices.empty() ? X11Windows::Rect() : screen.notices[0];
    const wxRect noticeRect(notice.x, notice.y, notice.width, notice.height);
    int compared = 0, unchanged = 0;
    for (int y = std::max(0, answer.y); y < std::min(screen.shot.height, answer.y + answer.height); ++y)
        for (int x = std::max(0, answer.x); x < std::min(screen.shot.width, answer.x + answer.width); ++x)
        {
            if (noticeRect.Contains(x, y))
                continue;
            ++compared;
            if (std::equal(PixelAt(screen.shot, x, y), PixelAt(screen.shot, x, y) + 3,
                           PixelAt(answer.withDialog, x, y)))
                ++unchanged;
        }
    ASSERT_GT(compared, 0);
    EXPECT_LT(static_cast<double>(unchanged) / compared, 0.5) << "the closed dialog still showed";
}

INSTANTIATE_TEST_SUITE_P(Screens, LoadingNotice, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderAWindowManager" : "OnABareDisplay";
                         });
