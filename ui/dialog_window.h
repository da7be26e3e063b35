#pragma once

// The creation steps the program's dialogs share.

#include <wx/dialog.h>

#include <functional>

// Creates the dialog's window (events stay within it), lets createControls
// build the controls and the sizer, fits the dialog around them and centres
// it. False when the window cannot be made.
bool gCreateFittedDialog(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size, long style, const std::function<void()>& createControls);
