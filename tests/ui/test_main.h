#pragma once

// The scratch home folder that test_main gives the whole test_ui program.

#include <wx/string.h>

namespace uitest
{
// The temporary folder that $HOME points to for this test program; it is
// removed when the program ends.
const wxString& HomeFolder();
} // namespace uitest
