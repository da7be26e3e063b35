#pragma once
// The program's main window: the preview on the left, the film, filter and
// parameter controls on the right, the status line at the bottom, the menus,
// the one timer and the files waiting to be opened.
//
// The window drives the film filter and the pipeline only through their own
// setters, which take the pipeline's lock; multi-step changes (opening an
// image, choosing a film, the grain reset, a preset) are bracketed by
// gPipeLine::Hold and gPipeLine::Release.
//
// The preset reader and writer (LoadPreset, OnPresetSave) and the editors and
// dialogs use the controls and the methods below directly.

#include "app/window_ids.h"

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/timer.h>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxPanel;
class wxSlider;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class CDynamic;
class CGrainHistogram;
class CProxyContainer;
class CSpectral;
class gMonoline;

// Posted by SelectFilm to itself, carrying the film change's serial number.
wxDECLARE_EVENT(gEVT_FILM_APPLIED, wxCommandEvent);

class CMainDialog : public wxFrame
{
public:
    CMainDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE & ~wxCLIP_CHILDREN);
    ~CMainDialog() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);

    // Showing the first time fills the film and zoom lists, applies the first
    // film and starts the pipeline's worker thread; false (window stays
    // hidden) when the thread cannot be created or started.
    bool Show(bool show = true) override;

    // True once the worker thread runs; start-up ends the program otherwise.
    bool IsWorkerRunning() const
    {
        return workerStarted;
    }

    bool LoadFilmDatabase();
    void CreateControls();
    // Sets the frame's minimum to what the layout needs and gives it its
    // starting size and place on its display.
    void FitToLayout();
    // Grows the frame when its inside has become smaller than the layout
    // needs; true when it did (the layout waits for the new size).
    bool KeepRoomForLayout();

    // --- Opening, saving and pending files ---------------------------------
    // Queues a file for the next timer tick (1000 ms).
    void AddPendingFile(const wxString& path);
    // Replaces the waiting list with several files and opens the batch dialog
    // at once (a 1 ms one-shot tick).
    void QueueBatchFiles(const wxArrayString& paths);
    void ProcessPendingFiles();
    void LoadImage(const wxString& path);
    bool ChooseImage(wxString& path);
    void SaveImage(const wxString& path);

    // --- Film, colour filter and parameters -------------------------------
    void SelectFilm(bool force);
    void FillFilterChoice(int film);
    void ResetControls();
    void ApplyAttenuation(bool reset);
    void ApplyGrainIntensity();
    void SetGrainIntensity(int value);
    void ApplyImageResolution(int value);
    void ApplyFilmFactorText();
    void CurveEdited();
    void RestoreFilmCurve();
    void SpectralNodeSelected();
    void OnRestoreFilmData(wxCommandEvent& event);

    // Index of the selected film in the film collection; -1 when none.
    int GetSelectedFilm() const;

    // The preset loader calls this after SelectFilm (with filmCurveReady
    // cleared): processes events with user input disabled until the chosen
    // film's spectral curve has arrived in the spectral editor. It also ends
    // when no preview pass will compute the curve (no image, preview off):
    // the film filter is then brought up to date directly. False only when
    // the film filter is missing.
    bool WaitForFilmCurve();

    // Implemented with the preset files.
    bool LoadPreset(const wxString& name, bool interactive);
    void OnPresetSave(wxCommandEvent& event);

    // --- View, title and status ---------------------------------------------
    void UpdateView(bool force);
    void UpdateTitle(const wxString& fileName = wxEmptyString);
    void ProxyReady();

    // Controls, all owned by the toolkit through their parents; null until
    // CreateControls runs.
    wxPanel* mainPanel = nullptr;
    wxBoxSizer* topRowSizer = nullptr;
    CProxyContainer* previewContainer = nullptr;
    wxBoxSizer* controlColumnSizer = nullptr;
    wxBoxSizer* filmBoxSizer = nullptr;
    wxStaticText* filmTypeLabel = nullptr;
    wxChoice* filmTypeChoice = nullptr;
    wxStaticText* filmInfoText = nullptr;
    wxNotebook* notebook = nullptr;
    wxPanel* spectralPage = nullptr;
    wxBoxSizer* spectralPageSizer = nullptr;
    wxCheckBox* spectralEnabledCheck = nullptr;
    wxButton* spectralResetButton = nullptr;
    wxStaticText* filterLabel = nullptr;
    wxChoice* filterChoice = nullptr;
    CSpectral* spectralEditor = nullptr;
    wxPanel* dynamicPage = nullptr;
    wxCheckBox* dynamicEnabledCheck = nullptr;
    wxButton* dynamicResetButton = nullptr;
    CDynamic* dynamicEditor = nullptr;
    wxStaticText* attenuationLabel = nullptr;
    wxSlider* attenuationSlider = nullptr;
    wxPanel* grainPage = nullptr;
    wxCheckBox* grainEnabledCheck = nullptr;
    wxButton* grainResetButton = nullptr;
    wxStaticText* filmSizeLabel = nullptr;
    wxChoice* filmSizeChoice = nullptr;
    wxTextCtrl* filmFactorText = nullptr;
    wxStaticText* imageResolutionLabel = nullptr;
    wxSlider* imageResolutionSlider = nullptr;
    CGrainHistogram* grainHistogram = nullptr;
    wxStaticText* grainIntensityLabel = nullptr;
    wxSlider* grainIntensitySlider = nullptr;
    wxButton* presetLoadButton = nullptr;
    wxButton* presetSaveButton = nullptr;
    wxCheckBox* neutralBWCheck = nullptr;
    wxCheckBox* showUnderExposedCheck = nullptr;
    wxCheckBox* showOverExposedCheck = nullptr;
    wxCheckBox* previewEnabledCheck = nullptr;
    wxCheckBox* splitScreenCheck = nullptr;
    wxChoice* zoomChoice = nullptr;
    wxStaticText* statusText = nullptr;
    wxStaticText* statusRightText = nullptr;
    wxStaticBitmap* statusBitmap = nullptr;

    // State.
    gMonoline* filmFilter = nullptr; // owned by the pipeline
    bool resizing = false;           // a window resize is under way
    bool initialised = false;        // the film database holds a film
    int resizeCountdown = 0;         // ticks left before a resize counts as finished
    wxSize lastFrameSize;            // the size of the last size event
    bool startupTickPending = true;  // the first tick after start-up has not come yet
    wxTimer timer;
    int zoomIndex = 0;           // zoom entry in effect; 0 is "Zoom Fit"
    int lastFilmSelection = 0;   // film-choice entry last applied
    int customSizeIndex = 0;     // the "Custom" entry of the film-size choice
    bool customCurve = false;    // spectral curve edited by hand since the film's arrived
    bool filmCurveReady = false; // the chosen film's spectral curve has arrived
    // How long the preset loader waits for a preview pass to bring a film's
    // curve before it computes the curve itself, and how often it did so.
    long filmCurveWaitMs = 10000;
    int directFilmCurves = 0;
    wxString currentPath;      // the image now open
    wxString savePath;         // the Save As file chosen for the image now open
    bool filesPending = false; // pendingFiles waits for the next tick
    wxArrayString pendingFiles;

private:
    // File menu and timer.
    void OnMenuOpen(wxCommandEvent& event);
    void OnMenuBatch(wxCommandEvent& event);
    void OnMenuSave(wxCommandEvent& event);
    void OnMenuSaveAs(wxCommandEvent& event);
    void OnMenuExit(wxCommandEvent& event);
    void OnSaveUpdate(wxUpdateUIEvent& event);
    void OnSaveAsUpdate(wxUpdateUIEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnTimer(wxTimerEvent& event);

    // Film, filter and parameter controls.
    void OnFilmType(wxCommandEvent& event);
    void OnSpectralEnabled(wxCommandEvent& event);
    void OnSpectralReset(wxCommandEvent& event);
    void OnFilterChoice(wxCommandEvent& event);
    void OnDynamicEnabled(wxCommandEvent& event);
    void OnDynamicReset(wxCommandEvent& event);
    void OnAttenuation(wxCommandEvent& event);
    void OnAttenuationUpdate(wxUpdateUIEvent& event);
    void OnGrainEnabled(wxCommandEvent& event);
    void OnGrainReset(wxCommandEvent& event);
    void OnFilmSize(wxCommandEvent& event);
    void OnFilmFactorEnter(wxCommandEvent& event);
    void OnFilmFactorKillFocus(wxFocusEvent& event);
    void OnImageResolution(wxCommandEvent& event);
    void OnImageResolutionUpdate(wxUpdateUIEvent& event);
    void OnGrainIntensity(wxCommandEvent& event);
    void OnGrainIntensityUpdate(wxUpdateUIEvent& event);
    void OnPresetLoad(wxCommandEvent& event);
    void OnPresetLoadUpdate(wxUpdateUIEvent& event);
    void OnPresetSaveUpdate(wxUpdateUIEvent& event);
    void OnNeutralBW(wxCommandEvent& event);
    void OnNeutralBWUpdate(wxUpdateUIEvent& event);
    void OnShowUnderExposed(wxCommandEvent& event);
    void OnShowOverExposed(wxCommandEvent& event);

    // View and help.
    void OnPreviewEnabled(wxCommandEvent& event);
    void OnSplitScreen(wxCommandEvent& event);
    void OnSplitScreenUpdate(wxUpdateUIEvent& event);
    void OnZoom(wxCommandEvent& event);
    void OnMenuFitOnScreen(wxCommandEvent& event);
    void OnMenuZoomIn(wxCommandEvent& event);
    void OnMenuZoomOut(wxCommandEvent& event);
    void OnMenuActualPixels(wxCommandEvent& event);
    void OnMenuAbout(wxCommandEvent& event);
    void OnMenuHelp(wxCommandEvent& event);
    void OnMenuOnline(wxCommandEvent& event);

    // Engine notifications.
    void OnFilmSpectralReady(wxCommandEvent& event);
    void OnToneCurveReady(wxCommandEvent& event);
    void OnPreviewReady(wxCommandEvent& event);
    void OnProxyReady(wxCommandEvent& event);
    void OnStatusText(wxCommandEvent& event);
    void OnGrainCurveReady(wxCommandEvent& event);
    void OnGrainLoaded(wxCommandEvent& event);
    void OnFilterApplied(wxCommandEvent& event);
    void OnWorking(wxCommandEvent& event);
    void OnMemoryError(wxCommandEvent& event);
    void OnFilmApplied(wxCommandEvent& event);

    void BuildMenuBar();
    void SelectZoom(int index);
    void StopWorker();
    // Brings the film filter's current parameters up to date on this thread
    // when no preview pass will do it (no image, preview switched off).
    void UpdateFilterDirectly();
    bool HasImage() const;
    // Sets the status line now and once more after any status texts queued.
    void ShowStatus(const char* text);
    // Whether the worker will run a preview pass that computes the film's
    // curves: it runs, an image is open, the preview is on and visible.
    bool PreviewPassWillRun() const;

    bool workerStarted = false;    // the pipeline's thread was created and runs
    bool memoryErrorShown = false; // a memory-error box is open
    bool timerBusy = false;        // OnTimer is running (a modal dialog may be open)
    int filmSerial = 0;            // counts SelectFilm calls
    int filmSerialSeen = 0;        // the last gEVT_FILM_APPLIED taken from the queue

    wxDECLARE_CLASS(CMainDialog);
    wxDECLARE_EVENT_TABLE();
};
