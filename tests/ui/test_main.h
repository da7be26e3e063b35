#pragma once

// The scratch home folder that test_main gives the whole test_ui program.

#include <wx/string.h>

#include <filesystem>
#include <string>

namespace uitest
{
// The temporary folder that $HOME points to for this test program; it is
// removed when the program ends.
const wxString& HomeFolder();

// An empty folder for the running test under the home folder:
// <home>/<group>/<test name>, emptied when a previous run left it.
std::filesystem::path FreshTestFolder(const std::string& group);
} // namespace uitest
