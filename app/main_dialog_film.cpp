// The right-hand column: choosing a film and carrying each control's value
// into the film filter and the pipeline.

#include "app/main_dialog.h"

#include "app/client_data.h"
#include "app/main_window_rules.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "ui/dynamic.h"
#include "ui/preset_dialogs.h"
#include "ui/proxy.h"
#include "ui/spectral.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdint>

// Posted by SelectFilm once no pass runs; a spectral curve that arrives after
// it belongs to the film it applied.
wxDEFINE_EVENT(gEVT_FILM_APPLIED, wxCommandEvent);

namespace
{
// An entry out of range, including the -1 a choice reports for no selection, gives -1. The same -1
// is stored with "None" and "Custom", so callers that must tell the cases apart test the selection
// itself as well.
int ChoiceData(const wxChoice* choice, int entry)
{
    if (entry < 0 || entry >= static_cast<int>(choice->GetCount()))
        return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(choice->GetClientData(entry)));
}

// The number itself travels in the pointer, which is never dereferenced or freed. Going through
// intptr_t in both directions keeps the sign, so -1 comes back from ChoiceData as -1 on 64-bit
// systems too.
void* AsClientData(int value)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
}

// The choice owns these objects and deletes them on Clear, so a returned pointer holds only until
// SelectFilm refills the list. wxWidgets does not let one control mix such objects with the
// untyped data ChoiceData reads.
gClientData* SizeData(const wxChoice* choice, int entry)
{
    if (entry < 0 || entry >= static_cast<int>(choice->GetCount()))
        return nullptr;
    return static_cast<gClientData*>(choice->GetClientObject(entry));
}

} // namespace

int CMainDialog::GetSelectedFilm() const
{
    return filmTypeChoice ? ChoiceData(filmTypeChoice, filmTypeChoice->GetSelection()) : -1;
}

// Carries the chosen film into the size list, the filter list, the film filter and the labels.
// force goes on to SetFilm: LoadImage passes true, OnFilmType passes whether the curve was edited.
// Without a selection nothing changes; for an unknown film only the description is cleared.
void CMainDialog::SelectFilm(bool force)
{
    const int selection = filmTypeChoice->GetSelection();
    if (selection < 0)
        return;
    const int film = GetSelectedFilm();
    gFilmRecord* record = filmFilter->films.Film(film);
    if (!record)
    {
        filmInfoText->SetLabel(wxEmptyString);
        return;
    }

    wxString info;
    {
        // The hold lasts to the closing brace, so that no pass runs with the new film and the old
        // size or filter. The description is composed inside and shown after the release.
        gPipeLineHold hold(gGetPipeLine());
        lastFilmSelection = selection;
        SetGrainIntensity(100);

        filmSizeChoice->Clear();
        for (int i = 0; i < record->sizes.GetCount(); ++i)
        {
            const gFilmSizeRecord* size = *record->sizes.Item(i);
            filmSizeChoice->Append(size->name, new gClientData(size->factor));
        }
        filmSizeChoice->SetSelection(record->sizes.GetCount() < 2 ? 0 : 1);
        if (gClientData* data = SizeData(filmSizeChoice, filmSizeChoice->GetSelection()))
        {
            filmFilter->SetFilmSizeFactor(data->factor);
            filmFactorText->SetValue(gFormatFilmFactor(data->factor));
        }
        // "Custom" goes in after the film's own sizes, so with three sizes its index is 3. Its
        // factor starts at 1.0 and is replaced when ApplyFilmFactorText reads a valid number.
        customSizeIndex = filmSizeChoice->Append(_("Custom"), new gClientData(1.0f));

        customCurve = false;
        filmFilter->SetFilm(film, force);
        info = wxString::Format("%s\nExposure: %s ISO\nProcess Date: %s\n%s", record->description, record->iso,
                                record->date, record->development);
        FillFilterChoice(film);
        filmFilter->SetFilter(film, -1, false);
        ResetControls();

        // Every spectral curve the worker posted before this point is an
        // earlier film's: the hold above waited for any running pass.
        ++filmSerial;
        // Events queue in order, so the marker is handled after the curves posted before it. With
        // two quick changes from serial 4, filmSerial is 6 while filmSerialSeen goes to 5 and then
        // 6; until they match, an arriving curve may be an older film's.
        wxCommandEvent marker(gEVT_FILM_APPLIED);
        marker.SetInt(filmSerial);
        wxPostEvent(this, marker);
    }
    filmInfoText->SetLabel(info);
}

void CMainDialog::OnFilmApplied(wxCommandEvent& event)
{
    filmSerialSeen = event.GetInt();
}

void CMainDialog::FillFilterChoice(int film)
{
    filterChoice->Clear();
    // The data differ from the positions: "None" is entry 0 with -1, and filter i is entry i + 1
    // with i. Readers must go through ChoiceData; entry 2 means filter 1.
    filterChoice->Append(_("None"), AsClientData(-1));
    if (gFilmRecord* record = filmFilter->films.Film(film))
    {
        for (int i = 0; i < record->filters.GetCount(); ++i)
            filterChoice->Append((*record->filters.Item(i))->name, AsClientData(i));
    }
    filterChoice->SetSelection(0);
}

void CMainDialog::ResetControls()
{
    imageResolutionSlider->SetValue(100);
    gGetPipeLine()->SetResolution(1.0);
    imageResolutionLabel->SetLabel(_("Image Resolution: (100%)"));
    dynamicEditor->Deselect();
    spectralEditor->Deselect();
    ApplyAttenuation(true);
}

void CMainDialog::ApplyAttenuation(bool reset)
{
    if (reset)
        attenuationSlider->SetValue(0);
    const long value = reset ? 0 : attenuationSlider->GetValue();
    filmFilter->SetAttenuation(value / 100.0);
    attenuationLabel->SetLabel(wxString::Format(_("Attenuation (%ld%%)"), value));
}

void CMainDialog::ApplyGrainIntensity()
{
    const int value = grainIntensitySlider->GetValue();
    filmFilter->SetGrainIntensity(value);
    grainIntensityLabel->SetLabel(wxString::Format(_("Grain Intensity (%d%%)"), value));
}

void CMainDialog::SetGrainIntensity(int value)
{
    // Setting a slider from code sends no slider event, so the value must be carried to the filter
    // and the label explicitly.
    grainIntensitySlider->SetValue(value);
    ApplyGrainIntensity();
}

void CMainDialog::ApplyImageResolution(int value)
{
    // Values from presets are checked like the slider's own: 25 to 100.
    value = gClampImageResolution(value < 0 ? imageResolutionSlider->GetValue() : value);
    // A negative argument stands for the slider's own position. Writing the result back keeps
    // thumb, pipeline and label together: a preset's 150 becomes 100 and a resolution of 1.0.
    imageResolutionSlider->SetValue(value);
    gGetPipeLine()->SetResolution(static_cast<float>(value / 100.0f));
    imageResolutionLabel->SetLabel(wxString::Format(_("Image Resolution: (%d%%)"), value));
}

void CMainDialog::ApplyFilmFactorText()
{
    gClientData* custom = SizeData(filmSizeChoice, customSizeIndex);
    if (!custom)
        return;
    filmSizeChoice->SetSelection(customSizeIndex);

    float factor = 0.0f;
    if (gParseFilmFactor(filmFactorText->GetValue(), &factor))
    {
        custom->factor = factor;
        filmFilter->SetFilmSizeFactor(factor);
    }
    // Runs for readable and unreadable text alike: the first comes back in the standard form, the
    // second gives way to the factor last stored with "Custom".
    filmFactorText->SetValue(gFormatFilmFactor(custom->factor));
}

void CMainDialog::CurveEdited()
{
    // Only the first edit swaps the filter list for the single "Custom" entry; later edits skip
    // this and just pass the curve on. SelectFilm and RestoreFilmCurve clear the flag.
    if (!customCurve)
    {
        customCurve = true;
        filterChoice->Clear();
        filterChoice->Append(_("Custom"), AsClientData(-1));
        filterChoice->SetSelection(0);
    }
    filmFilter->SetSpectralCurve(spectralEditor->GetCurve());
}

void CMainDialog::RestoreFilmCurve()
{
    const int film = GetSelectedFilm();
    if (filmTypeChoice->GetSelection() < 0 || film < 0)
        return;
    // An edited curve has replaced the filter list, so the list is rebuilt and the last argument
    // is true. With only a filter chosen, going back to "None" is enough. With neither, nothing is
    // done.
    if (customCurve)
    {
        customCurve = false;
        FillFilterChoice(film);
        filmFilter->SetFilter(film, -1, true);
    }
    else if (filterChoice->GetSelection() != 0)
    {
        filterChoice->SetSelection(0);
        filmFilter->SetFilter(film, -1, false);
    }
}

void CMainDialog::OnRestoreFilmData(wxCommandEvent&)
{
    RestoreFilmCurve();
}

void CMainDialog::SpectralNodeSelected()
{
}

bool CMainDialog::WaitForFilmCurve()
{
    if (!filmFilter)
        return false;

    // Yield below dispatches events, so without this the user could change the film or close a
    // window in the middle of the wait. Input returns when the method ends.
    wxWindowDisabler noInput;
    wxStopWatch waited;
    while (!filmCurveReady)
    {
        // Posted events reach their handlers during the wait only through these yields. The
        // argument true makes a nested yield return quietly instead of raising an assertion.
        wxTheApp->Yield(true);
        if (filmCurveReady)
            break;
        // No pass will compute the curve (no image, preview off, worker not
        // running), or the pass that should has failed: compute it here.
        if (!PreviewPassWillRun() || waited.Time() > filmCurveWaitMs)
        {
            UpdateFilterDirectly();
            ++directFilmCurves;
            // The events of that update are queued now; take them in.
            wxTheApp->Yield(true);
            filmCurveReady = true;
            break;
        }
        wxMilliSleep(10);
    }
    return true;
}

bool CMainDialog::PreviewPassWillRun() const
{
    return workerStarted && HasImage() && previewEnabledCheck->IsChecked() &&
           previewContainer->GetClientSize().GetWidth() > 0;
}

void CMainDialog::UpdateFilterDirectly()
{
    {
        gPipeLineHold hold(gGetPipeLine());
        filmFilter->Update(true);
    }
    // No pass follows to end the update's status texts.
    ShowStatus("Ready");
}

void CMainDialog::OnFilmType(wxCommandEvent&)
{
    const int selection = filmTypeChoice->GetSelection();
    if (selection == lastFilmSelection)
        return;
    lastFilmSelection = selection;
    SelectFilm(customCurve);
}

void CMainDialog::OnSpectralEnabled(wxCommandEvent& event)
{
    filmFilter->SetSpectralEnabled(event.IsChecked());
}

void CMainDialog::OnSpectralReset(wxCommandEvent&)
{
    RestoreFilmCurve();
}

void CMainDialog::OnFilterChoice(wxCommandEvent&)
{
    const int film = GetSelectedFilm();
    if (filmTypeChoice->GetSelection() < 0 || film < 0)
        return;
    filmFilter->SetFilter(film, ChoiceData(filterChoice, filterChoice->GetSelection()), false);
}

void CMainDialog::OnDynamicEnabled(wxCommandEvent& event)
{
    filmFilter->SetDynamicEnabled(event.IsChecked());
}

void CMainDialog::OnDynamicReset(wxCommandEvent&)
{
    dynamicEditor->Reset();
    ApplyAttenuation(true);
}

void CMainDialog::OnAttenuation(wxCommandEvent&)
{
    ApplyAttenuation(false);
}

void CMainDialog::OnGrainEnabled(wxCommandEvent& event)
{
    filmFilter->SetGrainEnabled(event.IsChecked());
}

void CMainDialog::OnGrainReset(wxCommandEvent&)
{
    // The hold covers the early return too. Resolution goes back to 100% even without a film;
    // intensity and size need the film's record.
    gPipeLineHold hold(gGetPipeLine());
    imageResolutionSlider->SetValue(100);
    imageResolutionLabel->SetLabel(_("Image Resolution: (100%)"));
    gGetPipeLine()->SetResolution(1.0);

    const int film = GetSelectedFilm();
    gFilmRecord* record = filmFilter->films.Film(film);
    if (filmTypeChoice->GetSelection() < 0 || !record)
        return;
    SetGrainIntensity(100);
    filmSizeChoice->SetSelection(record->sizes.GetCount() > 1 ? 1 : 0);
    if (gClientData* data = SizeData(filmSizeChoice, filmSizeChoice->GetSelection()))
    {
        filmFilter->SetFilmSizeFactor(data->factor);
        filmFactorText->SetValue(gFormatFilmFactor(data->factor));
    }
}

void CMainDialog::OnFilmSize(wxCommandEvent&)
{
    gClientData* data = SizeData(filmSizeChoice, filmSizeChoice->GetSelection());
    if (!data)
        return;
    // For "Custom" this is the factor last typed, since ApplyFilmFactorText keeps it with the
    // entry.
    filmFactorText->SetValue(gFormatFilmFactor(data->factor));
    filmFilter->SetFilmSizeFactor(data->factor);
}

void CMainDialog::OnFilmFactorEnter(wxCommandEvent&)
{
    ApplyFilmFactorText();
}

void CMainDialog::OnFilmFactorKillFocus(wxFocusEvent& event)
{
    if (event.GetId() == ID_FILM_FACTOR)
        ApplyFilmFactorText();
    // The text control still needs the event to end its own editing.
    event.Skip();
}

void CMainDialog::OnImageResolution(wxCommandEvent&)
{
    ApplyImageResolution(-1);
}

void CMainDialog::OnGrainIntensity(wxCommandEvent&)
{
    ApplyGrainIntensity();
}

void CMainDialog::OnAttenuationUpdate(wxUpdateUIEvent& event)
{
    event.Enable(filmFilter && filmFilter->IsGrainLoaded());
}

void CMainDialog::OnImageResolutionUpdate(wxUpdateUIEvent& event)
{
    event.Enable(filmFilter && filmFilter->IsGrainLoaded());
}

void CMainDialog::OnGrainIntensityUpdate(wxUpdateUIEvent& event)
{
    event.Enable(filmFilter && filmFilter->IsGrainLoaded());
}

void CMainDialog::OnPresetLoad(wxCommandEvent&)
{
    CPresets dialog(this, ID_PRESETS_DIALOG, _("Presets"), wxDefaultPosition, wxSize(400, 300),
                    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Ending the modal loop only hides the dialog, which lives on the stack, so its selection can
    // still be read.
    const wxString name = dialog.GetSelectedName();
    if (!name.empty())
        LoadPreset(name, true);
}

// Until the film's grain is loaded its curves have not replaced the editors'
// placeholders either: a preset saved then would store those.
void CMainDialog::OnPresetLoadUpdate(wxUpdateUIEvent& event)
{
    event.Enable(filmFilter && filmFilter->IsGrainLoaded());
}

void CMainDialog::OnPresetSaveUpdate(wxUpdateUIEvent& event)
{
    event.Enable(filmFilter && filmFilter->IsGrainLoaded());
}

void CMainDialog::OnNeutralBW(wxCommandEvent& event)
{
    // The box behind this handler stays hidden; Skip hands the event on as if it had not been
    // handled here.
    event.Skip();
}

void CMainDialog::OnNeutralBWUpdate(wxUpdateUIEvent& event)
{
    event.Skip();
}

void CMainDialog::OnShowUnderExposed(wxCommandEvent& event)
{
    event.Skip();
}

void CMainDialog::OnShowOverExposed(wxCommandEvent& event)
{
    event.Skip();
}
