// Test main of the editors and dialogs: starts the toolkit once for the whole
// program, so that window tests can run under xvfb-run; without a display only
// the toolkit's base layer runs and window tests skip themselves.
//
// $HOME points to a fresh temporary folder for the whole run, so that nothing
// a test saves (presets, settings) reaches the real home folder.

#include "tests/ui/test_main.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{
bool graphical = false;
wxString homeFolder;

// A failed toolkit assertion would open a modal box under Xvfb and hang the
// run; report it as a test failure instead.
void ReportAssertion(const wxString& file, int line, const wxString& func,
                     const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion \"" << cond.utf8_str() << "\" failed in "
        << func.utf8_str() << ": " << msg.utf8_str();
}

bool HaveDisplayVariable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool StartToolkit(int& argc, char** argv)
{
    if (HaveDisplayVariable())
    {
        wxApp::SetInstance(new wxApp);
        if (wxEntryStart(argc, argv))
            return true;
        std::fprintf(stderr, "test main: the display cannot be opened; window tests are skipped\n");
    }
    wxInitialize();
    return false;
}

bool MakeScratchHome()
{
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "mz-test-ui-XXXXXX").string();
    if (error || !mkdtemp(pattern.data()))
        return false;
    homeFolder = wxString::FromUTF8(pattern);
    return setenv("HOME", pattern.c_str(), 1) == 0;
}

void RemoveScratchHome()
{
    if (homeFolder.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(homeFolder.utf8_string()), error);
}
} // namespace

namespace uitest
{
bool HasDisplay()
{
    return graphical;
}

const wxString& HomeFolder()
{
    return homeFolder;
}
} // namespace uitest

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // Listing the tests (ctest's discovery) needs neither toolkit nor home.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    if (!MakeScratchHome())
    {
        std::fprintf(stderr, "test main: cannot create a temporary home folder\n");
        return 1;
    }

    graphical = StartToolkit(argc, argv);
    wxSetAssertHandler(ReportAssertion);
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const int result = RUN_ALL_TESTS();

    if (graphical)
        wxEntryCleanup();
    else
        wxUninitialize();
    RemoveScratchHome();
    return result;
}
