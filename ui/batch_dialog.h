#pragma once

// The batch dialog: a list of photographs rendered with one preset into an
// output folder, one 16-bit grey TIFF each, with progress per image and over
// the list, and Cancel. The run itself is gRunBatch; this is its window.
//
// During a run the pipeline is held and a CCallBack is installed, so that the
// progress and status texts of loading, the film filter and the render reach
// this dialog. Events are processed only through the yields of the callback
// and of the run, which is where a click on Cancel is taken up.

#include "app/window_ids.h"
#include "ktl/src/callback.h"
#include "ktl/src/lock.h"
#include "ui/batch_runner.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include <functional>

class CMainDialog;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

enum
{
    ID_BATCH_TOTAL_GAUGE = 10000,
    ID_BATCH_OUTPUT_FOLDER = 10050,
    ID_BATCH_BROWSE = 10051,
    ID_BATCH_OVERWRITE = 10052,
    ID_BATCH_PRESET = 10053,
    ID_BATCH_IMAGE_GAUGE = 10054,
    ID_BATCH_RUN = 10055,
    ID_BATCH_FILES = 10056,
};

class CBatchDialog : public wxDialog, private gBatchView
{
public:
    CBatchDialog()
    {
        Init();
    }
    // files: the main window's pending files; not owned, must outlive the dialog.
    CBatchDialog(CMainDialog* owner, wxArrayString* files, wxWindowID id = ID_BATCH_DIALOG,
                 const wxString& caption = "Batch Processor", const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxSize(400, 300), long style = wxCAPTION | wxRESIZE_BORDER | wxTAB_TRAVERSAL);

    // False without a file list (the dialog exists but lists nothing).
    bool Create(CMainDialog* owner, wxArrayString* files, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);

    // What the callback shows.
    void SetImageProgress(int percent);
    void SetStatus(const wxString& text);
    bool IsCancelRequested() const
    {
        return cancel;
    }
    bool IsRunning() const
    {
        return running;
    }

    // The outcome of every file of the last run.
    const std::vector<gBatchFileResult>& GetResults() const
    {
        return results;
    }

    // For tests: the engine to run with instead of the pipeline's, and where
    // message boxes go (wxMessageBox by default).
    void SetEngine(gBatchEngine* engine)
    {
        injectedEngine = engine;
    }
    using MessagePresenter = std::function<void(const wxString& message, const wxString& title, long style)>;
    void SetMessagePresenter(MessagePresenter presenter)
    {
        presentMessage = std::move(presenter);
    }

    wxListBox* fileList;
    wxChoice* presetChoice;
    wxTextCtrl* outputFolderText;
    wxCheckBox* overwriteCheck;
    wxStaticText* statusText;
    wxGauge* imageGauge;
    wxGauge* totalGauge;
    wxButton* runButton;

private:
    void Init();
    void CreateControls();
    void FillPresets();

    void OnBrowse(wxCommandEvent& event);
    void OnRun(wxCommandEvent& event);
    void OnRunUpdate(wxUpdateUIEvent& event);
    void OnCancel(wxCommandEvent& event);

    // The run between preset and summary; false when the preset cannot be
    // applied or the output folder cannot be made (nothing is processed
    // then, and the dialog stays open).
    bool RunWithPreset();
    // The controls a run fixes: Run, the output folder, overwriting, the preset.
    void EnableChoices(bool enable);
    void RestoreMainImage();
    void ShowMessage(const wxString& message, const wxString& title, long style);

    // gBatchView
    void ShowTotalProgress(int percent) override;
    void ShowFile(int index) override;
    bool OverwriteExisting() override;
    bool IsCancelled() override
    {
        return cancel;
    }
    void YieldSafely() override;
    void ReportLoadError(const wxString& input) override;

    bool running = false; // a run has started; cleared only when it was refused before any file
    bool cancel = false;  // Cancel was pressed during the run
    CMainDialog* owner = nullptr;
    wxArrayString* files = nullptr;
    gBatchEngine* injectedEngine = nullptr;
    MessagePresenter presentMessage;
    std::vector<gBatchFileResult> results;

    wxDECLARE_DYNAMIC_CLASS(CBatchDialog);
    wxDECLARE_EVENT_TABLE();
};

// The batch run's progress and status callback: the image gauge follows the
// running step, Cancel is taken up at most every 250 ms, and the answer stops
// the step once the run is cancelled.
class CCallBack : public gPipeLineCallBack
{
public:
    explicit CCallBack(CBatchDialog* dialog);
    ~CCallBack() override = default;

    bool Progress(int total, int done) override;
    void Message(const char* text) override;

private:
    gTimeLimit timeLimit;
    CBatchDialog* dialog;
};
