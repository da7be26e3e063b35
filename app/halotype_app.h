#pragma once
// The application object: command line, start-up order and shut-down.

#include <wx/app.h>
#include <wx/string.h>

class CMainDialog;
class wxCmdLineParser;

class HalotypeApp : public wxApp
{
public:
    ~HalotypeApp() override;

    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    // The exit status a failed start-up asks for (1: no film was found, or
    // the worker thread could not run); 0 when start-up did not fail that way.
    static int GetStartupFailureStatus();

private:
    CMainDialog* mainWindow = nullptr;
    wxString pendingFile; // the file named on the command line

    wxDECLARE_CLASS(HalotypeApp);
    wxDECLARE_EVENT_TABLE();
};
