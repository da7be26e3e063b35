// Bringing photographs in and results out: the open and batch commands,
// loading with the colour-or-grey decision, the save commands, and the one
// timer that takes up pending files, ends the start-up phase and notices the
// end of a window resize.

#include "app/main_dialog.h"

#include "app/busy_notice.h"
#include "app/main_window_rules.h"
#include "app/settings.h"
#include "engine/process_and_save.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "image/image.h"
#include "ktl/src/file.h"
#include "ui/proxy.h"
#include "ui/load_error_message.h"
#include "ui/spectral.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace
{
// GTK matches patterns case-sensitively; every pattern is offered in capitals
// too, so that "IMG_0001.JPG" is listed.
const char kOpenWildcard[] =
    "All Image Files|*.tif;*.tiff;*.jpg;*.jpeg;*.png;*.pbm;*.psd;*.TIF;*.TIFF;*.JPG;*.JPEG;*.PNG;*.PBM;*.PSD|"
    "Tiff Files (*.tif)|*.tif;*.tiff;*.TIF;*.TIFF|"
    "Jpeg Files (*.jpg)|*.jpg;*.jpeg;*.JPG;*.JPEG|"
    "PNG Files (*.png)|*.png;*.PNG|"
    "Photoshop Files (*.psd)|*.psd;*.PSD";

const char kSaveWildcard[] = "Tagged Image File Format (*.tif)|*.tif;*.TIF";

// Raised while LoadImage runs: a second load that arrives meanwhile (from a
// yield inside the first) is dropped.
bool gLoadingImage = false;

class LoadingFlag
{
public:
    LoadingFlag()
    {
        gLoadingImage = true;
    }
    ~LoadingFlag()
    {
        gLoadingImage = false;
    }
};

// Whether an image counts as grey, and whether it has colour channels at all.
struct ImageKind
{
    bool hasColourChannels;
    bool grey;
};

ImageKind ClassifyImage(const gImage& image)
{
    const int bytes = image.GetBytesPerPixel();
    if (bytes != 4 && bytes != 8)
        return {false, true};
    const bool neutral = gIsNeutralARGB(image.GetData(), image.GetWidth(), image.GetHeight(), image.GetStride(), bytes);
    return {true, neutral};
}
} // namespace

void CMainDialog::OnMenuOpen(wxCommandEvent&)
{
    wxString path;
    if (ChooseImage(path))
        LoadImage(path);
}

bool CMainDialog::ChooseImage(wxString& path)
{
    wxFileDialog dialog(this, _("Choose an image to open"), gAppSettings->lastImage, wxEmptyString, kOpenWildcard,
                        wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;

    path = dialog.GetPath();
    wxString folder;
    gSplitPath(path, &folder, nullptr, nullptr);
    gStripSeparator(folder);
    gAppSettings->lastImage = folder;
    gAppSettings->Save();
    return true;
}

void CMainDialog::OnMenuBatch(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Choose the images to batch process"), gAppSettings->lastImage, wxEmptyString,
                        kOpenWildcard, wxFD_OPEN | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;

    wxArrayString paths;
    dialog.GetPaths(paths);
    pendingFiles = paths;
    if (!pendingFiles.empty())
        ProcessPendingFiles();
}

void CMainDialog::LoadImage(const wxString& path)
{
    if (gLoadingImage)
        return;
    LoadingFlag loading;

    // The decoding holds this thread for seconds with a large photograph: the
    // status line naming the file, the notice, and the window beneath an open
    // dialog that just closed, must be on the screen before it starts.
    wxString name, extension;
    gSplitPath(path, nullptr, &name, &extension);
    ShowStatus(wxString::Format(_("Loading %s..."), name + extension).utf8_str());
    gBusyNotice busy(_("Loading..."), this);
    busy.WaitUntilShown();
    gImage* image = gImage::Load(path.utf8_str());
    busy.End();
    if (!image)
    {
        wxMessageBox(gLoadErrorMessage(path), _("Load Image"), wxOK | wxICON_ERROR | wxCENTRE, this);
        ShowStatus("Ready");
        return;
    }

    // Only now: after a failed load the photograph still open is the one
    // that saving must never replace.
    currentPath = path;
    gPipeLine* pipeLine = gGetPipeLine();
    gPipeLineHold hold(pipeLine);
    savePath.clear();
    UpdateTitle(name + extension);

    const ImageKind kind = ClassifyImage(*image);
    pipeLine->SetSourceImage(image);

    spectralEnabledCheck->Enable(kind.hasColourChannels);
    filterChoice->Enable(kind.hasColourChannels);
    spectralEditor->Enable(kind.hasColourChannels);
    spectralResetButton->Enable(kind.hasColourChannels);

    const bool colour = !kind.grey;
    spectralEnabledCheck->SetValue(colour);
    dynamicEnabledCheck->SetValue(colour);
    filmFilter->SetSpectralEnabled(colour);
    filmFilter->SetDynamicEnabled(colour);
    notebook->SetSelection(colour ? 0 : 2);

    zoomChoice->SetSelection(0);
    zoomIndex = 0;
    SelectFilm(true);
    UpdateView(true);
}

void CMainDialog::ShowStatus(const char* text)
{
    // Through the pipeline, so the text comes after the status texts that
    // loading and saving have queued meanwhile instead of being overwritten.
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->SetStatusText(text);
    statusText->SetLabel(wxString::FromUTF8(text));
}

bool CMainDialog::HasImage() const
{
    gPipeLine* pipeLine = gGetPipeLine();
    int width = 0, height = 0;
    return pipeLine && pipeLine->GetImageSize(&width, &height);
}

void CMainDialog::OnMenuSave(wxCommandEvent& event)
{
    if (savePath.empty())
        OnMenuSaveAs(event);
    else
        SaveImage(savePath);
}

void CMainDialog::OnMenuSaveAs(wxCommandEvent&)
{
    const wxString proposal = gProposeSavePath(savePath, currentPath, gAppSettings->lastImage);
    wxString folder, name;
    gSplitPath(proposal, &folder, &name, nullptr);

    for (;;)
    {
        const wxString chosen = wxFileSelector(_("Save Processed Image"), folder, name + ".tif", "tif", kSaveWildcard,
                                               wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
        if (chosen.empty())
            return;
        if (!gIsSameFile(chosen, currentPath))
        {
            savePath = chosen;
            SaveImage(savePath);
            return;
        }
        // The opened photograph stays untouched; ask again.
        wxMessageBox(_("The result cannot replace the photograph it is made from. Please choose another name."),
                     _("Saving Image"), wxOK | wxICON_ERROR | wxCENTRE, this);
        gSplitPath(chosen, &folder, &name, nullptr);
        gSplitPath(gProposeSavePath(wxEmptyString, currentPath, folder), nullptr, &name, nullptr);
    }
}

void CMainDialog::SaveImage(const wxString& path)
{
    if (path.empty())
        return;
    if (gIsSameFile(path, currentPath))
    {
        wxMessageBox(_("The result cannot replace the photograph it is made from. Please choose another name."),
                     _("Saving Image"), wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }

    wxString folder;
    gSplitPath(path, &folder, nullptr, nullptr);
    gStripSeparator(folder);
    gAppSettings->lastImage = folder;
    gAppSettings->Save();

    ShowStatus("Saving Image...");
    {
        // The render reports its own failures: the notice ends itself before
        // such a box shows.
        gBusyNotice busy(_("Saving..."), this);
        wxYield();
        // The render holds the pipeline and brings the film filter up to
        // date itself, so it needs no preview pass to have run.
        gProcessAndSave(gProcessJob(path, this));
        wxYield();
    }
    UpdateView(true);
    ShowStatus("Ready");
}

void CMainDialog::OnSaveUpdate(wxUpdateUIEvent& event)
{
    event.Enable(HasImage());
}

void CMainDialog::OnSaveAsUpdate(wxUpdateUIEvent& event)
{
    event.Enable(HasImage());
}

void CMainDialog::OnSize(wxSizeEvent& event)
{
    // Not laid out at a size that squeezes the controls: the frame grows
    // first, and the next size event lays it out.
    if (KeepRoomForLayout())
        return;
    event.Skip();
    // The toolkit also sends size events when only the layout changed (the
    // first showing of a notebook page): those must not switch the preview
    // to its quick unprocessed frames.
    const bool sizeChanged = event.GetSize() != lastFrameSize;
    lastFrameSize = event.GetSize();
    if (!sizeChanged || !filmFilter || !filmFilter->IsGrainLoaded())
        return;

    if (!resizing)
    {
        resizing = true;
        gGetPipeLine()->BeginInteraction();
    }
    UpdateView(false);
    resizeCountdown = 2;
    if (!timer.IsRunning())
        timer.Start(500);
    previewContainer->Refresh();
}

void CMainDialog::OnTimer(wxTimerEvent&)
{
    // A batch dialog opened from here runs its own event loop, in which the
    // timer keeps ticking; those ticks must not open a second one.
    if (timerBusy)
        return;
    timerBusy = true;

    switch (gNextTimerStep(filesPending, startupTickPending, resizeCountdown))
    {
    case gTimerStep::TakePendingFiles:
        if (!gTimerStillNeeded(startupTickPending, resizing))
            timer.Stop();
        ProcessPendingFiles();
        break;
    case gTimerStep::EndStartup:
        startupTickPending = false;
        break;
    case gTimerStep::CountDown:
        --resizeCountdown;
        break;
    case gTimerStep::Stop:
        if (resizing)
        {
            resizing = false;
            gGetPipeLine()->EndInteraction();
            UpdateView(false);
            Refresh();
        }
        break;
    }

    if (!gTimerStillNeeded(startupTickPending, resizing))
        timer.Stop();
    else if (!timer.IsRunning())
        timer.Start(500); // after a one-shot tick
    timerBusy = false;
}
