// Test main of the support library: starts the toolkit once for the whole
// program, so that tests that draw or open windows can run under xvfb-run.
// Without a display the toolkit's base layer is still started and such tests
// skip themselves (see HasDisplay in the tests that need one).

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// A failed toolkit assertion would open a modal box under Xvfb and hang the run;
// report it as a test failure instead.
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

// True when the graphical toolkit started; otherwise only its base layer runs.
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
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // Listing the tests (ctest's discovery) needs no toolkit, and runs without
    // the leak suppressions that the tests themselves get.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const bool graphical = StartToolkit(argc, argv);
    wxSetAssertHandler(ReportAssertion);
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const int result = RUN_ALL_TESTS();

    if (graphical)
    {
        wxEntryCleanup();
    }
    else
    {
        wxUninitialize();
    }
    return result;
}
