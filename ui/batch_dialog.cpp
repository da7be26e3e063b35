#include "ui/batch_dialog.h"

#include "app/main_dialog.h"
#include "app/settings.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "image/image.h"
#include "ktl/src/file.h"
#include "ui/batch_engine.h"
#include "ui/dialog_window.h"
#include "ui/load_error_message.h"
#include "ui/preset_file.h"
#include "ui/safe_yield.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace
{
// Yields are rationed inside progress reports: they come every few rows.
const int kProgressYieldMs = 250;

// The file list shows at least this many files without scrolling.
const int kVisibleFiles = 8;
} // namespace

// ------------------------------------------------------------- CBatchDialog --

wxIMPLEMENT_DYNAMIC_CLASS(CBatchDialog, wxDialog);

wxBEGIN_EVENT_TABLE(CBatchDialog, wxDialog) EVT_BUTTON(ID_BATCH_BROWSE, CBatchDialog::OnBrowse)
    EVT_BUTTON(ID_BATCH_RUN, CBatchDialog::OnRun) EVT_UPDATE_UI(ID_BATCH_RUN, CBatchDialog::OnRunUpdate)
        EVT_BUTTON(wxID_CANCEL, CBatchDialog::OnCancel) wxEND_EVENT_TABLE()

            CBatchDialog::CBatchDialog(CMainDialog* owner, wxArrayString* files, wxWindowID id, const wxString& caption,
                                       const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(owner, files, id, caption, pos, size, style);
}

void CBatchDialog::Init()
{
    fileList = nullptr;
    presetChoice = nullptr;
    outputFolderText = nullptr;
    overwriteCheck = nullptr;
    statusText = nullptr;
    imageGauge = nullptr;
    totalGauge = nullptr;
    runButton = nullptr;
}

bool CBatchDialog::Create(CMainDialog* dialogOwner, wxArrayString* pendingFiles, wxWindowID id, const wxString& caption,
                          const wxPoint& pos, const wxSize& size, long style)
{
    owner = dialogOwner;
    files = pendingFiles;
    if (!gCreateFittedDialog(this, owner, id, caption, pos, size, style, [this] { CreateControls(); }))
        return false;
    running = false;
    cancel = false;
    if (!files)
        return false;

    for (const wxString& path : *files)
    {
        wxString name, extension;
        gSplitPath(path, nullptr, &name, &extension);
        fileList->Append(name + extension);
    }
    FillPresets();
    imageGauge->SetRange(100);
    totalGauge->SetRange(100);
    outputFolderText->SetValue(gAppSettings->lastBatchOutput);
    overwriteCheck->SetValue(gAppSettings->overwriteOutput);
    return true;
}

void CBatchDialog::CreateControls()
{
    wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    dialogSizer->Add(inner, 1, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* listBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Image List"));
    inner->Add(listBox, 1, wxEXPAND | wxALL, 5);
    wxWindow* listParent = listBox->GetStaticBox();
    fileList = new wxListBox(listParent, ID_BATCH_FILES, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    // The toolkit's own estimate of a row falls short of a drawn row: the
    // fitted dialog would show two or three files.
    fileList->SetMinSize(wxSize(-1, kVisibleFiles * (fileList->GetCharHeight() + 12) + 8));
    listBox->Add(fileList, 1, wxEXPAND | wxALL, 0);
    listBox->Add(new wxStaticText(listParent, wxID_STATIC, _("Preset:")), 0, wxALL, 0);
    presetChoice = new wxChoice(listParent, ID_BATCH_PRESET, wxDefaultPosition, wxSize(240, -1));
    listBox->Add(presetChoice, 0, wxEXPAND | wxALL, 0);

    wxStaticBoxSizer* outputBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Output"));
    inner->Add(outputBox, 0, wxEXPAND | wxALL, 5);
    wxWindow* outputParent = outputBox->GetStaticBox();
    outputBox->Add(new wxStaticText(outputParent, wxID_STATIC, _("Output folder:")), 0, wxALL, 0);
    wxBoxSizer* folderRow = new wxBoxSizer(wxHORIZONTAL);
    outputBox->Add(folderRow, 0, wxEXPAND | wxALL, 0);
    outputFolderText =
        new wxTextCtrl(outputParent, ID_BATCH_OUTPUT_FOLDER, wxEmptyString, wxDefaultPosition, wxSize(240, -1));
    folderRow->Add(outputFolderText, 1, wxEXPAND | wxALL, 5);
    folderRow->Add(new wxButton(outputParent, ID_BATCH_BROWSE, _("Browse...")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    overwriteCheck = new wxCheckBox(outputParent, ID_BATCH_OVERWRITE, _("Overwrite existing files"));
    overwriteCheck->SetValue(false);
    outputBox->Add(overwriteCheck, 0, wxALL, 2);

    wxStaticBoxSizer* progressBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Progress"));
    inner->Add(progressBox, 0, wxEXPAND | wxALL, 5);
    wxWindow* progressParent = progressBox->GetStaticBox();
    statusText = new wxStaticText(progressParent, wxID_STATIC, _("Idle"), wxDefaultPosition, wxSize(300, -1),
                                  wxST_NO_AUTORESIZE);
    progressBox->Add(statusText, 0, wxEXPAND | wxALL, 5);
    imageGauge = new wxGauge(progressParent, ID_BATCH_IMAGE_GAUGE, 100);
    imageGauge->SetValue(1);
    progressBox->Add(imageGauge, 0, wxEXPAND | wxALL, 5);
    totalGauge = new wxGauge(progressParent, ID_BATCH_TOTAL_GAUGE, 100);
    totalGauge->SetValue(1);
    progressBox->Add(totalGauge, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    runButton = new wxButton(this, ID_BATCH_RUN, _("Run"));
    buttons->Add(runButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void CBatchDialog::FillPresets()
{
    wxString folder;
    gGetPresetsFolder(folder);
    for (const wxString& name : gListPresetNames(folder))
        presetChoice->Append(name);
    if (presetChoice->GetCount() == 0)
        return;
    int selection = 0;
    const wxString& last = gAppSettings->lastPreset;
    if (!last.empty())
    {
        for (unsigned i = 0; i < presetChoice->GetCount(); ++i)
        {
            if (presetChoice->GetString(i).IsSameAs(last, false))
            {
                selection = static_cast<int>(i);
                break;
            }
        }
    }
    presetChoice->SetSelection(selection);
}

void CBatchDialog::OnBrowse(wxCommandEvent&)
{
    if (running)
        return;
    const wxString folder =
        wxDirSelector(_("Choose an output folder"), wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition, nullptr);
    if (!folder.empty())
        outputFolderText->SetValue(folder);
}

void CBatchDialog::OnRunUpdate(wxUpdateUIEvent& event)
{
    event.Enable(!running && outputFolderText && !outputFolderText->GetValue().empty());
}

void CBatchDialog::OnCancel(wxCommandEvent&)
{
    if (running)
        cancel = true;
    else
        EndModal(wxID_CANCEL);
}

void CBatchDialog::OnRun(wxCommandEvent&)
{
    if (running)
        return;
    running = true;
    // Only Cancel takes input during the run; the list, the status line and
    // the gauges show its progress. The folder is read once: the whole run
    // writes into the folder it started with.
    EnableChoices(false);
    // The run's yields leave this dialog enabled, so that Cancel stays
    // clickable and the dialog is drawn live rather than greyed.
    gSafeYieldKeeps keepEnabled(this);

    bool ran = false;
    {
        // Waits for a running preview pass, so that nothing the worker uses is
        // replaced under it and the callback below is never called by it.
        gPipeLineHold hold(gGetPipeLine());
        ran = RunWithPreset();
    }
    if (!ran)
    {
        // Refused before anything was made or processed: the dialog stays
        // with its files, so that the choice can be mended and run again.
        running = false;
        cancel = false;
        EnableChoices(true);
        return;
    }

    const wxString summary = gBatchSummary(results);
    if (!summary.empty())
        ShowMessage(summary, _("Batch Processor"), wxOK | wxICON_INFORMATION | wxCENTRE);
    EndModal(wxID_OK);
}

void CBatchDialog::EnableChoices(bool enable)
{
    for (wxWindowID id : {ID_BATCH_RUN, ID_BATCH_BROWSE, ID_BATCH_OUTPUT_FOLDER, ID_BATCH_OVERWRITE, ID_BATCH_PRESET})
    {
        if (wxWindow* control = FindWindow(id))
            control->Enable(enable);
    }
}

bool CBatchDialog::RunWithPreset()
{
    gPipeLineBatchEngine pipeLineEngine(gGetPipeLine(), owner ? owner->filmFilter : nullptr, this);
    {
        CCallBack callBack(this);
        gPipeLineCallBackScope installed(&callBack);

        // The preset first: one that is refused changes nothing (it has said
        // why), and no folder is made for a run that cannot start.
        const int selection = presetChoice->GetSelection();
        const wxString preset = selection == wxNOT_FOUND ? wxString() : presetChoice->GetString(selection);
        if (!preset.empty() && !(owner && owner->LoadPreset(preset, false)))
            return false;

        // A missing folder is made before any file is taken up.
        const wxString outputFolder = outputFolderText->GetValue();
        wxString reason;
        if (!gMakeOutputFolder(outputFolder, &reason))
        {
            ShowMessage(wxString::Format(_("The output folder %s cannot be created.\n\n%s"), outputFolder, reason),
                        _("Batch Processor"), wxOK | wxICON_ERROR | wxCENTRE);
            return false;
        }

        gAppSettings->lastBatchOutput = outputFolder;
        gAppSettings->overwriteOutput = overwriteCheck->GetValue();
        gAppSettings->lastPreset = preset;
        gAppSettings->Save();

        gBatchEngine& engine = injectedEngine ? *injectedEngine : pipeLineEngine;
        const wxString openImage = owner ? owner->currentPath : wxString();
        results = gRunBatch(files ? *files : wxArrayString(), outputFolder, *this, engine, openImage);
        gSafeYield();
    }
    // The callback is gone; the main window gets back the image it showed.
    if (pipeLineEngine.ReplacedSource())
        RestoreMainImage();
    return true;
}

void CBatchDialog::RestoreMainImage()
{
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine || !owner)
        return;
    gImage* image = nullptr;
    if (!owner->currentPath.empty())
        image = gImage::Load(owner->currentPath.utf8_string().c_str());
    pipeLine->SetSourceImage(image);
    if (!image)
    {
        // Nothing to show: no title or save target of an image that is gone.
        owner->currentPath.clear();
        owner->savePath.clear();
        owner->UpdateTitle();
    }
    if (owner->filmFilter)
        owner->filmFilter->RequestGrainResample();
}

void CBatchDialog::ShowMessage(const wxString& message, const wxString& title, long style)
{
    if (presentMessage)
        presentMessage(message, title, style);
    else
        wxMessageBox(message, title, style, this);
}

void CBatchDialog::SetImageProgress(int percent)
{
    if (imageGauge)
        imageGauge->SetValue(percent);
}

void CBatchDialog::SetStatus(const wxString& text)
{
    if (statusText)
        statusText->SetLabel(text);
}

void CBatchDialog::ShowTotalProgress(int percent)
{
    totalGauge->SetValue(percent);
}

void CBatchDialog::ShowFile(int index)
{
    if (index >= 0 && index < static_cast<int>(fileList->GetCount()))
    {
        fileList->SetFirstItem(index);
        fileList->SetSelection(index);
    }
    gSafeYield();
}

bool CBatchDialog::OverwriteExisting()
{
    return overwriteCheck->GetValue();
}

void CBatchDialog::YieldSafely()
{
    gSafeYield();
}

void CBatchDialog::ReportLoadError(const wxString& input)
{
    ShowMessage(gLoadErrorMessage(input), _("Load Image"), wxOK | wxICON_ERROR | wxCENTRE);
}

// ---------------------------------------------------------------- CCallBack --

CCallBack::CCallBack(CBatchDialog* batchDialog) : timeLimit(2000), dialog(batchDialog)
{
    // The first yield falls due a quarter second after the run starts.
    timeLimit.Restart(kProgressYieldMs);
}

bool CCallBack::Progress(int total, int done)
{
    dialog->SetImageProgress(gBatchImageGauge(total, done));
    if (timeLimit.IsExpired())
    {
        // Windows stay enabled: this is where a click on Cancel is handled.
        wxYieldIfNeeded();
        timeLimit.Restart(kProgressYieldMs);
    }
    return !dialog->IsCancelRequested();
}

void CCallBack::Message(const char* text)
{
    dialog->SetStatus(wxString::FromUTF8(text ? text : ""));
    gSafeYield();
}
