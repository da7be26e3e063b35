// Test main of the application: the toolkit runs for the whole program, so
// that the main-window tests can run under xvfb-run.

#include "tests/support/test_main.h"

#include <wx/image.h>
#include <wx/imagpng.h>

int main(int argc, char** argv)
{
    testsupport::TestRun run;
    // PNG only: the toolkit's TIFF handler would route every libtiff warning
    // of the program's own TIFF writing into error messages.
    run.toolkitStarted = [] { wxImage::AddHandler(new wxPNGHandler); };
    return testsupport::RunAllTests(argc, argv, run);
}
