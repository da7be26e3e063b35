/*
 * Builds the dialogs for saving and choosing presets and reads the user's answers back out of
 * their controls. Both are set up in the same order: Init clears the control pointers, Create has
 * gCreateFittedDialog run CreateControls, and only after that succeeds are the starting values
 * filled in. Saving and loading are left to the caller, which asks the getters while the dialog
 * object still exists. Deleting is the exception, since CPresets removes the file itself.
 */
#include "ui/preset_dialogs.h"

#include "app/settings.h"
#include "ktl/src/file.h"
#include "ui/dialog_window.h"
#include "ui/preset_file.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

// ------------------------------------------------------------ CSavePreset --

wxIMPLEMENT_DYNAMIC_CLASS(CSavePreset, wxDialog);

// No entries are needed: wxDialog itself ends the modal loop for buttons with the ids wxID_OK and
// wxID_CANCEL.
wxBEGIN_EVENT_TABLE(CSavePreset, wxDialog) wxEND_EVENT_TABLE()

    CSavePreset::CSavePreset(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // Must come before Create: if that fails, the pointers stay null and the getters can still be
    // called.
    Init();
    Create(parent, id, caption, pos, size, style);
}

void CSavePreset::Init()
{
    nameText = nullptr;
    saveFilmCheck = nullptr;
    saveSpectralCheck = nullptr;
    saveDynamicCheck = nullptr;
    saveGrainCheck = nullptr;
}

bool CSavePreset::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size, long style)
{
    if (!gCreateFittedDialog(this, parent, id, caption, pos, size, style, [this] { CreateControls(); }))
        return false;
    // The pointers are used unchecked, which relies on CreateControls having run by the time
    // gCreateFittedDialog returns true.
    for (wxCheckBox* box : {saveFilmCheck, saveSpectralCheck, saveDynamicCheck, saveGrainCheck})
        box->SetValue(true);
    return true;
}

void CSavePreset::CreateControls()
{
    wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);

    wxStaticBoxSizer* nameBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Preset Name"));
    dialogSizer->Add(nameBox, 0, wxEXPAND | wxALL, 5);
    nameText =
        new wxTextCtrl(nameBox->GetStaticBox(), ID_PRESET_NAME, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0);
    nameBox->Add(nameText, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxStaticBoxSizer* optionsBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Options"));
    dialogSizer->Add(optionsBox, 0, wxEXPAND | wxALL, 5);
    // Each box as wide as its label needs (a fixed width cuts a label that
    // a larger font or a translation makes longer); all of them fill the
    // group, so that they stand in one column.
    auto addOption = [&](wxWindowID id, const wxString& label) {
        // The check box is a child of the static box, not of the dialog, as wxWidgets expects for
        // controls that stand inside a wxStaticBoxSizer.
        wxCheckBox* box = new wxCheckBox(optionsBox->GetStaticBox(), id, label);
        optionsBox->Add(box, 0, wxEXPAND | wxALL, 5);
        return box;
    };
    saveFilmCheck = addOption(ID_SAVE_FILM_TYPE, _("Save Film Type"));
    saveSpectralCheck = addOption(ID_SAVE_SPECTRAL, _("Save Spectral Response"));
    saveDynamicCheck = addOption(ID_SAVE_DYNAMIC, _("Save Dynamic Range"));
    saveGrainCheck = addOption(ID_SAVE_GRAIN, _("Save Grain Settings"));

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    dialogSizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxButton* save = new wxButton(this, wxID_OK, _("&Save"));
    buttons->Add(save, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // As the default button, Save is also what Enter in the name field presses.
    save->SetDefault();
}

// Before the controls exist this gives an empty string, which gIsValidPresetName refuses as a
// name.
wxString CSavePreset::GetTypedName() const
{
    return nameText ? nameText->GetValue() : wxString();
}

// Like the three getters below, answers false while its check box does not exist, so that nothing
// is chosen for saving by mistake.
bool CSavePreset::SaveFilm() const
{
    return saveFilmCheck && saveFilmCheck->GetValue();
}

bool CSavePreset::SaveSpectral() const
{
    return saveSpectralCheck && saveSpectralCheck->GetValue();
}

bool CSavePreset::SaveDynamic() const
{
    return saveDynamicCheck && saveDynamicCheck->GetValue();
}

bool CSavePreset::SaveGrain() const
{
    return saveGrainCheck && saveGrainCheck->GetValue();
}

// --------------------------------------------------------------- CPresets --

wxIMPLEMENT_DYNAMIC_CLASS(CPresets, wxDialog);

// wxWidgets sends the update event again and again in idle time, so the Delete button follows the
// selection without a handler for selection changes.
wxBEGIN_EVENT_TABLE(CPresets, wxDialog) EVT_BUTTON(ID_PRESET_DELETE, CPresets::OnDelete)
    EVT_UPDATE_UI(ID_PRESET_DELETE, CPresets::OnDeleteUpdate) wxEND_EVENT_TABLE()

        CPresets::CPresets(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

void CPresets::Init()
{
    presetList = nullptr;
}

bool CPresets::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                      long style)
{
    if (!gCreateFittedDialog(this, parent, id, caption, pos, size, style, [this] { CreateControls(); }))
        return false;
    // Has to wait until CreateControls has made presetList, which FillList uses unchecked.
    FillList();
    return true;
}

void CPresets::CreateControls()
{
    wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    dialogSizer->Add(inner, 1, wxEXPAND | wxALL, 5);

    // With wxLB_SORT the list box decides the order, so an index here need not match one in the
    // result of gListPresetNames. That is why the other methods ask the list box for the text of
    // an entry.
    presetList =
        new wxListBox(this, ID_PRESET_LIST, wxDefaultPosition, wxSize(180, 200), 0, nullptr, wxLB_SINGLE | wxLB_SORT);
    inner->Add(presetList, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    buttons->Add(new wxButton(this, ID_PRESET_DELETE, _("&Delete")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Load only closes the dialog with wxID_OK; the caller then takes the choice from
    // GetSelectedName.
    buttons->Add(new wxButton(this, wxID_OK, _("&Load")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Appends without clearing first, so a second call would list every name twice.
void CPresets::FillList()
{
    wxString folder;
    gGetPresetsFolder(folder);
    for (const wxString& name : gListPresetNames(folder))
        presetList->Append(name);
}

wxString CPresets::GetSelectedName() const
{
    if (!presetList)
        return wxString();
    const int selection = presetList->GetSelection();
    return selection == wxNOT_FOUND ? wxString() : presetList->GetString(selection);
}

// Takes effect at once: leaving the dialog with Cancel afterwards does not bring the preset back.
void CPresets::OnDelete(wxCommandEvent&)
{
    const int selection = presetList->GetSelection();
    if (selection == wxNOT_FOUND)
        return;
    const wxString name = presetList->GetString(selection);
    // An empty name would make gPresetPath return the folder followed by the bare extension.
    if (name.empty())
        return;
    const wxString path = gPresetPath(name);
    // If the file has already gone, only the entry is left to remove.
    if (gFileExists(path))
        wxRemoveFile(path);
    presetList->Delete(selection);
}

void CPresets::OnDeleteUpdate(wxUpdateUIEvent& event)
{
    event.Enable(presetList && presetList->GetSelection() != wxNOT_FOUND);
}
