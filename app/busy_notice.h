#pragma once
// The "Loading..." and "Saving..." notices. The toolkit keeps its busy notice
// above every other window, so a message box opened while one is up lies
// beneath it with its text hidden. A notice therefore ends itself as soon as
// any modal dialog is about to show (the save's own error boxes come from
// inside the render), and the code that reports after the work ends the
// notice before it says anything.

#include <wx/modalhook.h>
#include <wx/string.h>

#include <memory>

class wxBusyInfo;
class wxWindow;

class gBusyNotice : private wxModalDialogHook
{
public:
    // Asks for `text` to be shown over `parent`. The window system draws it
    // only once events are handled again: work that holds this thread up
    // calls WaitUntilShown first.
    gBusyNotice(const wxString& text, wxWindow* parent);
    ~gBusyNotice() override;

    gBusyNotice(const gBusyNotice&) = delete;
    gBusyNotice& operator=(const gBusyNotice&) = delete;

    // Handles events, with user input kept from every window, until the
    // notice has been drawn on the screen and the windows have drawn what a
    // dialog closed just before uncovered; at most a couple of seconds, for a
    // display that never shows the notice.
    void WaitUntilShown();

    // Takes the notice off the screen; later calls do nothing.
    void End();

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

    std::unique_ptr<wxBusyInfo> notice;
    wxWindow* frame = nullptr; // the notice's own top-level window
};
