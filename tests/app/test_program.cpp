// The real program under Xvfb, started the way a user starts it: with a
// photograph on the command line, and with no film pack beside it. HOME is a
// temporary folder, so the user's own settings are never touched.

#include "tests/app/photo_fixture.h"
#include "tests/app/program_screen.h"
#include "tests/app/screen_looks.h"
#include "tests/app/started_program.h"
#include "tests/app/x11_windows.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string kProgram = std::string(MZ_BUILD_DIR) + "/app/mezzotone";

class RealProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test program depends on the program, with its film pack and
        // help pages: built together, so never missing.
        ASSERT_TRUE(wxFileExists(kProgram)) << kProgram << " has not been built";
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
    // The photograph is opened about a second after start-up.
    const std::string title = "Mezzotone - street scene.tif";
    ASSERT_TRUE(MainWindowShown(x11, title));
    // The worker's first passes (film curves, grain, preview) end with the
    // rendered photograph in the preview and "Ready" in the status line.
    ScreenCheck screen;
    EXPECT_TRUE(WaitFor([&] { return screen.Take(x11, title) && screen.PreviewIsGrey() && screen.StatusIsReady(); }))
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
    EXPECT_EQ(program.WaitForExit(), 0);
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
    ASSERT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone Initialization"); }));
    x11.CloseWindow("Mezzotone Initialization");
    EXPECT_EQ(program.WaitForExit(), 1);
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
    ASSERT_TRUE(WaitFor([&] { return wxFileExists(wxString::FromUTF8(begun)); }));

    // The decoder is held until the test lets it go, so the notice must come
    // up and stay: it is waited for, mapped and drawn, however busy the
    // computer is when the program reaches it.
    X11Windows::Screenshot shot;
    std::vector<X11Windows::Rect> notices;
    Looks looks{};
    const bool drawn = WaitFor([&] {
        if (!x11.GrabScreen(&shot))
            return false;
        notices = x11.WindowsTitled("");
        if (notices.size() != 1)
            return false;
        looks = LookInside(shot, notices[0]);
        return looks.lightShare > 0.6 && looks.dark >= 20;
    });
    const std::string artifacts = std::string(MZ_BUILD_DIR) + "/tests/artifacts";
    wxFileName::Mkdir(wxString::FromUTF8(artifacts), 0777, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(X11Windows::SavePng(shot, artifacts + "/program_loading.png"));
    ASSERT_EQ(notices.size(), 1u) << "no notice on the screen while the photograph was decoded";
    EXPECT_TRUE(drawn) << "the notice's window was mapped but not drawn, or shows no letters";
    EXPECT_GT(looks.lightShare, 0.6) << "the notice's window was mapped but not drawn";
    EXPECT_GE(looks.dark, 20) << "no letters in the notice";

    letGo.reset();
    EXPECT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone - held up.tif"); }));
    ASSERT_TRUE(x11.CloseWindow("Mezzotone - held up.tif"));
    EXPECT_EQ(program.WaitForExit(), 0);
}
