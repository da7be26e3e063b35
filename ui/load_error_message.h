#pragma once
// The message shown when an image cannot be opened, in the main window and in
// a batch run alike.

#include <wx/string.h>

// "Error loading <path>" followed by why, in plain words, when the loader said
// why: the reason of the last failed gImage::Load on this thread.
wxString gLoadErrorMessage(const wxString& path);
