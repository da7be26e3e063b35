// The main window's controls and layout: the preview on the left takes every
// spare pixel; the control column on the right and the status row at the
// bottom keep their natural sizes.

#include "app/main_dialog.h"

#include "ui/dynamic.h"
#include "ui/grain_histogram.h"
#include "ui/proxy.h"
#include "ui/spectral.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace
{
// Helvetica is only a request: where the face is missing, wxWidgets picks a substitute from the
// swiss family, so text widths can differ between machines.
wxFont HelveticaFont(int points)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Helvetica");
}

// A switched-off box that nothing in the program shows or enables.
wxCheckBox* HiddenCheck(wxWindow* parent, wxWindowID id, const wxString& label)
{
    auto* check = new wxCheckBox(parent, id, label, wxDefaultPosition, wxSize(140, -1), 0);
    check->SetValue(false);
    // A sizer gives hidden windows no space, so the row these boxes are added to leaves no gap in
    // the "Presets" box.
    check->Show(false);
    check->Enable(false);
    return check;
}

// A notebook page whose column starts with "Enabled" and "Reset"; returns
// the column.
wxBoxSizer* EditorPage(wxNotebook* notebook, wxWindowID pageId, wxWindowID enabledId, wxWindowID resetId,
                       wxPanel** page, wxCheckBox** enabled, wxButton** reset)
{
    *page = new wxPanel(notebook, pageId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // The page is so far only a child window of the notebook. The caller fills the returned column
    // and then calls AddPage, which gives the page its tab.
    auto* column = new wxBoxSizer(wxVERTICAL);
    (*page)->SetSizer(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    *enabled = new wxCheckBox(*page, enabledId, _("Enabled"), wxDefaultPosition, wxDefaultSize, 0);
    (*enabled)->SetValue(true);
    row->Add(*enabled, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    *reset = new wxButton(*page, resetId, _("Reset"), wxDefaultPosition, wxDefaultSize, 0);
    row->Add(*reset, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    return column;
}

// A page's row of a label and a choice that takes the rest of the width;
// returns the row, which may take more controls.
wxBoxSizer* ChoiceRow(wxWindow* page, wxSizer* column, const wxString& text, wxWindowID choiceId, wxStaticText** label,
                      wxChoice** choice)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxEXPAND | wxALL, 0);
    *label = new wxStaticText(page, wxID_STATIC, text, wxDefaultPosition, wxSize(60, -1));
    row->Add(*label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    *choice = new wxChoice(page, choiceId);
    // Within the row only the choice has proportion 1. Controls the caller appends with proportion
    // 0 keep their own width and the choice gives way to them, as on the grain page with the
    // factor field and its percent sign.
    row->Add(*choice, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return row;
}
} // namespace

// Builds the window from the outside in: the frame sizer, one panel, its rows and columns, then
// the notebook pages and boxes. Each window belongs to its parent and each sizer to the window or
// sizer it is put in, so the member pointers are for access and must not be deleted. It has to run
// before methods such as SelectFilm, which use the controls without a null check.
void CMainDialog::CreateControls()
{
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(frameSizer);
    mainPanel = new wxPanel(this, ID_MAIN_PANEL, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL);
    frameSizer->Add(mainPanel, 1, wxEXPAND, 0);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    mainPanel->SetSizer(panelSizer);
    topRowSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(topRowSizer, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    auto* previewColumn = new wxBoxSizer(wxVERTICAL);
    topRowSizer->Add(previewColumn, 1, wxEXPAND | wxALL, 5);
    previewContainer =
        new CProxyContainer(mainPanel, ID_PREVIEW_CONTAINER, wxDefaultPosition, wxSize(200, 200), wxBORDER_SIMPLE);
    previewColumn->Add(previewContainer, 1, wxEXPAND | wxTOP, 2);

    controlColumnSizer = new wxBoxSizer(wxVERTICAL);
    topRowSizer->Add(controlColumnSizer, 0, wxEXPAND | wxALL, 5);

    // Film choice and the chosen film's description.
    filmBoxSizer = new wxBoxSizer(wxVERTICAL);
    controlColumnSizer->Add(filmBoxSizer, 0, wxEXPAND | wxALL, 5);
    auto* filmRow = new wxBoxSizer(wxHORIZONTAL);
    filmBoxSizer->Add(filmRow, 0, wxEXPAND | wxALL, 0);
    filmTypeLabel = new wxStaticText(mainPanel, wxID_STATIC, _("Film Type:"));
    filmRow->Add(filmTypeLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The list starts empty. Its entries must carry the film number as untyped client data,
    // because GetSelectedFilm reads that and not the position.
    filmTypeChoice = new wxChoice(mainPanel, ID_FILM_TYPE);
    filmRow->Add(filmTypeChoice, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // SelectFilm later writes a four-line text here, so the placeholder has four lines too and the
    // natural height leaves room for them. wxST_NO_AUTORESIZE keeps the control from resizing
    // itself to each new label.
    filmInfoText = new wxStaticText(mainPanel, wxID_STATIC, _("Line 1\nLine Two\nLong Line Three\nLine Four"),
                                    wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
    filmBoxSizer->Add(filmInfoText, 0, wxEXPAND | wxALL, 5);

    // The order of the AddPage calls below fixes the page numbers: spectral 0, dynamic 1, grain 2.
    // LoadImage selects page 0 for a colour photograph and 2 for a grey one, so a page inserted or
    // moved here must be matched there.
    notebook = new wxNotebook(mainPanel, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxNB_TOP);

    // "Spectral Response": colour filter and the spectral editor.
    spectralPageSizer = EditorPage(notebook, ID_PAGE_SPECTRAL, ID_SPECTRAL_ENABLED, ID_SPECTRAL_RESET, &spectralPage,
                                   &spectralEnabledCheck, &spectralResetButton);
    ChoiceRow(spectralPage, spectralPageSizer, _("Filter:"), ID_FILTER, &filterLabel, &filterChoice);
    spectralEditor = new CSpectral(spectralPage, ID_SPECTRAL, wxDefaultPosition, wxSize(260, 260), wxBORDER_SUNKEN);
    spectralPageSizer->Add(spectralEditor, 1, wxEXPAND | wxALL, 5);
    notebook->AddPage(spectralPage, _("Spectral Response"));

    // "Dynamic Range": tone curve and attenuation.
    auto* dynamicSizer = EditorPage(notebook, ID_PAGE_DYNAMIC, ID_DYNAMIC_ENABLED, ID_DYNAMIC_RESET, &dynamicPage,
                                    &dynamicEnabledCheck, &dynamicResetButton);
    auto* dynamicColumn = new wxBoxSizer(wxVERTICAL);
    dynamicSizer->Add(dynamicColumn, 1, wxEXPAND | wxALL, 5);
    dynamicEditor = new CDynamic(dynamicPage, ID_DYNAMIC, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
    dynamicColumn->Add(dynamicEditor, 1, wxEXPAND | wxALL, 0);
    attenuationLabel = new wxStaticText(dynamicPage, wxID_STATIC, _("Attenuation: (100%)"));
    dynamicColumn->Add(attenuationLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    // The slider counts whole percent from 0 to 100, and ApplyAttenuation divides by 100 before
    // handing the value on, so 25 becomes 0.25.
    attenuationSlider = new wxSlider(dynamicPage, ID_ATTENUATION, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                                     wxSL_HORIZONTAL | wxSL_TOP);
    dynamicColumn->Add(attenuationSlider, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    notebook->AddPage(dynamicPage, _("Dynamic Range"));

    // "Film Grain": film size, image resolution, grain graph and intensity.
    auto* grainSizer = EditorPage(notebook, ID_PAGE_GRAIN, ID_GRAIN_ENABLED, ID_GRAIN_RESET, &grainPage,
                                  &grainEnabledCheck, &grainResetButton);
    wxBoxSizer* sizeRow =
        ChoiceRow(grainPage, grainSizer, _("Film Size:"), ID_FILM_SIZE, &filmSizeLabel, &filmSizeChoice);
    // Without wxTE_PROCESS_ENTER the field would not report the Enter key as an event, and
    // OnFilmFactorEnter depends on that.
    filmFactorText =
        new wxTextCtrl(grainPage, ID_FILM_FACTOR, _("100"), wxDefaultPosition, wxSize(50, -1), wxTE_PROCESS_ENTER);
    filmFactorText->SetMaxLength(8);
    sizeRow->Add(filmFactorText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizeRow->Add(new wxStaticText(grainPage, wxID_STATIC, _("%")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    imageResolutionLabel = new wxStaticText(grainPage, wxID_STATIC, _("Image Resolution (100%)"));
    grainSizer->Add(imageResolutionLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    // The scale runs a little past 100. ApplyImageResolution limits the value to 25 to 100 and
    // writes it back, so a thumb dragged to 103 returns to 100.
    imageResolutionSlider = new wxSlider(grainPage, ID_IMAGE_RESOLUTION, 100, 25, 104, wxDefaultPosition, wxDefaultSize,
                                         wxSL_HORIZONTAL | wxSL_TOP);
    // This is a copy: wxFont separates its shared data on the first change, so setting 9 points
    // leaves the global wxNORMAL_FONT alone.
    wxFont resolutionFont = *wxNORMAL_FONT;
    resolutionFont.SetPointSize(9);
    imageResolutionSlider->SetFont(resolutionFont);
    grainSizer->Add(imageResolutionSlider, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    grainHistogram =
        new CGrainHistogram(grainPage, ID_GRAIN_HISTOGRAM, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
    grainSizer->Add(grainHistogram, 1, wxEXPAND | wxALL, 5);
    grainIntensityLabel = new wxStaticText(grainPage, wxID_STATIC, _("Grain Intensity (100%)"));
    grainSizer->Add(grainIntensityLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    // 100 is the middle of the scale and the value that SelectFilm and OnGrainReset go back to.
    grainIntensitySlider = new wxSlider(grainPage, ID_GRAIN_INTENSITY, 100, 0, 200, wxDefaultPosition, wxDefaultSize,
                                        wxSL_HORIZONTAL | wxSL_TOP);
    grainSizer->Add(grainIntensitySlider, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    grainSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    notebook->AddPage(grainPage, _("Film Grain"));

    // With proportion 0 the notebook keeps its natural height, which wxWidgets takes from its
    // largest page, so switching tabs does not move the boxes below.
    controlColumnSizer->Add(notebook, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    // The "Presets" and "Preview" boxes side by side.
    auto* boxRow = new wxBoxSizer(wxHORIZONTAL);
    controlColumnSizer->Add(boxRow, 0, wxALL, 0);

    auto* presetsBox = new wxStaticBox(mainPanel, wxID_ANY, _("Presets"));
    // The buttons are children of mainPanel and siblings of the box, not its children. The box is
    // created first so that it lies beneath them; the sizer arranges them inside its frame and
    // owns the box.
    auto* presetsSizer = new wxStaticBoxSizer(presetsBox, wxHORIZONTAL);
    boxRow->Add(presetsSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    auto* presetsInner = new wxBoxSizer(wxVERTICAL);
    presetsSizer->Add(presetsInner, 1, wxEXPAND | wxALL, 0);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    presetsInner->Add(buttonRow, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    presetLoadButton = new wxButton(mainPanel, ID_PRESET_LOAD, _("Load"));
    buttonRow->Add(presetLoadButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    presetSaveButton = new wxButton(mainPanel, ID_PRESET_SAVE, _("Save"));
    buttonRow->Add(presetSaveButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    // The three boxes in this row are hidden, so it takes no height. neutralBWCheck must still be
    // created, since the font loop at the end calls through its pointer.
    auto* hiddenRow = new wxBoxSizer(wxHORIZONTAL);
    presetsInner->Add(hiddenRow, 0, wxALL, 0);
    neutralBWCheck = HiddenCheck(mainPanel, ID_NEUTRAL_BW, _("Neutral B&W Conversion"));
    hiddenRow->Add(neutralBWCheck, 0, wxALL, 5);
    showUnderExposedCheck = HiddenCheck(mainPanel, ID_SHOW_UNDER_EXPOSED, _("Show Under Exposed"));
    showUnderExposedCheck->SetFont(HelveticaFont(9));
    hiddenRow->Add(showUnderExposedCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    showOverExposedCheck = HiddenCheck(mainPanel, ID_SHOW_OVER_EXPOSED, _("Show Over Exposed"));
    showOverExposedCheck->SetFont(HelveticaFont(9));
    hiddenRow->Add(showOverExposedCheck, 0, wxALL, 5);

    auto* previewBox = new wxStaticBox(mainPanel, wxID_ANY, _("Preview"));
    auto* previewSizer = new wxStaticBoxSizer(previewBox, wxHORIZONTAL);
    boxRow->Add(previewSizer, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    auto* previewChecks = new wxBoxSizer(wxVERTICAL);
    previewSizer->Add(previewChecks, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
    previewEnabledCheck = new wxCheckBox(mainPanel, ID_PREVIEW_ENABLED, _("Enabled"));
    // SetValue sends no event, so nothing reacts here; PreviewPassWillRun later reads this state
    // to decide whether a preview pass can be expected.
    previewEnabledCheck->SetValue(true);
    previewChecks->Add(previewEnabledCheck, 0, wxLEFT | wxRIGHT, 5);
    splitScreenCheck = new wxCheckBox(mainPanel, ID_SPLIT_SCREEN, _("Split-Screen"));
    splitScreenCheck->SetValue(false);
    previewChecks->Add(splitScreenCheck, 0, wxLEFT | wxRIGHT, 5);
    zoomChoice = new wxChoice(mainPanel, ID_ZOOM, wxDefaultPosition, wxSize(80, -1));
    previewSizer->Add(zoomChoice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);

    // The status row: this window has no status bar.
    auto* bottomRow = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(bottomRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    statusText = new wxStaticText(mainPanel, wxID_STATIC, _("Ready"));
    bottomRow->Add(statusText, 1, wxEXPAND | wxALL, 5);
    // The label starts empty and would have almost no natural width; the explicit 60 pixels
    // reserve its place beside the stretching status text.
    statusRightText =
        new wxStaticText(mainPanel, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxSize(60, -1), wxALIGN_RIGHT);
    statusRightText->SetFont(HelveticaFont(9));
    bottomRow->Add(statusRightText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    statusBitmap = new wxStaticBitmap(mainPanel, wxID_STATIC, wxNullBitmap);
    bottomRow->Add(statusBitmap, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    bottomRow->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Leaving the film-factor field applies what was typed, like Enter.
    filmFactorText->Bind(wxEVT_KILL_FOCUS, &CMainDialog::OnFilmFactorKillFocus, this, ID_FILM_FACTOR);

    filmInfoText->SetFont(HelveticaFont(9));
    // The list type is spelled out because the entries are pointers to different classes, from
    // which a plain braced list could not deduce one element type. The loop calls through every
    // pointer, so it has to come after all these controls are created.
    for (wxWindow* control : std::initializer_list<wxWindow*>{
             filmTypeLabel,       filmTypeChoice,       notebook,          spectralEnabledCheck,
             spectralResetButton, filterLabel,          filterChoice,      dynamicEnabledCheck,
             dynamicResetButton,  attenuationLabel,     grainEnabledCheck, grainResetButton,
             filmSizeLabel,       filmSizeChoice,       filmFactorText,    imageResolutionLabel,
             grainIntensityLabel, grainIntensitySlider, presetLoadButton,  presetSaveButton,
             neutralBWCheck,      previewEnabledCheck,  splitScreenCheck,  zoomChoice,
             statusText})
        control->SetFont(HelveticaFont(8));

    // Native text fields carry more padding than the nominal 50 pixels
    // allow: keep "100.00" readable.
    const int factorWidth = filmFactorText->GetTextExtent("100.00").x + 24;
    // The text is measured after the font loop because GetTextExtent uses the field's current
    // font. A text 40 pixels wide gives a minimum of 64; one of 20 pixels gives 44, and the
    // minimum stays at 50.
    filmFactorText->SetMinSize(wxSize(std::max(50, factorWidth), -1));
}
