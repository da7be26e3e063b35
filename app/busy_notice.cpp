#include "app/busy_notice.h"

#include <wx/busyinfo.h>

gBusyNotice::gBusyNotice(const wxString& text, wxWindow* parent) : notice(std::make_unique<wxBusyInfo>(text, parent))
{
    // Hooks registered later are asked first: a dialog shown during the work
    // reaches this one before any that was there already.
    Register();
}

gBusyNotice::~gBusyNotice()
{
    Unregister();
    End();
}

void gBusyNotice::End()
{
    notice.reset();
}

int gBusyNotice::Enter(wxDialog*)
{
    End();
    return wxID_NONE;
}

void gBusyNotice::Exit(wxDialog*)
{
}
