// The batch dialog as a user drives it: Run and Cancel pressed while the
// dialog is shown modally. The engine is a stand-in that writes small files,
// so that the dialog's own behaviour is what is checked.

#include "ui/batch_dialog.h"

#include "app/settings.h"
#include "tests/support/display.h"
#include "tests/ui/test_main.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace
{
// Every load succeeds without opening the input, and every save leaves a four-byte file, so a file
// is missing from the output only when the dialog or the batch run decided against it.
class WritingEngine : public gBatchEngine
{
public:
    bool LoadSource(const wxString&, wxSize* size) override
    {
        *size = wxSize(10, 10);
        return true;
    }
    void PrepareForNewSize() override
    {
    }
    bool RenderAndSave(const wxString&, const wxString& output) override
    {
        // The hook runs before the output is written and counted, so what a test does in it
        // happens in the middle of a file, and that file is still finished.
        if (duringRender)
            duringRender();
        std::ofstream(output.utf8_string()) << "tiff";
        ++written;
        return true;
    }

    std::function<void()> duringRender;
    int written = 0;
};

class BatchDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        root = uitest::FreshTestFolder("batch-dialog");
        fs::create_directories(root / "in");
        fs::create_directories(root / "out");
        // The settings folder is the test's own, so the settings that a run saves land under root,
        // where a test can look for them.
        gAppSettings->SetFolder(wxString::FromUTF8(root.string()));
        gAppSettings->lastBatchOutput = wxString::FromUTF8((root / "out").string());
        gAppSettings->overwriteOutput = false;
        // A marker that no stored preset bears: a test that finds it unchanged knows that the
        // dialog stored nothing, and one that finds it gone knows that the choices were stored.
        gAppSettings->lastPreset = "something";
        // The presets folder is shared by every test of this program: start
        // without the presets others stored.
        wxString presets;
        gGetPresetsFolder(presets);
        fs::remove_all(fs::path(presets.utf8_string()));
        for (const char* name : {"one.jpg", "two.png", "three.tif"})
        {
            // Each input holds just its own name as text. The extensions differ so that the
            // outputs, one.tif, two.tif and three.tif, show that the extension is replaced.
            std::ofstream(root / "in" / name) << name;
            files.push_back(wxString::FromUTF8((root / "in" / name).string()));
        }
    }

    // Shows the dialog modally and presses the button once the modal loop runs.
    int ShowAndPress(CBatchDialog& dialog, wxWindowID button)
    {
        // The press is queued before ShowModal and handled by the event loop that ShowModal
        // starts. Sent directly, it would reach a dialog that is not modal yet. The captured
        // reference stays valid because ShowModal returns before the caller's dialog goes away.
        dialog.CallAfter([&dialog, button] {
            wxCommandEvent press(wxEVT_BUTTON, button);
            press.SetEventObject(dialog.FindWindow(button));
            dialog.GetEventHandler()->ProcessEvent(press);
        });
        return dialog.ShowModal();
    }

    fs::path root;
    wxArrayString files;
    // The dialogs are given a pointer to this engine. As a member of the fixture it outlives them,
    // since each dialog is local to a test body.
    WritingEngine engine;
    std::vector<wxString> messages;
};

TEST_F(BatchDialog, ListsTheFilesAndTheRememberedChoices)
{
    CBatchDialog dialog(nullptr, &files);
    ASSERT_EQ(dialog.fileList->GetCount(), 3u);
    // The list shows bare file names, although `files` holds full paths.
    EXPECT_EQ(dialog.fileList->GetString(1), "two.png");
    EXPECT_EQ(dialog.outputFolderText->GetValue(), gAppSettings->lastBatchOutput);
    EXPECT_FALSE(dialog.overwriteCheck->GetValue());
    EXPECT_EQ(dialog.presetChoice->GetCount(), 0u); // no presets stored
    EXPECT_EQ(dialog.statusText->GetLabel(), "Idle");
    EXPECT_EQ(dialog.GetTitle(), "Batch Processor");

    // No event loop runs in this test, so the update events that enable or disable the button are
    // sent by hand, and again after the text changes. The recursive flag carries them down to the
    // child controls.
    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(dialog.runButton->IsEnabled());
    dialog.outputFolderText->SetValue("");
    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(dialog.runButton->IsEnabled());
}

TEST_F(BatchDialog, PresetChoiceComesBackIgnoringCase)
{
    wxString presets;
    gGetPresetsFolder(presets);
    fs::create_directories(presets.utf8_string());
    for (const char* name : {"Warm", "cool", "Zebra"})
        std::ofstream((presets + "/" + name + ".mzpreset").utf8_string()) << "<MezzotonePreset/>";

    // The remembered name differs from the stored one only in case. The selection must come back
    // in the stored spelling, "cool", not as it was remembered.
    gAppSettings->lastPreset = "COOL";
    {
        CBatchDialog dialog(nullptr, &files);
        ASSERT_EQ(dialog.presetChoice->GetCount(), 3u);
        EXPECT_EQ(dialog.presetChoice->GetStringSelection(), "cool");
    }
    // A remembered preset that is no longer there falls back to the first entry instead of leaving
    // nothing selected. A new dialog is built because the choice is checked as it stands after
    // construction.
    gAppSettings->lastPreset = "gone";
    {
        CBatchDialog dialog(nullptr, &files);
        EXPECT_EQ(dialog.presetChoice->GetSelection(), 0);
    }
    fs::remove_all(presets.utf8_string());
}

TEST_F(BatchDialog, CancelBeforeRunStoresNothing)
{
    CBatchDialog dialog(nullptr, &files);
    dialog.SetEngine(&engine);
    EXPECT_EQ(ShowAndPress(dialog, wxID_CANCEL), wxID_CANCEL);
    EXPECT_EQ(engine.written, 0);
    EXPECT_EQ(gAppSettings->lastPreset, "something");
}

TEST_F(BatchDialog, RunWritesEveryFileAndRemembersTheChoices)
{
    // The output of two.png exists already and overwriting is off, so of the three inputs only one
    // and three are rendered, which gives the count of 2 below.
    std::ofstream(root / "out" / "two.tif") << "kept";
    CBatchDialog dialog(nullptr, &files);
    dialog.SetEngine(&engine);
    dialog.SetMessagePresenter([&](const wxString& message, const wxString&, long) { messages.push_back(message); });

    EXPECT_EQ(ShowAndPress(dialog, ID_BATCH_RUN), wxID_OK);

    EXPECT_EQ(engine.written, 2);
    EXPECT_TRUE(fs::exists(root / "out" / "one.tif"));
    EXPECT_TRUE(fs::exists(root / "out" / "three.tif"));
    // A skipped file counts as dealt with: the total reaches 100 although only two files were
    // written.
    EXPECT_EQ(dialog.totalGauge->GetValue(), 100);
    // With no presets stored there is nothing to select, so the run replaces the marker with an
    // empty name.
    EXPECT_TRUE(gAppSettings->lastPreset.empty());
    EXPECT_EQ(gAppSettings->lastBatchOutput, wxString::FromUTF8((root / "out").string()));
    EXPECT_TRUE(fs::exists(root / ".mz.settings"));
    // The skipped file is listed at the end of the run.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].Find("two.png: skipped: the output file exists"), wxNOT_FOUND) << messages[0];
    // The output folder cannot be edited once the run has started.
    EXPECT_FALSE(dialog.outputFolderText->IsEnabled());
}

TEST_F(BatchDialog, AMissingOutputFolderIsMadeWithTheFoldersAboveIt)
{
    // None of these three levels exists yet, so making only the last one would fail.
    const fs::path deep = root / "new" / "prints" / "out";
    gAppSettings->lastBatchOutput = wxString::FromUTF8(deep.string());
    CBatchDialog dialog(nullptr, &files);
    dialog.SetEngine(&engine);
    dialog.SetMessagePresenter([&](const wxString& message, const wxString&, long) { messages.push_back(message); });

    EXPECT_EQ(ShowAndPress(dialog, ID_BATCH_RUN), wxID_OK);
    // The streamed part is evaluated only when the check fails, that is when there is a first
    // message to show.
    EXPECT_TRUE(messages.empty()) << messages[0];
    for (const char* name : {"one.tif", "two.tif", "three.tif"})
        EXPECT_TRUE(fs::exists(deep / name)) << name;
}

TEST_F(BatchDialog, AnOutputFolderThatCannotBeMadeStopsTheRunBeforeAnyFileAndKeepsTheDialog)
{
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    std::ofstream(root / "taken") << "a file, not a folder";
    const wxString impossible = wxString::FromUTF8((root / "taken" / "out").string());
    gAppSettings->lastBatchOutput = impossible;
    CBatchDialog dialog(nullptr, &files);
    dialog.SetEngine(&engine);
    std::vector<wxString> titles;
    dialog.SetMessagePresenter([&](const wxString& message, const wxString& title, long) {
        messages.push_back(message);
        titles.push_back(title);
    });

    // The dialog stays with its files, ready for another folder.
    bool stayedOpen = false, runEnabled = false;
    // Both presses are made in one queued call: the state after the failed run is read between
    // them, while the dialog is still modal, and Cancel then ends the modal loop, which would
    // otherwise keep the test waiting.
    dialog.CallAfter([&] {
        wxCommandEvent run(wxEVT_BUTTON, ID_BATCH_RUN);
        dialog.GetEventHandler()->ProcessEvent(run);
        stayedOpen = dialog.IsModal();
        // The enabled state is refreshed by hand, because the event loop gets no idle time between
        // the two presses.
        dialog.UpdateWindowUI();
        runEnabled = dialog.runButton->IsEnabled() && dialog.outputFolderText->IsEnabled();
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        dialog.GetEventHandler()->ProcessEvent(cancel);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(runEnabled);
    EXPECT_EQ(engine.written, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].StartsWith("The output folder " + impossible + " cannot be created.")) << messages[0];
    EXPECT_EQ(titles[0], "Batch Processor");
    EXPECT_EQ(gAppSettings->lastPreset, "something") << "a run that never started stores nothing";
}

TEST_F(BatchDialog, CancelDuringTheRunStopsBeforeTheNextFile)
{
    CBatchDialog dialog(nullptr, &files);
    dialog.SetEngine(&engine);
    dialog.SetMessagePresenter([&](const wxString& message, const wxString&, long) { messages.push_back(message); });
    // Cancel is pressed from inside the first file's render, so the handler runs nested in the run
    // it is to stop. It can only ask for the stop; the run acts on it afterwards.
    engine.duringRender = [&dialog] {
        wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
        dialog.GetEventHandler()->ProcessEvent(press);
        EXPECT_TRUE(dialog.IsModal()) << "Cancel during a run must not close the dialog";
    };

    // A cancelled run still ends the dialog with OK; wxID_CANCEL is the answer when no run took
    // place.
    EXPECT_EQ(ShowAndPress(dialog, ID_BATCH_RUN), wxID_OK);
    EXPECT_EQ(engine.written, 1);
    // The results keep an entry for every input, including those the run never came to: the first
    // file was finished, and the other two make up the "2 of 3" in the message.
    ASSERT_EQ(dialog.GetResults().size(), 3u);
    EXPECT_EQ(dialog.GetResults()[1].outcome, gBatchOutcome::Cancelled);
    EXPECT_EQ(dialog.totalGauge->GetValue(), 1) << "the total keeps the share reached before the cancel";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].Find("2 of 3 files were not written"), wxNOT_FOUND) << messages[0];
}

TEST_F(BatchDialog, CallBackDrivesTheImageGaugeAndStatusLine)
{
    CBatchDialog dialog(nullptr, &files);
    CCallBack callBack(&dialog);
    // The first argument is the total and the second the part done: 100 of 200 gives 50 percent.
    EXPECT_TRUE(callBack.Progress(200, 100));
    EXPECT_EQ(dialog.imageGauge->GetValue(), 50);
    // A total of zero must not be divided by; the gauge then shows 1, and the answer is still
    // true, so the work goes on.
    EXPECT_TRUE(callBack.Progress(0, 0));
    EXPECT_EQ(dialog.imageGauge->GetValue(), 1);
    callBack.Message("Init processor...");
    EXPECT_EQ(dialog.statusText->GetLabel(), "Init processor...");
}
} // namespace
