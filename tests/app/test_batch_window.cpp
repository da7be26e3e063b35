// A batch run through the real main window and engine, watched and cancelled
// the way a user does: a second thread looks at the screen and clicks Cancel
// through the display server while the program is busy rendering.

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

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <FreeImage.h>

namespace
{
using Clock = std::chrono::steady_clock;
using testsupport::LinkFilmPack;
using testsupport::PumpUntil;

// Enough that a run that misses the click goes on well past it, also on a
// fast machine; a run that takes the click renders two or three of them.
const int kFiles = 12;

// The real engine, counting the files it takes up so that the clicking
// thread knows when the run is well under way.
class CountingEngine : public gBatchEngine
{
public:
    CountingEngine(gMonoline* filmFilter, wxWindow* owner) : real(gGetPipeLine(), filmFilter, owner)
    {
    }
    bool LoadSource(const wxString& path, wxSize* size) override
    {
        ++started;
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

    std::atomic<int> started{0};

private:
    gPipeLineBatchEngine real;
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
    // Photographs big enough that each takes a good part of a second.
    wxArrayString inputs;
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(home.Path("out")), 0777, wxPATH_MKDIR_FULL));
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string path = home.Path("photo" + std::to_string(i) + ".tif");
        ASSERT_TRUE(WritePhotograph(path, 1600, 1200));
        inputs.Add(wxString::FromUTF8(path));
    }
    gAppSettings->lastBatchOutput = wxString::FromUTF8(home.Path("out"));

    std::unique_ptr<CountingEngine> engine;
    std::atomic<CountingEngine*> running{nullptr}; // the engine, once the dialog shows
    std::unique_ptr<Sampler> sampler;
    Samples samples;
    wxRect cancelButton;
    int visibleFiles = 0;
    BatchAnswers answers;
    answers.onShown = [&](CBatchDialog* dialog) {
        engine = std::make_unique<CountingEngine>(window->filmFilter, dialog);
        dialog->SetEngine(engine.get());
        cancelButton = dialog->FindWindow(wxID_CANCEL)->GetScreenRect();
        visibleFiles = dialog->fileList->GetCountPerPage();
        sampler = std::make_unique<Sampler>(dialog, &samples);
        sampler->Start(20);
        running = engine.get();
    };
    answers.onClosed = [&] { sampler->Stop(); };

    // The user's side: the pointer rests on Cancel from the start; once the
    // second file is under way, the screen is captured and Cancel clicked once.
    std::atomic<bool> stop{false};
    std::atomic<bool> clicked{false};
    Clock::time_point clickTime;
    X11Windows::Screenshot midRun;
    std::thread user([&] {
        X11Windows display;
        while (!stop && !(running && running.load()->started >= 1))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop)
            return;
        display.MovePointer(cancelButton.x + cancelButton.width / 2, cancelButton.y + cancelButton.height / 2);
        while (!stop && running.load()->started < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display.GrabScreen(&midRun);
        clickTime = Clock::now();
        clicked = display.ClickLeft();
    });

    window->QueueBatchFiles(inputs);
    const bool ended = PumpUntil([&] { return window->pendingFiles.empty() && !window->filesPending; }, 120);
    const auto endTime = Clock::now();
    stop = true;
    user.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(clicked);

    const std::string shot = std::string(MZ_BUILD_DIR) + "/tests/artifacts/batch_running.png";
    wxFileName::Mkdir(wxString::FromUTF8(std::string(MZ_BUILD_DIR) + "/tests/artifacts"), 0777, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(X11Windows::SavePng(midRun, shot));

    // The click was taken up at once: the run stopped in or after the file in
    // hand, long before the list was through.
    EXPECT_LT(std::chrono::duration<double>(endTime - clickTime).count(), 5.0);
    int written = 0;
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string output = home.Path("out/photo" + std::to_string(i) + ".tif");
        if (!wxFileExists(wxString::FromUTF8(output)))
            continue;
        ++written;
        EXPECT_TRUE(InspectTiff(output).readable) << output;
    }
    EXPECT_GE(written, 1);
    EXPECT_LE(written, 3);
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
} // namespace
