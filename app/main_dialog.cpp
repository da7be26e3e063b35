// The main window's construction, first showing, shut-down and the hand-over
// of pending files.

#include "app/main_dialog.h"

#include "app/drop_files.h"
#include "app/main_window_rules.h"
#include "app/product.h"
#include "app/settings.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "engine/platform_paths.h"
#include "ktl/src/file.h"
#include "ui/batch_dialog.h"
#include "ui/dynamic.h"
#include "ui/grain_histogram.h"
#include "ui/proxy.h"
#include "ui/spectral.h"

#include <wx/choice.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

wxIMPLEMENT_CLASS(CMainDialog, wxFrame);

CMainDialog::CMainDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
{
    Create(parent, id, title, pos, size, style);
}

bool CMainDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
{
    gSetPipeLine(new gPipeLine(this));
    timer.SetOwner(this, wxID_ANY);
    Bind(gEVT_FILM_APPLIED, &CMainDialog::OnFilmApplied, this);

    if (!wxFrame::Create(parent, id, title, pos, size, style, "frame"))
        return false;

    if (!LoadFilmDatabase())
    {
        filesPending = false;
        startupTickPending = false;
        timer.Stop();
        Destroy();
        return false;
    }
    initialised = true;

    CreateControls();
    SetBackgroundColour(mainPanel->GetBackgroundColour());
    spectralEditor->SetMinSize(wxSize(280, 280));
    previewContainer->SetMinSize(wxSize(280, 280));
    // The menu bar first: the frame's size must leave room for it too.
    BuildMenuBar();
    FitToLayout();

    previewContainer->GetProxy()->SetDropTarget(new CDropFiles(this));

    dynamicEditor->SetFilter(this);
    spectralEditor->SetOwner(this);
    grainHistogram->SetFilter(filmFilter);

    timer.Start(500);
    return true;
}

bool CMainDialog::LoadFilmDatabase()
{
    gMonoline* filter = new gMonoline(this);
    gGetPipeLine()->AddFilter(filter);
    filmFilter = filter;

    wxString folder;
    gGetProgramFolder(&folder);
    folder += "Data/Films";
    if (filter->films.Load(folder) > 0)
        return true;

    // A pack installed beside the 32-bit program of older installers.
    folder.Replace("Program Files", "Program Files (x86)");
    if (filter->films.Load(folder) > 0)
        return true;

    wxMessageBox(_("No films were found in database. Please install a film pack before running Mezzotone."),
                 _("Mezzotone Initialization"), wxOK | wxICON_ERROR | wxCENTRE, this);
    return false;
}

bool CMainDialog::Show(bool show)
{
    if (!show || workerStarted)
        return wxFrame::Show(show);

    const gFilmCollection& films = filmFilter->films;
    filmTypeChoice->Clear();
    for (int i = 0; i < films.GetCount(); ++i)
        filmTypeChoice->Append(films.Film(i)->film, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    filmTypeChoice->SetSelection(0);

    zoomChoice->Clear();
    zoomChoice->Append(_("Zoom Fit"), reinterpret_cast<void*>(static_cast<intptr_t>(0)));
    zoomChoice->Append(wxString::Format("%d%%", 100), reinterpret_cast<void*>(static_cast<intptr_t>(100)));
    for (int percent : {75, 50, 25})
        zoomChoice->Append(wxString::Format(" %d%%", percent), reinterpret_cast<void*>(static_cast<intptr_t>(percent)));
    zoomChoice->SetSelection(0);
    zoomIndex = 0;
    // A native choice needs more than the nominal 80 pixels for "Zoom Fit".
    zoomChoice->SetMinSize(wxSize(std::max(80, zoomChoice->GetBestSize().x), -1));
    mainPanel->Layout();

    SelectFilm(false);

    gPipeLine* pipeLine = gGetPipeLine();
    if (pipeLine->Create() != wxTHREAD_NO_ERROR)
    {
        wxMessageBox(_("Could not create worker thread"), _("Message"), wxOK | wxCENTRE);
        return false;
    }
    if (pipeLine->Run() != wxTHREAD_NO_ERROR)
    {
        wxMessageBox(_("Could not start worker thread"), _("Message"), wxOK | wxCENTRE);
        return false;
    }
    workerStarted = true;

    ApplyAttenuation(true);
    // The lists' entries and the film's texts have changed the controls'
    // sizes: the frame is sized and placed for them before it is mapped, so
    // that it never shows at a size that squeezes a control.
    FitToLayout();
#ifdef __WXGTK__
    // Under a window manager the toolkit would otherwise realise the frame at
    // GTK's placeholder size of 1 x 1 and show it at that size until its
    // frame is known: the layout is squeezed into it (GTK complains), and the
    // size events of that moment would shrink the frame to its minimum. Shown
    // at once, the frame keeps its inside at the size set here and grows by
    // the frame around it.
    m_deferShow = false;
#endif
    return wxFrame::Show(true);
}

void CMainDialog::FitToLayout()
{
    const wxSize kPreferredSize(1024, 680);
    // Whatever size or minimum the frame had must not hold the layout back.
    SetMinSize(wxDefaultSize);
    mainPanel->Layout();
    const wxSize layout = ClientToWindowSize(GetSizer()->GetMinSize());
    const wxRect area = wxDisplay(this).GetClientArea();
    SetMinSize(gMinimumFrameSize(layout, area));
    // Before the first showing the size of a window manager's frame is not
    // known, and the toolkit takes it from the inside once it is: the
    // window starts with room for a usual frame, where the display has it.
    const wxSize kFrameAllowance(16, 48);
    SetSize(gStartingFrameRect(IsShown() ? layout : layout + kFrameAllowance, kPreferredSize, area));
}

bool CMainDialog::KeepRoomForLayout()
{
    // A window manager's frame becomes known only once the window is on the
    // screen; the toolkit then keeps the outer size and leaves the inside
    // less room than the layout was given.
    if (!IsShown() || !GetSizer() || !mainPanel)
        return false;
    const wxRect area = wxDisplay(this).GetClientArea();
    const wxSize needed = gMinimumFrameSize(ClientToWindowSize(GetSizer()->GetMinSize()), area);
    if (GetMinSize() != needed)
        SetMinSize(needed);
    wxRect grown;
    if (!gGrownFrameRect(GetRect(), needed, area, &grown))
        return false;
    SetSize(grown);
    return true;
}

CMainDialog::~CMainDialog()
{
    // The worker must be gone before the controls it reports to, and the
    // film filter the editors read, are destroyed.
    timer.Stop();
    StopWorker();
}

void CMainDialog::StopWorker()
{
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine)
        return;
    if (workerStarted)
        pipeLine->Delete(); // wakes the worker and waits for its end
    workerStarted = false;
    // The editors still point at the film filter, which the pipeline owns:
    // they go first, then the pipeline with its filter.
    DestroyChildren();
    gSetPipeLine(nullptr);
    delete pipeLine;
    filmFilter = nullptr;
}

void CMainDialog::OnMenuExit(wxCommandEvent&)
{
    Destroy();
}

void CMainDialog::AddPendingFile(const wxString& path)
{
    filesPending = true;
    pendingFiles.Add(path);
    timer.Start(1000);
}

void CMainDialog::QueueBatchFiles(const wxArrayString& paths)
{
    filesPending = true;
    pendingFiles = paths;
    timer.Start(1, wxTIMER_ONE_SHOT);
}

void CMainDialog::ProcessPendingFiles()
{
    if (pendingFiles.size() == 1)
    {
        LoadImage(pendingFiles[0]);
    }
    else if (!pendingFiles.empty())
    {
        CBatchDialog dialog(this, &pendingFiles, ID_BATCH_DIALOG, _("Batch Processor"), wxDefaultPosition,
                            wxSize(400, 300), wxCAPTION | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
        if (dialog.ShowModal() == wxID_OK)
        {
            wxString folder;
            gSplitPath(pendingFiles[0], &folder, nullptr, nullptr);
            gStripSeparator(folder);
            gAppSettings->lastImage = folder;
            gAppSettings->Save();
            UpdateView(true);
        }
    }
    pendingFiles.clear();
    filesPending = false;
}
