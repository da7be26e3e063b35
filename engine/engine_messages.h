#pragma once
// The engine's message boxes (OK button, centred). They need the graphical
// toolkit: without a running graphical application (a test, a command-line
// run) the text goes to the toolkit's log instead of a box that nobody could
// close.

#include <wx/string.h>

class wxWindow;

// errorIcon adds the error icon; parent may be null.
void gEngineMessageBox(const wxString& text, const wxString& title, wxWindow* parent, bool errorIcon);

// Receives every message instead of the box or the log while installed (tests
// read what the user would have been told). Returns the one installed before.
using gEngineMessageSink = void (*)(const wxString& text, const wxString& title);
gEngineMessageSink gSetEngineMessageSink(gEngineMessageSink sink);
