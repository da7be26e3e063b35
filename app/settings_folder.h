#pragma once
// Choice of the folder that holds the settings file.

#include <wx/arrstr.h>
#include <wx/string.h>

// Usable means: the folder exists or can be made (with its parents), and a
// file can be created in it. The test file is removed again.
bool gIsUsableFolder(const wxString& folder);

// The candidates in order of preference: the user's configuration folder
// ($XDG_CONFIG_HOME, by default ~/.config) with "Mezzotone" appended, the home
// folder, the documents folder. Never a system-wide folder.
wxArrayString gSettingsFolderCandidates();

// The first usable candidate; empty when none is.
wxString gChooseSettingsFolder(const wxArrayString& candidates);
