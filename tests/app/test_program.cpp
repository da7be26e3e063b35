// The real program under Xvfb, started the way a user starts it: with a
// photograph on the command line, and with no film pack beside it. HOME is a
// temporary folder, so the user's own settings are never touched.

#include "tests/app/photo_fixture.h"
#include "tests/app/screen_looks.h"
#include "tests/app/started_program.h"
#include "tests/app/x11_windows.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/font.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string kProgram = std::string(MZ_BUILD_DIR) + "/app/mezzotone";

// The width in pixels of "Ready" as the status line draws it.
int ReadyWidth()
{
    wxBitmap bitmap(200, 40);
    wxMemoryDC dc(bitmap);
    dc.SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Helvetica"));
    return dc.GetTextExtent("Ready").GetWidth();
}

// What the program's main window shows on the screen.
struct ScreenCheck
{
    X11Windows::Screenshot shot;
    wxRect window;
    int previewPixels = 0;  // lit pixels where the preview lies
    int colouredPixels = 0; // of those, the ones that are not grey
    int statusWidth = 0;    // the width of the status line's text

    bool Take(X11Windows& x11, const std::string& title)
    {
        return x11.WindowRect(title, &window.x, &window.y, &window.width, &window.height) && x11.GrabScreen(&shot);
    }

    const unsigned char* Pixel(int x, int y) const
    {
        return &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
    }

    // The preview fills the left half below the menus; the photograph is a
    // sweep of strong colours, its rendering all grey.
    bool PreviewIsGrey()
    {
        previewPixels = colouredPixels = 0;
        for (int y = window.y + window.height / 10; y < window.y + window.height * 8 / 10; ++y)
            for (int x = window.x + window.width / 50; x < window.x + window.width / 2; ++x)
            {
                const unsigned char* p = Pixel(x, y);
                const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
                if (high < 24)
                    continue;
                ++previewPixels;
                if (high - low > 12)
                    ++colouredPixels;
            }
        return previewPixels > 20000 && colouredPixels * 100 < previewPixels;
    }

    // The status line is the bottom row's dark text on the light background.
    bool StatusIsReady()
    {
        int first = -1, last = -1;
        for (int y = window.y + window.height - 35; y < window.y + window.height; ++y)
            for (int x = window.x; x < window.x + window.width / 2; ++x)
            {
                const unsigned char* p = Pixel(x, y);
                if (p[0] + p[1] + p[2] < 3 * 128)
                {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
            }
        statusWidth = first < 0 ? 0 : last - first + 1;
        return std::abs(statusWidth - ReadyWidth()) <= 4;
    }
};

class RealProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!wxFileExists(kProgram))
            GTEST_SKIP() << "the program has not been built";
        if (!x11.IsOpen())
            GTEST_SKIP() << "no X display";
    }

    testsupport::TempFolder home{"mz-app"};
    X11Windows x11;
};
} // namespace

TEST_F(RealProgram, OpensACommandLinePhotographAndEndsWhenClosed)
{
    const std::string photo = home.Path("street scene.tif");
    ASSERT_TRUE(WritePhotograph(photo, 320, 200));

    StartedProgram program({{kProgram, photo}, home.Path(""), "", ""});
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone - street scene.tif"); }, std::chrono::seconds(30)))
        << "the photograph is opened about a second after start-up";
    // The worker's first passes (film curves, grain, preview) end with the
    // rendered photograph in the preview and "Ready" in the status line.
    const std::string title = "Mezzotone - street scene.tif";
    ScreenCheck screen;
    EXPECT_TRUE(WaitFor([&] { return screen.Take(x11, title) && screen.PreviewIsGrey() && screen.StatusIsReady(); },
                        std::chrono::seconds(30)))
        << "preview pixels: " << screen.previewPixels << ", coloured: " << screen.colouredPixels
        << ", status text width: " << screen.statusWidth << " (\"Ready\": " << ReadyWidth() << ")";

    const std::string shot = std::string(MZ_BUILD_DIR) + "/tests/artifacts/main_window.png";
    wxFileName::Mkdir(wxString::FromUTF8(std::string(MZ_BUILD_DIR) + "/tests/artifacts"), 0777, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(X11Windows::SavePng(screen.shot, shot));

    // The help page lies beside the program.
    EXPECT_TRUE(wxFileExists(wxString::FromUTF8(std::string(MZ_BUILD_DIR) + "/app/Data/Help/index.html")));
    // The settings folder was chosen below the temporary home.
    EXPECT_TRUE(wxDirExists(wxString::FromUTF8(home.Path(".config/Mezzotone"))));

    ASSERT_TRUE(x11.CloseWindow(title));
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 0);
}

TEST_F(RealProgram, WithoutFilmsShowsTheMessageAndExitsWithStatusOne)
{
    // The program beside an empty film folder.
    const std::string folder = home.Path("bin");
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder + "/Data/Films"), 0777, wxPATH_MKDIR_FULL));
    const std::string copy = folder + "/mezzotone";
    ASSERT_TRUE(wxCopyFile(kProgram, wxString::FromUTF8(copy)));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

    StartedProgram program({{copy}, home.Path(""), "", ""});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone Initialization"); }, std::chrono::seconds(30)));
    x11.CloseWindow("Mezzotone Initialization");
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 1);
}

// The program's own thread waits for the decoding process: what the screen
// shows while the decoding is held up is what a user sees during a long load.
TEST_F(RealProgram, ShowsTheLoadingNoticeWhileTheStartUpFileIsDecoded)
{
    // The program runs from a folder of its own, beside a decoder that says
    // when the decoding has begun and goes on only once the test lets it.
    const std::string folder = home.Path("bin");
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder), 0777, wxPATH_MKDIR_FULL));
    const std::string copy = folder + "/mezzotone";
    ASSERT_TRUE(wxCopyFile(kProgram, wxString::FromUTF8(copy)));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    ASSERT_EQ(symlink((std::string(MZ_BUILD_DIR) + "/app/Data").c_str(), (folder + "/Data").c_str()), 0);
    const std::string begun = home.Path("decoding begun");
    const std::string release = home.Path("release");
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    const std::string decoder = folder + "/mezzotone-decode";
    {
        std::ofstream script(decoder);
        script << "#!/bin/sh\n: > '" << begun << "'\nread line < '" << release << "'\nexec '" << MZ_BUILD_DIR
               << "/app/mezzotone-decode' \"$@\"\n";
    }
    ASSERT_EQ(chmod(decoder.c_str(), 0755), 0);
    // Lets a waiting decoder go on, also when the test ends early.
    struct Release
    {
        std::string fifo;
        ~Release()
        {
            const int end = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0)
            {
                (void)!write(end, "\n", 1);
                close(end);
            }
        }
    };
    auto letGo = std::make_unique<Release>(Release{release});

    const std::string photo = home.Path("held up.tif");
    ASSERT_TRUE(WritePhotograph(photo, 320, 200));
    StartedProgram program({{copy, photo}, home.Path(""), "", ""});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return wxFileExists(wxString::FromUTF8(begun)); }, std::chrono::seconds(30)));

    X11Windows::Screenshot shot;
    ASSERT_TRUE(x11.GrabScreen(&shot));
    const std::vector<X11Windows::Rect> notices = x11.WindowsTitled("");
    const std::string artifacts = std::string(MZ_BUILD_DIR) + "/tests/artifacts";
    wxFileName::Mkdir(wxString::FromUTF8(artifacts), 0777, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(X11Windows::SavePng(shot, artifacts + "/program_loading.png"));
    ASSERT_EQ(notices.size(), 1u) << "no notice on the screen while the photograph was decoded";
    const Looks looks = LookInside(shot, notices[0]);
    EXPECT_GT(looks.lightShare, 0.6) << "the notice's window was mapped but not drawn";
    EXPECT_GE(looks.dark, 20) << "no letters in the notice";

    letGo.reset();
    EXPECT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone - held up.tif"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(x11.CloseWindow("Mezzotone - held up.tif"));
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 0);
}
