// The main window's preset commands: saving the chosen sections of its
// settings as a preset file, and applying a preset file to its controls, the
// film filter and the pipeline.

#include "app/main_dialog.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "ktl/src/file.h"
#include "ui/dynamic.h"
#include "ui/preset_dialogs.h"
#include "ui/preset_file.h"
#include "ui/safe_yield.h"
#include "ui/spectral.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace
{
const long kSavePresetStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;

// Events run with the windows left as they are.
void PlainYield()
{
    wxYieldIfNeeded();
}

std::vector<gPresetPoint> PointsOf(const gCurve& curve)
{
    std::vector<gPresetPoint> points;
    for (int i = 0; i < curve.GetCount(); ++i)
        points.push_back({curve.GetX(i), curve.GetY(i)});
    return points;
}

// The film id of the film selected in the film list; empty when none.
wxString SelectedFilmId(const CMainDialog& window)
{
    const int film = window.GetSelectedFilm();
    if (film < 0 || !window.filmFilter)
        return wxString();
    const gFilmRecord* record = window.filmFilter->films.Film(film);
    return record ? record->id : wxString();
}

// The main window's settings, as far as the save dialog asks for them.
gPreset CollectPreset(CMainDialog& window, const CSavePreset& choice)
{
    gPreset preset;
    if (choice.SaveFilm())
    {
        preset.hasFilm = true;
        preset.film = SelectedFilmId(window);
    }
    if (choice.SaveSpectral())
    {
        preset.spectral.present = true;
        preset.spectral.enabled = window.spectralEnabledCheck->GetValue();
        const CSpectral& editor = *window.spectralEditor;
        for (int i = 0; i < editor.GetNodeCount(); ++i)
            preset.spectral.points.push_back({editor.GetNodeX(i), editor.GetNodeY(i)});
    }
    if (choice.SaveDynamic())
    {
        preset.dynamic.present = true;
        preset.dynamic.enabled = window.dynamicEnabledCheck->GetValue();
        preset.dynamic.hasAttenuation = true;
        preset.dynamic.attenuation = window.attenuationSlider->GetValue();
        preset.dynamic.points = PointsOf(window.dynamicEditor->GetCurve());
    }
    if (choice.SaveGrain())
    {
        preset.grain.present = true;
        preset.grain.enabled = window.grainEnabledCheck->GetValue();
        preset.grain.hasImageResolution = true;
        preset.grain.imageResolution = window.imageResolutionSlider->GetValue();
        preset.grain.filmFactor = window.filmFactorText->GetValue();
        preset.grain.hasIntensity = true;
        preset.grain.intensity = window.grainIntensitySlider->GetValue();
    }
    return preset;
}

void ShowLoadError(wxWindow* parent, const wxString& message)
{
    wxMessageBox(message, _("Load Preset"), wxOK | wxICON_ERROR | wxCENTRE, parent);
}
} // namespace

void CMainDialog::OnPresetSave(wxCommandEvent&)
{
    CSavePreset dialog(this, ID_SAVE_PRESET_DIALOG, _("Save Preset"), wxDefaultPosition, wxSize(400, 300),
                       kSavePresetStyle);
    // The dialog comes back with its name and options as left whenever the
    // name is refused or overwriting is declined.
    while (dialog.ShowModal() == wxID_OK)
    {
        const wxString name = gCleanPresetName(dialog.GetTypedName());
        if (!gIsValidPresetName(name))
        {
            wxMessageBox(_("Please enter a name for the preset. A name cannot be empty or begin with \".\"."),
                         _("Save Preset"), wxOK | wxICON_WARNING | wxCENTRE, this);
            continue;
        }
        const wxString path = gPresetPath(name);
        if (gFileExists(path) &&
            wxMessageBox(wxString::Format(_("The preset %s already exists.\nConfirm overwriting preset?"), name),
                         _("Save Preset"), wxOK | wxCANCEL | wxICON_QUESTION, this) != wxOK)
            continue;

        if (!gWritePresetFile(CollectPreset(*this, dialog), path))
            wxMessageBox(wxString::Format(_("Error saving preset %s"), path), _("Save Preset"),
                         wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
}

bool CMainDialog::LoadPreset(const wxString& name, bool interactive)
{
    // The whole file is read and checked first: a preset that is refused
    // changes nothing. One that cannot be read at all is refused as well, so
    // that neither the user nor a batch run mistakes it for the look it names.
    gPreset preset;
    wxString error;
    if (gReadPresetFile(gPresetPath(name), preset, &error) != gPresetReadStatus::Loaded)
    {
        ShowLoadError(this, error);
        return false;
    }
    if (!filmFilter)
        return false;

    if (preset.hasFilm)
    {
        const int film = filmFilter->films.FindByName(preset.film.utf8_string().c_str());
        const gFilmRecord* record = filmFilter->films.Film(film);
        const int entry = record ? filmTypeChoice->FindString(record->film, false) : wxNOT_FOUND;
        if (entry == wxNOT_FOUND)
        {
            ShowLoadError(this, _("The film defined in the preset is not present. Preset cannot be loaded."));
            return false;
        }
        filmTypeChoice->SetSelection(entry);
        filmCurveReady = false;
        SelectFilm(true);
        // The preset's curves must replace the film's own, so the film's
        // curves have to be in place first.
        if (interactive)
        {
            WaitForFilmCurve();
        }
        else
        {
            filmFilter->Update(false);
            gSafeYield();
        }
    }

    {
        gPipeLineHold hold(gGetPipeLine());

        if (preset.spectral.present)
        {
            filmFilter->SetSpectralEnabled(preset.spectral.enabled);
            spectralEnabledCheck->SetValue(preset.spectral.enabled);
            spectralEditor->ClearNodes();
            for (const gPresetPoint& point : preset.spectral.points)
                spectralEditor->AddNode(point.x, point.y);
            CurveEdited();
            spectralEditor->Redraw();
            if (!interactive)
            {
                filmFilter->Update(false);
                gSafeYield();
            }
        }
        PlainYield();

        if (preset.dynamic.present)
        {
            filmFilter->SetDynamicEnabled(preset.dynamic.enabled);
            dynamicEnabledCheck->SetValue(preset.dynamic.enabled);
            gCurve& curve = dynamicEditor->GetCurve();
            curve.Clear();
            for (const gPresetPoint& point : preset.dynamic.points)
                curve.AddPoint(point.x, point.y);
            filmFilter->SetToneCurve(curve);
            dynamicEditor->Redraw(true);
            if (preset.dynamic.hasAttenuation)
            {
                attenuationSlider->SetValue(preset.dynamic.attenuation);
                ApplyAttenuation(false);
            }
            if (!interactive)
            {
                filmFilter->Update(false);
                gSafeYield();
            }
        }
        PlainYield();

        if (preset.grain.present)
        {
            filmFilter->SetGrainEnabled(preset.grain.enabled);
            grainEnabledCheck->SetValue(preset.grain.enabled);
            if (preset.grain.hasImageResolution)
                ApplyImageResolution(preset.grain.imageResolution);
            if (!preset.grain.filmFactor.empty())
            {
                filmFactorText->ChangeValue(preset.grain.filmFactor);
                ApplyFilmFactorText();
            }
            if (preset.grain.hasIntensity)
            {
                grainIntensitySlider->SetValue(preset.grain.intensity);
                ApplyGrainIntensity();
            }
            if (!interactive)
            {
                filmFilter->Update(false);
                gSafeYield();
            }
        }
    }
    gSafeYield();
    return true;
}
