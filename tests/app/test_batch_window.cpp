// A batch run through the real main window and engine, watched and cancelled
// the way a user does: a second thread looks at the screen and clicks Cancel
// through the display server while the run is under way.

#include "app/main_dialog.h"
#include "app/settings.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "tests/app/photo_fixture.h"
#include "tests/app/x11_windows.h"
#include "tests/support/display.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driving.h"
#include "ui/batch_dialog.h"
#include "ui/batch_engine.h"
#include "ui/safe_yield.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <FreeImage.h>

namespace
{
using testsupport::LinkFilmPack;
using testsupport::PumpUntil;

// A run that misses the click writes them all; one that takes it stops in or
// after the second.
const int kFiles = 4;

// Where the run is held and the user's click is handed over, between the
// user-interface thread (the run) and the user's thread.
struct Handover
{
    std::mutex mutex;
    std::condition_variable changed;
    bool atCancel = false; // the run is held; cancelButton holds the button
    bool clicked = false;  // the user has pressed and released the button
    bool done = false;     // the run no longer waits
    wxRect cancelButton;
};

// The real engine, holding the run before it loads the second file until the
// user's click on Cancel has come through the run's own safe yields, the
// only place events are handled between files. A run that loses the click
// there goes on with every file.
class HoldingEngine : public gBatchEngine
{
public:
    HoldingEngine(gMonoline* filmFilter, CBatchDialog* dialog, Handover* handover)
        : real(gGetPipeLine(), filmFilter, dialog), dialog(dialog), handover(handover)
    {
    }
    bool LoadSource(const wxString& path, wxSize* size) override
    {
        if (++started == 2)
            HoldForTheClick();
        return real.LoadSource(path, size);
    }
    void PrepareForNewSize() override
    {
        real.PrepareForNewSize();
    }
    bool RenderAndSave(const wxString& input, const wxString& output) override
    {
        return real.RenderAndSave(input, output);
    }

    int started = 0;
    bool clickArrived = false;    // the user's thread sent the click
    bool cancelWhileHeld = false; // the dialog took it up while held

private:
    void HoldForTheClick()
    {
        {
            std::lock_guard<std::mutex> lock(handover->mutex);
            handover->cancelButton = dialog->FindWindow(wxID_CANCEL)->GetScreenRect();
            handover->atCancel = true;
        }
        handover->changed.notify_all();
        // The click reaches the dialog within milliseconds: only a lost one
        // ends this wait at the hang limit.
        const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
        while (!dialog->IsCancelRequested() && std::chrono::steady_clock::now() < end)
        {
            gSafeYield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancelWhileHeld = dialog->IsCancelRequested();
        // The user's thread marks the click sent once the display server has
        // it, which may be after the dialog has already taken it up.
        std::unique_lock<std::mutex> lock(handover->mutex);
        handover->changed.wait_for(lock, testsupport::kHangLimit, [this] { return handover->clicked; });
        clickArrived = handover->clicked;
        handover->done = true;
        handover->changed.notify_all();
    }

    gPipeLineBatchEngine real;
    CBatchDialog* dialog;
    Handover* handover;
};

// What the dialog shows whenever it handles events during the run, sampled
// by a timer, which fires only inside the run's own yields.
struct Samples
{
    int taken = 0;
    int cancelDisabled = 0;
    int otherControlsEnabled = 0;
    int largestImageGauge = 0;
    int largestTotalGauge = 0;
    int largestSelection = -1;
};

class Sampler : public wxTimer
{
public:
    Sampler(CBatchDialog* dialog, Samples* samples) : dialog(dialog), samples(samples)
    {
    }
    void Notify() override
    {
        if (!dialog->IsRunning())
            return;
        ++samples->taken;
        if (!dialog->FindWindow(wxID_CANCEL)->IsEnabled())
            ++samples->cancelDisabled;
        for (wxWindowID id : {ID_BATCH_RUN, ID_BATCH_BROWSE, ID_BATCH_OUTPUT_FOLDER, ID_BATCH_OVERWRITE})
            if (dialog->FindWindow(id)->IsEnabled())
                ++samples->otherControlsEnabled;
        samples->largestImageGauge = std::max(samples->largestImageGauge, dialog->imageGauge->GetValue());
        samples->largestTotalGauge = std::max(samples->largestTotalGauge, dialog->totalGauge->GetValue());
        samples->largestSelection = std::max(samples->largestSelection, dialog->fileList->GetSelection());
    }

private:
    CBatchDialog* dialog;
    Samples* samples;
};

// Shows the batch dialog for real, starts the run as the Run button does,
// and records the end-of-run messages.
class BatchAnswers : public wxModalDialogHook
{
public:
    BatchAnswers()
    {
        Register();
    }
    ~BatchAnswers() override
    {
        Unregister();
    }

    std::function<void(CBatchDialog*)> onShown;
    std::function<void()> onClosed;
    std::vector<wxString> messages;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* batch = dynamic_cast<CBatchDialog*>(dialog))
        {
            batch->CallAfter([this, batch] {
                onShown(batch);
                wxCommandEvent run(wxEVT_BUTTON, ID_BATCH_RUN);
                batch->GetEventHandler()->ProcessEvent(run);
            });
            return wxID_NONE;
        }
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            messages.push_back(box->GetMessage());
        return wxID_OK;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dynamic_cast<CBatchDialog*>(dialog))
            onClosed();
    }
};

class BatchWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        if (!x11.IsOpen() || !x11.MovePointer(0, 0))
            GTEST_SKIP() << "no X display with the test extension";
        ASSERT_TRUE(LinkFilmPack());
        oldHome = wxGetenv("HOME");
        wxSetEnv("HOME", wxString::FromUTF8(home.Path("")));
        gAppSettings->SetFolder(wxString::FromUTF8(home.Path("")));
        gAppSettings->lastPreset.clear();
        FreeImage_Initialise(FALSE);

        window = new CMainDialog(nullptr, ID_MAIN_DIALOG, "Mezzotone");
        ASSERT_TRUE(window->initialised);
        ASSERT_TRUE(window->Show(true));
        ASSERT_TRUE(PumpUntil([&] { return !window->startupTickPending; }));
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (!oldHome.empty())
            wxSetEnv("HOME", oldHome);
        FreeImage_DeInitialise();
    }

    testsupport::TempFolder home{"mz-batch"};
    wxString oldHome;
    CMainDialog* window = nullptr;
    X11Windows x11;
};

TEST_F(BatchWindow, OneClickOnCancelStopsARunningBatch)
{
    // Photographs big enough that each file takes a while.
    wxArrayString inputs;
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(home.Path("out")), 0777, wxPATH_MKDIR_FULL));
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string path = home.Path("photo" + std::to_string(i) + ".tif");
        ASSERT_TRUE(WritePhotograph(path, 1200, 900));
        inputs.Add(wxString::FromUTF8(path));
    }
    gAppSettings->lastBatchOutput = wxString::FromUTF8(home.Path("out"));

    Handover handover;
    std::unique_ptr<HoldingEngine> engine;
    std::unique_ptr<Sampler> sampler;
    Samples samples;
    int visibleFiles = 0;
    BatchAnswers answers;
    answers.onShown = [&](CBatchDialog* dialog) {
        engine = std::make_unique<HoldingEngine>(window->filmFilter, dialog, &handover);
        dialog->SetEngine(engine.get());
        visibleFiles = dialog->fileList->GetCountPerPage();
        sampler = std::make_unique<Sampler>(dialog, &samples);
        sampler->Start(20);
    };
    answers.onClosed = [&] {
        sampler->Stop();
        std::lock_guard<std::mutex> lock(handover.mutex);
        handover.done = true;
        handover.changed.notify_all();
    };

    // The user's side: once the run is in its second file, the screen is
    // captured and Cancel clicked once, through the display server.
    bool clicked = false;
    X11Windows::Screenshot midRun;
    std::thread user([&] {
        X11Windows display;
        wxRect button;
        {
            std::unique_lock<std::mutex> lock(handover.mutex);
            handover.changed.wait(lock, [&] { return handover.atCancel || handover.done; });
            if (handover.done)
                return;
            button = handover.cancelButton;
        }
        display.MovePointer(button.x + button.width / 2, button.y + button.height / 2);
        display.GrabScreen(&midRun);
        const bool sent = display.ClickLeft();
        std::lock_guard<std::mutex> lock(handover.mutex);
        clicked = sent;
        handover.clicked = true;
        handover.changed.notify_all();
    });

    window->QueueBatchFiles(inputs);
    const bool ended = PumpUntil([&] { return window->pendingFiles.empty() && !window->filesPending; });
    {
        std::lock_guard<std::mutex> lock(handover.mutex);
        handover.done = true;
        handover.changed.notify_all();
    }
    user.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(engine->clickArrived);

    const std::string shot = std::string(MZ_BUILD_DIR) + "/tests/artifacts/batch_running.png";
    wxFileName::Mkdir(wxString::FromUTF8(std::string(MZ_BUILD_DIR) + "/tests/artifacts"), 0777, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(X11Windows::SavePng(midRun, shot));

    // The click was taken up between the files, and the run stopped in or
    // after the file in hand.
    EXPECT_TRUE(engine->cancelWhileHeld) << "the click on Cancel was lost";
    int written = 0;
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string output = home.Path("out/photo" + std::to_string(i) + ".tif");
        if (!wxFileExists(wxString::FromUTF8(output)))
            continue;
        ++written;
        EXPECT_LE(i, 1) << "written after the cancel: " << output;
        EXPECT_TRUE(InspectTiff(output).readable) << output;
    }
    EXPECT_GE(written, 1);
    wxArrayString leftovers;
    wxDir::GetAllFiles(wxString::FromUTF8(home.Path("out")), &leftovers);
    EXPECT_EQ(static_cast<int>(leftovers.size()), written) << "nothing half-written stays";

    // The end-of-run list names the files written and the cancelled one.
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_NE(answers.messages[0].Find("photo0.tif"), wxNOT_FOUND) << answers.messages[0];
    EXPECT_NE(answers.messages[0].Find("cancelled"), wxNOT_FOUND) << answers.messages[0];
    EXPECT_NE(answers.messages[0].Find("Written: photo0.tif"), wxNOT_FOUND) << answers.messages[0];

    // Whenever the dialog handled events, Cancel was usable and the gauges
    // and the list showed the progress; nothing else took input.
    EXPECT_GE(visibleFiles, 8);
    EXPECT_GT(samples.taken, 0);
    EXPECT_EQ(samples.cancelDisabled, 0);
    EXPECT_EQ(samples.otherControlsEnabled, 0);
    EXPECT_GT(samples.largestImageGauge, 1);
    EXPECT_GE(samples.largestTotalGauge, 100 / kFiles);
    EXPECT_GE(samples.largestSelection, 1);
}
TEST_F(BatchWindow, AFileThatCannotBeOpenedIsReportedWithItsReason)
{
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(home.Path("out")), 0777, wxPATH_MKDIR_FULL));
    const std::string broken = home.Path("IMG_0042.jpg");
    std::ofstream(broken, std::ios::binary) << "not a picture";
    wxArrayString inputs;
    inputs.Add(wxString::FromUTF8(broken));
    inputs.Add(wxString::FromUTF8(home.Path("IMG_0043.jpg"))); // never reached
    gAppSettings->lastBatchOutput = wxString::FromUTF8(home.Path("out"));

    BatchAnswers answers;
    answers.onShown = [](CBatchDialog*) {};
    answers.onClosed = [] {};
    window->QueueBatchFiles(inputs);
    ASSERT_TRUE(PumpUntil([&] { return window->pendingFiles.empty() && !window->filesPending; }));

    ASSERT_GE(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].utf8_string(), "Error loading " + broken + "\n\nThe image is damaged or incomplete.");
}
} // namespace
