#include "tests/support/test_main.h"
#include "tests/support/display.h"
#include "tests/support/own_display.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

// The image library's setter of its decoding program, when the test program
// links that library (test programs of other libraries do not).
void gSetDecoderPath(const char* path) __attribute__((weak));

namespace
{
bool graphical = false;

// A failed toolkit assertion would open a modal box under Xvfb and hang the
// run; report it as a test failure instead.
void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion \"" << cond.utf8_str() << "\" failed in " << func.utf8_str() << ": " << msg.utf8_str();
}

bool HaveDisplayVariable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Lives for the whole run, so that the toolkit's display outlives the toolkit.
testsupport::OwnDisplay ownDisplay;

// True when the graphical toolkit started; otherwise only its base layer runs.
// Windows go to a display of the program's own when one can be started, else
// to the display the program was given.
bool StartToolkit(testsupport::Toolkit toolkit, int& argc, char** argv)
{
    if (toolkit == testsupport::Toolkit::WithWindows && (ownDisplay.Start() || HaveDisplayVariable()))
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

namespace testsupport
{
bool HasDisplay()
{
    return graphical;
}

int RunAllTests(int argc, char** argv, const TestRun& run)
{
    testing::InitGoogleTest(&argc, argv);

    // Listing the tests (ctest's discovery) needs no toolkit, and runs without
    // the leak suppressions that the tests themselves get.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    if (run.prepare && !run.prepare())
        return 1;
    // Images are decoded by a program that the build puts beside the
    // application, not beside the tests.
    if (gSetDecoderPath)
        gSetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");

    graphical = StartToolkit(run.toolkit, argc, argv);
    wxSetAssertHandler(ReportAssertion);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    if (run.toolkitStarted)
        run.toolkitStarted();

    const int result = RUN_ALL_TESTS();

    if (graphical)
        wxEntryCleanup();
    else
        wxUninitialize();
    if (run.finish)
        run.finish();
    return result;
}
} // namespace testsupport
