#pragma once

// The two preset dialogs: CSavePreset asks for a name and which sections to
// store; CPresets lists the stored presets, deletes them and picks one to
// load. Both are shown modally from the stack of the handler that needs them.

#include "app/window_ids.h"

#include <wx/dialog.h>

class wxCheckBox;
class wxListBox;
class wxTextCtrl;

enum
{
    ID_SAVE_FILM_TYPE = 10000,
    ID_PRESET_LIST = 10041,
    ID_PRESET_DELETE = 10042,
    ID_SAVE_PRESET_DIALOG = 10043,
    ID_PRESET_NAME = 10044,
    ID_SAVE_SPECTRAL = 10045,
    ID_SAVE_DYNAMIC = 10046,
    ID_SAVE_GRAIN = 10047,
};

class CSavePreset : public wxDialog
{
public:
    CSavePreset()
    {
        Init();
    }
    CSavePreset(wxWindow* parent, wxWindowID id = ID_SAVE_PRESET_DIALOG, const wxString& caption = "Save Preset",
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // The name as typed (not yet cleaned).
    wxString GetTypedName() const;
    bool SaveFilm() const;
    bool SaveSpectral() const;
    bool SaveDynamic() const;
    bool SaveGrain() const;

    wxTextCtrl* nameText;
    wxCheckBox* saveFilmCheck;
    wxCheckBox* saveSpectralCheck;
    wxCheckBox* saveDynamicCheck;
    wxCheckBox* saveGrainCheck;

private:
    void Init();
    void CreateControls();

    wxDECLARE_DYNAMIC_CLASS(CSavePreset);
    wxDECLARE_EVENT_TABLE();
};

class CPresets : public wxDialog
{
public:
    CPresets()
    {
        Init();
    }
    CPresets(wxWindow* parent, wxWindowID id = ID_PRESETS_DIALOG, const wxString& caption = "Presets",
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
             long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // The selected preset's name; empty when nothing is selected.
    wxString GetSelectedName() const;

    wxListBox* presetList;

private:
    void Init();
    void CreateControls();
    void FillList();
    void OnDelete(wxCommandEvent& event);
    void OnDeleteUpdate(wxUpdateUIEvent& event);

    wxDECLARE_DYNAMIC_CLASS(CPresets);
    wxDECLARE_EVENT_TABLE();
};
