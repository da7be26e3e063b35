// The view commands that set the pipeline's zoom and switches, the engine's
// notifications, the title, and the help and about commands.

#include "app/main_dialog.h"

#include "app/main_window_rules.h"
#include "app/product.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "engine/platform_paths.h"
#include "ui/dynamic.h"
#include "ui/grain_histogram.h"
#include "ui/proxy.h"
#include "ui/spectral.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdint>

void CMainDialog::UpdateView(bool force)
{
    const int entry = zoomChoice->GetSelection();
    const int zoom =
        entry < 0 ? 0 : static_cast<int>(reinterpret_cast<std::intptr_t>(zoomChoice->GetClientData(entry)));
    CProxy* preview = previewContainer->GetProxy();
    preview->SetFitMode(zoom == 0);
    gGetPipeLine()->SetView(zoom / 100.0f, preview->GetClientSize(), force);
    previewContainer->Refresh();
}

void CMainDialog::UpdateTitle(const wxString& fileName)
{
    SetTitle(fileName.empty() ? wxString(MZ_APP_NAME) : wxString(MZ_APP_NAME) + " - " + fileName);
}

void CMainDialog::ProxyReady()
{
}

void CMainDialog::SelectZoom(int entry)
{
    if (entry == zoomChoice->GetSelection())
        return;
    zoomIndex = entry;
    zoomChoice->SetSelection(entry);
    UpdateView(false);
}

void CMainDialog::OnMenuFitOnScreen(wxCommandEvent&)
{
    SelectZoom(0);
}

void CMainDialog::OnMenuActualPixels(wxCommandEvent&)
{
    SelectZoom(1);
}

void CMainDialog::OnMenuZoomIn(wxCommandEvent&)
{
    SelectZoom(gZoomInStep(zoomChoice->GetSelection()));
}

void CMainDialog::OnMenuZoomOut(wxCommandEvent&)
{
    SelectZoom(gZoomOutStep(zoomChoice->GetSelection()));
}

void CMainDialog::OnZoom(wxCommandEvent&)
{
    const int entry = zoomChoice->GetSelection();
    if (entry == zoomIndex)
        return;
    zoomIndex = entry;
    UpdateView(false);
}

void CMainDialog::OnPreviewEnabled(wxCommandEvent& event)
{
    gGetPipeLine()->SetPreviewEnabled(event.IsChecked());
}

void CMainDialog::OnSplitScreen(wxCommandEvent& event)
{
    gGetPipeLine()->SetSplitView(event.IsChecked());
}

void CMainDialog::OnSplitScreenUpdate(wxUpdateUIEvent& event)
{
    event.Enable(filmFilter && filmFilter->IsGrainLoaded() && previewEnabledCheck->IsChecked());
}

void CMainDialog::OnMenuAbout(wxCommandEvent&)
{
    const wxString text = wxString::Format("%s v%s\n", MZ_APP_NAME " 64-Bit", MZ_APP_VERSION) +
                          wxString::Format("Build: %s %s\n", __DATE__, __TIME__);
    wxMessageBox(text, wxString::Format("About %s", MZ_APP_NAME), wxOK | wxICON_INFORMATION, this);
}

void CMainDialog::OnMenuHelp(wxCommandEvent&)
{
    wxString folder;
    gGetProgramFolder(&folder);
    // A URL with spaces and other characters escaped, which "file://%s" of
    // the bare path would not give.
    wxLaunchDefaultBrowser(wxFileName::FileNameToURL(wxFileName(folder + "Data/Help" + "/index.html")));
}

void CMainDialog::OnMenuOnline(wxCommandEvent&)
{
    wxLaunchDefaultBrowser(MZ_PRODUCT_WEB_PAGE);
}

void CMainDialog::OnFilmSpectralReady(wxCommandEvent&)
{
    if (!filmFilter)
        return;
    customCurve = false;
    // A curve that was queued before the last film change is an earlier
    // film's; the preset loader keeps waiting for the current one.
    if (filmSerialSeen == filmSerial)
        filmCurveReady = true;
    filmFilter->GetSpectralCurve(spectralEditor->GetCurve());
    spectralEditor->Deselect();
    spectralEditor->Redraw();
}

void CMainDialog::OnToneCurveReady(wxCommandEvent&)
{
    if (!filmFilter)
        return;
    filmFilter->GetToneCurve(dynamicEditor->GetCurve());
    dynamicEditor->Redraw(true);
}

void CMainDialog::OnPreviewReady(wxCommandEvent&)
{
    if (!previewContainer)
        return;
    // The new preview ends the work a "WORKING" notice announced, also when
    // both arrive before the preview has painted the notice.
    previewContainer->GetProxy()->EndWorking();
    previewContainer->Refresh();
}

void CMainDialog::OnProxyReady(wxCommandEvent&)
{
    ProxyReady();
}

void CMainDialog::OnStatusText(wxCommandEvent& event)
{
    wxString text;
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->GetStatusText(&text);
    statusText->SetLabel(text);
    // Every piece of work ends with "Ready", also work that made no new
    // preview (a full-size render, a film update without a photograph).
    if (text == "Ready" && previewContainer)
        previewContainer->GetProxy()->EndWorking();
    event.Skip();
}

void CMainDialog::OnGrainCurveReady(wxCommandEvent&)
{
    grainHistogram->SetIntensity(grainIntensitySlider->GetValue());
    grainHistogram->Refresh();
}

void CMainDialog::OnGrainLoaded(wxCommandEvent&)
{
}

void CMainDialog::OnFilterApplied(wxCommandEvent&)
{
}

void CMainDialog::OnWorking(wxCommandEvent&)
{
    previewContainer->GetProxy()->ShowWorking();
}

void CMainDialog::OnMemoryError(wxCommandEvent&)
{
    // One box at a time: further errors while it is open add nothing new.
    if (memoryErrorShown)
        return;
    memoryErrorShown = true;
    wxMessageBox(_("Not enough memory to process current image."), _("Mezzotone Memory Error"),
                 wxOK | wxICON_ERROR | wxCENTRE, this);
    memoryErrorShown = false;
}
