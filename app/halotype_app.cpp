/*
 * Brings the program up in a fixed order and shuts it down. The base OnInit parses the command
 * line through the two hooks here, which leave a full path in pendingFile. The main window, the
 * settings and FreeImage follow, and only then is the window shown, which starts the worker. A
 * failing step leaves no window behind and makes OnInit return false.
 */
#include "app/halotype_app.h"

#include "app/main_dialog.h"
#include "app/product.h"
#include "app/settings.h"
#include "app/settings_folder.h"
#include "engine/colour_transforms.h"
#include "engine/memory_tuning.h"

#include <wx/cmdline.h>
#include <wx/filename.h>

// After the toolkit: FreeImage defines _WINDOWS_ when it is missing.
#include <FreeImage.h>

namespace
{
int gStartupFailureStatus = 0;
}

wxIMPLEMENT_CLASS(HalotypeApp, wxApp);

wxBEGIN_EVENT_TABLE(HalotypeApp, wxApp) wxEND_EVENT_TABLE()

    HalotypeApp::~HalotypeApp() = default;

int HalotypeApp::GetStartupFailureStatus()
{
    return gStartupFailureStatus;
}

void HalotypeApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    parser.AddParam("Input File", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool HalotypeApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    if (parser.GetParamCount() > 0)
        pendingFile = parser.GetParam(0);
    else if (argc > 1)
        pendingFile = argv[1];
    // The title and the Save As proposal want the file's full path.
    if (!pendingFile.empty())
    {
        // A relative name is resolved against the current directory: "scan.tif" started from
        // /home/pics becomes /home/pics/scan.tif.
        wxFileName name(pendingFile);
        name.MakeAbsolute();
        pendingFile = name.GetFullPath();
    }
    return true;
}

bool HalotypeApp::OnInit()
{
    gTuneMemoryForLargePictures();
    gPrepareCommonTransforms();
    if (!wxApp::OnInit())
        return false;
    SetAppName(MZ_APP_NAME);

    mainWindow = new CMainDialog(nullptr, ID_MAIN_DIALOG, _(MZ_APP_NAME), wxDefaultPosition, wxDefaultSize,
                                 wxDEFAULT_FRAME_STYLE & ~wxCLIP_CHILDREN);
    if (!mainWindow->initialised)
    {
        // The window showed its message and destroyed itself.
        mainWindow = nullptr;
        gStartupFailureStatus = 1;
        return false;
    }

    const wxString folder = gChooseSettingsFolder(gSettingsFolderCandidates());
    // Start-up ends here too, but the failure status stays 0.
    if (folder.empty())
    {
        mainWindow->Destroy();
        mainWindow = nullptr;
        return false;
    }
    gAppSettings->SetFolder(folder);
    gAppSettings->Load();

    // Comes before Show starts the worker. The toolkit does not call OnExit when OnInit returns
    // false, so a failure after this point must release FreeImage itself.
    FreeImage_Initialise(FALSE);

    // Only queued here; the window's timer opens it once events are handled.
    if (!pendingFile.empty())
        mainWindow->AddPendingFile(pendingFile);

    mainWindow->Show(true);
    if (!mainWindow->IsWorkerRunning())
    {
        // The message was shown; a hidden window would keep the program
        // running with nothing on screen.
        mainWindow->Destroy();
        mainWindow = nullptr;
        FreeImage_DeInitialise();
        gStartupFailureStatus = 1;
        return false;
    }
    SetTopWindow(mainWindow);
    return true;
}

int HalotypeApp::OnExit()
{
    FreeImage_DeInitialise();
    return wxApp::OnExit();
}
