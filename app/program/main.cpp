// The program's entry: toolkit assertions off, information-level logging, then
// the toolkit's own entry with the application object.

#include "app/halotype_app.h"

#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(HalotypeApp);

int main(int argc, char** argv)
{
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    const int status = wxEntry(argc, argv);
    // A start-up that failed for want of films or of the worker thread ends
    // with its own status instead of the toolkit's generic failure.
    if (HalotypeApp::GetStartupFailureStatus() != 0)
        return HalotypeApp::GetStartupFailureStatus();
    return status;
}
