// Test main of the application: starts the toolkit once for the whole program
// so that the main-window tests can run under xvfb-run. Without a display only
// the toolkit's base layer starts and the window tests skip themselves.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// A failed toolkit assertion would open a modal box and hang the run.
void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion \"" << cond.utf8_str() << "\" failed in "
                                          << func.utf8_str() << ": " << msg.utf8_str();
}

bool HaveDisplayVariable()
{
    const char* x11 = std::getenv("DISPLAY");
    return x11 && *x11;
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
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const bool graphical = StartToolkit(argc, argv);
    wxSetAssertHandler(ReportAssertion);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // PNG only: the toolkit's TIFF handler would route every libtiff warning
    // of the program's own TIFF writing into error messages.
    wxImage::AddHandler(new wxPNGHandler);

    const int result = RUN_ALL_TESTS();

    if (graphical)
        wxEntryCleanup();
    else
        wxUninitialize();
    return result;
}
