// The real program under Xvfb, started the way a user starts it: with a
// photograph on the command line, and with no film pack beside it. HOME is a
// temporary folder, so the user's own settings are never touched.

#include "tests/app/photo_fixture.h"
#include "tests/app/program_screen.h"
#include "tests/app/started_program.h"
#include "tests/app/x11_windows.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
