#pragma once

// Shared by the tests of the test_ui program: whether the toolkit could open a
// display (window tests skip themselves without one) and the scratch home
// folder that test_main gives the whole program.

#include <wx/string.h>

namespace uitest
{
// True when the graphical toolkit started (run under xvfb-run).
bool HasDisplay();

// The temporary folder that $HOME points to for this test program; it is
// removed when the program ends.
const wxString& HomeFolder();
} // namespace uitest

#define UITEST_SKIP_WITHOUT_DISPLAY()                                            \
    if (!uitest::HasDisplay())                                                   \
    GTEST_SKIP() << "needs a display (run under xvfb-run)"
