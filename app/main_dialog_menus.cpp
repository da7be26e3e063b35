// The main window's menu bar and its static event table.

#include "app/main_dialog.h"

#include "app/product.h"
#include "engine/pipeline_events.h"

#include <wx/menu.h>
#include <wx/textctrl.h>

// clang-format off
wxBEGIN_EVENT_TABLE(CMainDialog, wxFrame)
    EVT_MENU(wxID_OPEN, CMainDialog::OnMenuOpen)
    EVT_MENU(ID_BATCH, CMainDialog::OnMenuBatch)
    EVT_MENU(wxID_SAVE, CMainDialog::OnMenuSave)
    EVT_MENU(wxID_SAVEAS, CMainDialog::OnMenuSaveAs)
    EVT_MENU(wxID_EXIT, CMainDialog::OnMenuExit)
    EVT_MENU(wxID_ABOUT, CMainDialog::OnMenuAbout)
    EVT_MENU(ID_APP_HELP, CMainDialog::OnMenuHelp)
    EVT_MENU(ID_ONLINE, CMainDialog::OnMenuOnline)
    EVT_MENU(ID_FIT_ON_SCREEN, CMainDialog::OnMenuFitOnScreen)
    EVT_MENU(ID_ZOOM_IN, CMainDialog::OnMenuZoomIn)
    EVT_MENU(ID_ZOOM_OUT, CMainDialog::OnMenuZoomOut)
    EVT_MENU(ID_ACTUAL_PIXELS, CMainDialog::OnMenuActualPixels)
    EVT_UPDATE_UI(wxID_SAVE, CMainDialog::OnSaveUpdate)
    EVT_UPDATE_UI(wxID_SAVEAS, CMainDialog::OnSaveAsUpdate)
    EVT_SIZE(CMainDialog::OnSize)
    EVT_CHOICE(ID_FILM_TYPE, CMainDialog::OnFilmType)
    EVT_CHECKBOX(ID_SPECTRAL_ENABLED, CMainDialog::OnSpectralEnabled)
    EVT_BUTTON(ID_SPECTRAL_RESET, CMainDialog::OnSpectralReset)
    EVT_CHOICE(ID_FILTER, CMainDialog::OnFilterChoice)
    EVT_CHECKBOX(ID_DYNAMIC_ENABLED, CMainDialog::OnDynamicEnabled)
    EVT_BUTTON(ID_DYNAMIC_RESET, CMainDialog::OnDynamicReset)
    EVT_SLIDER(ID_ATTENUATION, CMainDialog::OnAttenuation)
    EVT_UPDATE_UI(ID_ATTENUATION, CMainDialog::OnAttenuationUpdate)
    EVT_CHECKBOX(ID_GRAIN_ENABLED, CMainDialog::OnGrainEnabled)
    EVT_BUTTON(ID_GRAIN_RESET, CMainDialog::OnGrainReset)
    EVT_CHOICE(ID_FILM_SIZE, CMainDialog::OnFilmSize)
    EVT_TEXT_ENTER(ID_FILM_FACTOR, CMainDialog::OnFilmFactorEnter)
    EVT_SLIDER(ID_IMAGE_RESOLUTION, CMainDialog::OnImageResolution)
    EVT_UPDATE_UI(ID_IMAGE_RESOLUTION, CMainDialog::OnImageResolutionUpdate)
    EVT_SLIDER(ID_GRAIN_INTENSITY, CMainDialog::OnGrainIntensity)
    EVT_UPDATE_UI(ID_GRAIN_INTENSITY, CMainDialog::OnGrainIntensityUpdate)
    EVT_BUTTON(ID_PRESET_LOAD, CMainDialog::OnPresetLoad)
    EVT_UPDATE_UI(ID_PRESET_LOAD, CMainDialog::OnPresetLoadUpdate)
    EVT_BUTTON(ID_PRESET_SAVE, CMainDialog::OnPresetSave)
    EVT_UPDATE_UI(ID_PRESET_SAVE, CMainDialog::OnPresetSaveUpdate)
    EVT_CHECKBOX(ID_NEUTRAL_BW, CMainDialog::OnNeutralBW)
    EVT_UPDATE_UI(ID_NEUTRAL_BW, CMainDialog::OnNeutralBWUpdate)
    EVT_CHECKBOX(ID_SHOW_UNDER_EXPOSED, CMainDialog::OnShowUnderExposed)
    EVT_CHECKBOX(ID_SHOW_OVER_EXPOSED, CMainDialog::OnShowOverExposed)
    EVT_CHECKBOX(ID_PREVIEW_ENABLED, CMainDialog::OnPreviewEnabled)
    EVT_CHECKBOX(ID_SPLIT_SCREEN, CMainDialog::OnSplitScreen)
    EVT_UPDATE_UI(ID_SPLIT_SCREEN, CMainDialog::OnSplitScreenUpdate)
    EVT_CHOICE(ID_ZOOM, CMainDialog::OnZoom)
    EVT_TIMER(wxID_ANY, CMainDialog::OnTimer)
    // The engine's events carry id 0; the table holds their types by
    // reference, so their numbering may happen after this table is built.
    EVT_COMMAND(wxID_ANY, gEVT_SPECTRAL_READY, CMainDialog::OnFilmSpectralReady)
    EVT_COMMAND(wxID_ANY, gEVT_TONE_READY, CMainDialog::OnToneCurveReady)
    EVT_COMMAND(wxID_ANY, gEVT_PREVIEW_READY, CMainDialog::OnPreviewReady)
    EVT_COMMAND(wxID_ANY, gEVT_PROXY_READY, CMainDialog::OnProxyReady)
    EVT_COMMAND(wxID_ANY, gEVT_STATUS_TEXT, CMainDialog::OnStatusText)
    EVT_COMMAND(wxID_ANY, gEVT_GRAIN_CURVE_READY, CMainDialog::OnGrainCurveReady)
    EVT_COMMAND(wxID_ANY, gEVT_GRAIN_LOADED, CMainDialog::OnGrainLoaded)
    EVT_COMMAND(wxID_ANY, gEVT_FILTER_APPLIED, CMainDialog::OnFilterApplied)
    EVT_COMMAND(wxID_ANY, gEVT_WORKING, CMainDialog::OnWorking)
    EVT_COMMAND(wxID_ANY, gEVT_MEMORY_ERROR, CMainDialog::OnMemoryError)
wxEND_EVENT_TABLE()
    // clang-format on

    void CMainDialog::BuildMenuBar()
{
    // The menus are made with new because ownership moves on: each menu belongs to the menu bar
    // once appended, and the bar belongs to the frame. They must not be deleted here or placed on
    // the stack.
    auto* viewMenu = new wxMenu;
    // The id alone ties an item to its handler, through the event table above. The text after the
    // tab is both shown as the shortcut and registered as the accelerator; in "Ctrl++" the second
    // plus is the key itself. No update handler greys this item out: at 100 % gZoomInStep returns
    // the entry it was given, and SelectZoom then leaves without touching the pipeline.
    viewMenu->Append(ID_ZOOM_IN, "Zoom In\tCtrl++", "");
    // Here the minus is the key and the plus before it the separator. From 25 %, entry 4, this
    // step lands on entry 0, the fitting view.
    viewMenu->Append(ID_ZOOM_OUT, "Zoom Out\tCtrl+-", "");
    // Selects entry 0 directly, whatever step is current; UpdateView turns a zoom value of 0 into
    // the preview's fit mode.
    viewMenu->Append(ID_FIT_ON_SCREEN, "Fit On Screen\tCtrl+0", "");
    // Selects entry 1, 100 %. Alt keeps the shortcut apart from Ctrl+0, which fitting already
    // uses.
    viewMenu->Append(ID_ACTUAL_PIXELS, "Actual Pixels\tAlt+Ctrl+0", "");

    auto* helpMenu = new wxMenu;
    // The last argument is the help text that a frame shows in its status bar, if it has one,
    // while the item is highlighted; an empty string means the item has none.
    helpMenu->Append(wxID_ABOUT, "&About...", "Show about dialog.");
    // The name is filled in ahead of the ampersand, so the mnemonic stays on the H of "Help"
    // whatever the product is called.
    helpMenu->Append(ID_APP_HELP, wxString::Format("%s &Help...\tF1", MZ_APP_NAME), "Show the application help.");
    helpMenu->Append(ID_ONLINE, wxString::Format("%s Online...", MZ_APP_NAME), "");

    auto* fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, "&Open...\tCtrl+O", "Open image for processing.");
    fileMenu->Append(ID_BATCH, "&Batch...\tCtrl+B", "Open images for batch processing.");
    // Save and Save As are the two items here with update handlers: OnSaveUpdate and
    // OnSaveAsUpdate are found by these same ids, so changing an id means changing both of its
    // table entries. The toolkit reads the hyphen in "Ctrl-S" as a separator, just like a plus.
    fileMenu->Append(wxID_SAVE, "&Save\tCtrl-S", "Save current image");
    fileMenu->Append(wxID_SAVEAS, "Save &As...\tShift+Ctrl-S", "Save current image as...");
    fileMenu->Append(wxID_EXIT, "E&xit\tAlt+F4", "Exit the application.");

    auto* menuBar = new wxMenuBar;
    // The order of these calls sets the order on the bar, not the order in which the menus were
    // built above.
    menuBar->Append(fileMenu, "&File");
    menuBar->Append(viewMenu, "&View");
    menuBar->Append(helpMenu, "&Help");
    // The frame now owns the bar and destroys it, with its menus, when the frame itself goes.
    SetMenuBar(menuBar);
}
