// The pipeline's worker thread: what a pass does under and without the lock,
// the events it posts, hold, lost wake-ups and shut-down.

#include "engine/monoline.h"
#include "film_pack_builder.h"
#include "test_pipeline_support.h"

#include <wx/image.h>

#include <algorithm>
#include <cmath>

using namespace enginetest;
using namespace std::chrono_literals;

namespace
{
class PipeLineWorker : public PipeLineFixture
{
protected:
    // A source shown at 100 % in a 40 x 30 view, ready to render.
    void ShowSource(gImage* image)
    {
        pipeLine->SetSourceImage(image);
        pipeLine->SetView(1.0f, wxSize(40, 30), true);
    }

    // The order of event kinds, status texts reduced to "status".
    static std::vector<std::string> Kinds(const std::vector<std::string>& names)
    {
        std::vector<std::string> kinds;
        for (const std::string& name : names)
            kinds.push_back(name.rfind("status:", 0) == 0 ? "status" : name);
        return kinds;
    }

    // Set before the worker starts: its timed wait becomes an hour long, and
    // each trip to its wait is counted, noting whether it goes to sleep there
    // (no wake-up pending, so only a change or the hour ends the wait). With
    // the test making no change meanwhile, a worker that went to sleep stays
    // asleep: no timing is involved.
    void WatchTheWorkersWaits()
    {
        pipeLine->SetIdleWait(3600 * 1000);
        pipeLine->SetBeforeWaitHook([this] {
            const bool sleeps = !pipeLine->IsWakeUpPending();
            std::lock_guard<std::mutex> guard(waitMutex);
            ++waits;
            lastWaitSleeps = sleeps;
        });
    }
    int Waits()
    {
        std::lock_guard<std::mutex> guard(waitMutex);
        return waits;
    }
    // True once the worker has gone to sleep after more than `after` trips
    // to its wait; false when it never does.
    bool WaitUntilAsleep(int after = 0)
    {
        return WaitFor([&] {
            std::lock_guard<std::mutex> guard(waitMutex);
            return waits > after && lastWaitSleeps;
        });
    }

    std::mutex waitMutex;
    int waits = 0;
    bool lastWaitSleeps = false;
};

TEST_F(PipeLineWorker, FilteredPassRunsFiltersWithoutTheLockAndPostsInOrder)
{
    FakeFilter* filter = AddFakeFilter();
    filter->SetPending(50.0);
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));

    pipeLine->Hold(); // the pass is over: its results can be read
    EXPECT_GE(filter->prepares.load(), 1);
    EXPECT_GE(filter->filters.load(), 1);
    EXPECT_FALSE(filter->preparedUnderLock.load());
    EXPECT_FALSE(filter->filteredUnderLock.load());
    EXPECT_FALSE(filter->upToDateWithoutLock.load());
    // The filter sees the part of the source the proxy shows (centred).
    EXPECT_EQ(filter->lastRect, wxRect(30, 25, 40, 30));

    // L 50 neutral shows as mid grey on the (sRGB) display.
    wxImage* preview = pipeLine->LockPreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), 40);
    EXPECT_EQ(preview->GetHeight(), 30);
    EXPECT_NEAR(preview->GetRed(5, 5), 119, 2);
    EXPECT_EQ(preview->GetRed(5, 5), preview->GetBlue(5, 5));
    pipeLine->UnlockPreviewImage();
    pipeLine->Release();

    const std::vector<std::string> names = events.Drain();
    const std::vector<std::string> kinds = Kinds(names);
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()),
              (std::vector<std::string>{"proxy", "preview", "status"}));
}

TEST_F(PipeLineWorker, PreviewSwitchedOffOnlyColourManages)
{
    FakeFilter* filter = AddFakeFilter();
    pipeLine->SetPreviewEnabled(false);
    ShowSource(MakeColourImage(60, 50, [](int, int) { return gARGB8{255, 200, 10, 10}; }));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    pipeLine->Hold();
    EXPECT_EQ(filter->prepares.load(), 0);
    EXPECT_EQ(filter->filters.load(), 0);
    wxImage* preview = pipeLine->LockPreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_NEAR(preview->GetRed(3, 3), 200, 2); // sRGB in, sRGB out
    EXPECT_NEAR(preview->GetGreen(3, 3), 10, 3);
    pipeLine->UnlockPreviewImage();
    pipeLine->Release();
    EXPECT_EQ(events.Count("proxy"), 1);
}

// A pass after a parameter change reuses the proxy's conversion; one after
// the view moved shows the new part of the source, not the old conversion.
TEST_F(PipeLineWorker, APassAfterAParameterChangeOrAMoveShowsTheProxyOfThatPass)
{
    FakeFilter* filter = AddFakeFilter(); // leaves the pixels as they come
    // Red rises by 2 a column: the preview's red tells which column it shows.
    ShowSource(MakeColourImage(100, 80, [](int x, int) {
        return gARGB8{255, static_cast<unsigned char>(2 * x), 128, 128};
    }));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    const auto redAt = [&](int x) {
        wxImage* preview = pipeLine->LockPreviewImage();
        const int red = preview ? preview->GetRed(x, 5) : -1;
        pipeLine->UnlockPreviewImage();
        return red;
    };
    const auto sawPasses = [&](int previews) {
        return WaitForPreviews(previews) && WaitFor([&] { return !pipeLine->IsPassRunning(); });
    };
    ASSERT_TRUE(sawPasses(1));
    const int first = redAt(5);
    EXPECT_NEAR(first, 2 * (30 + 5), 3); // the view shows columns 30 to 69

    filter->SetPending(-1.0);
    pipeLine->Invalidate();
    ASSERT_TRUE(sawPasses(2));
    EXPECT_EQ(redAt(5), first);

    const int delta[2] = {20, 0};
    pipeLine->Pan(delta);
    ASSERT_TRUE(sawPasses(3));
    EXPECT_NEAR(redAt(5), 2 * (50 + 5), 3);
}

TEST_F(PipeLineWorker, PanShowsARawCopyWithoutFilters)
{
    FakeFilter* filter = AddFakeFilter();
    pipeLine->BeginInteraction();
    ShowSource(MakeGrey16Image(100, 80, 0x1234));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    pipeLine->Hold();
    EXPECT_EQ(filter->prepares.load(), 0);
    EXPECT_EQ(filter->filters.load(), 0);
    wxImage* preview = pipeLine->LockPreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetRed(7, 7), 0x12);
    EXPECT_EQ(preview->GetGreen(7, 7), 0x12);
    EXPECT_EQ(preview->GetBlue(7, 7), 0x12);
    pipeLine->UnlockPreviewImage();
    pipeLine->Release();
    const std::vector<std::string> kinds = Kinds(events.Drain());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "proxy"), 0);
    EXPECT_EQ(kinds.back(), "status");

    // The end of the pan resamples and renders through the filters.
    pipeLine->EndInteraction();
    ASSERT_TRUE(WaitFor([&] { return filter->filters.load() >= 1; }));
}

TEST_F(PipeLineWorker, HeldPipeLineStartsNoPassAndHoldWaitsForTheRunningOne)
{
    FakeFilter* filter = AddFakeFilter();
    filter->CloseGate();
    filter->SetPending(40.0);
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(filter->WaitInsidePrepare());

    // Hold from the user-interface side while the pass is inside Prepare: it
    // must not return before the pass has ended, and must not hold the lock
    // while it waits (the pass needs it to finish).
    std::atomic<bool> holdReturned{false};
    std::thread ui([&] {
        pipeLine->Hold();
        holdReturned = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(holdReturned.load());
    EXPECT_TRUE(pipeLine->IsPassRunning());
    EXPECT_TRUE(LockIsFree(pipeLine));
    filter->OpenGate();
    ui.join();
    EXPECT_TRUE(holdReturned.load());
    EXPECT_FALSE(pipeLine->IsPassRunning());

    // Held: a change marks the work out of date, but no pass starts.
    const int before = filter->prepares.load();
    filter->SetPending(60.0);
    pipeLine->Invalidate();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(filter->prepares.load(), before);
    EXPECT_TRUE(pipeLine->IsDirty());

    // Released: the worker takes it up.
    pipeLine->Release();
    ASSERT_TRUE(WaitFor([&] { return filter->prepares.load() > before; }));
}

// A worker with nothing to do sleeps until something wakes it: once it has
// taken up a wake-up, it must not go on finding one and spin on a core for as
// long as the program is open.
TEST_F(PipeLineWorker, AnIdleWorkerSleepsUntilTheNextChange)
{
    FakeFilter* filter = AddFakeFilter();
    WatchTheWorkersWaits();
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    ASSERT_TRUE(WaitUntilAsleep());

    // One change: one pass, one trip to the wait, asleep again.
    const int asleep = Waits();
    const int prepares = filter->prepares.load();
    filter->SetPending(60.0);
    pipeLine->Invalidate();
    ASSERT_TRUE(WaitForPreviews(2));
    ASSERT_TRUE(WaitUntilAsleep(asleep));
    EXPECT_EQ(Waits(), asleep + 1);
    EXPECT_EQ(filter->prepares.load(), prepares + 1);
}

// A change made while the worker is held (another film, a preset, a new
// image) is taken up as soon as the hold is released, not at the worker's
// next timed wait: here that wait is an hour long.
TEST_F(PipeLineWorker, AHeldChangeRendersAsSoonAsItIsReleased)
{
    FakeFilter* filter = AddFakeFilter();
    WatchTheWorkersWaits();
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    ASSERT_TRUE(WaitUntilAsleep());

    // The change wakes the held worker, which finds it must not start a pass
    // and goes back to sleep with the work still out of date.
    const int asleep = Waits();
    pipeLine->Hold();
    filter->SetPending(60.0);
    pipeLine->Invalidate();
    ASSERT_TRUE(WaitUntilAsleep(asleep));
    EXPECT_EQ(filter->appliedValue.load(), -1.0);
    EXPECT_TRUE(pipeLine->IsDirty());

    pipeLine->Release();
    ASSERT_TRUE(WaitFor([&] { return filter->appliedValue.load() == 60.0; }));
    EXPECT_TRUE(WaitForPreviews(2));

    // A release that leaves a hold in place, or one with nothing out of date,
    // starts nothing.
    ASSERT_TRUE(WaitUntilAsleep(asleep + 1));
    const int idle = Waits();
    pipeLine->Hold();
    pipeLine->Hold();
    filter->SetPending(70.0);
    pipeLine->Invalidate();
    ASSERT_TRUE(WaitUntilAsleep(idle));
    const int held = Waits();
    pipeLine->Release();
    EXPECT_FALSE(pipeLine->IsWakeUpPending());
    pipeLine->Release();
    ASSERT_TRUE(WaitFor([&] { return filter->appliedValue.load() == 70.0; }));
    ASSERT_TRUE(WaitUntilAsleep(held));
    pipeLine->Hold();
    pipeLine->Release();
    EXPECT_FALSE(pipeLine->IsWakeUpPending());
}

// Each hold counts, and a release at 0 does not go below it: a release too
// many would let the next hold start passes.
TEST_F(PipeLineWorker, HoldCountsAndReleaseStopsAtZero)
{
    FakeFilter* filter = AddFakeFilter();
    pipeLine->SetIdleWait(1);
    std::atomic<int> waits{0};
    pipeLine->SetBeforeWaitHook([&] { waits++; });
    pipeLine->Release(); // at 0: stays 0
    pipeLine->Hold();
    pipeLine->Hold();
    pipeLine->Release(); // still held once
    ShowSource(MakeColourImage(100, 80));
    StartWorker();

    ASSERT_TRUE(WaitFor([&] { return waits.load() >= 20; }));
    EXPECT_EQ(filter->prepares.load(), 0);
    EXPECT_TRUE(pipeLine->IsDirty());

    pipeLine->Release();
    EXPECT_TRUE(WaitFor([&] { return filter->prepares.load() >= 1; }));
}

TEST_F(PipeLineWorker, WakeUpDuringAPassIsNotLost)
{
    FakeFilter* filter = AddFakeFilter();
    pipeLine->SetIdleWait(3600 * 1000);
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));

    // A pass blocked in Prepare; a change arrives meanwhile.
    filter->CloseGate();
    filter->SetPending(30.0);
    pipeLine->Invalidate();
    ASSERT_TRUE(filter->WaitInsidePrepare());
    const int passes = filter->prepares.load();
    filter->SetPending(70.0);
    pipeLine->Invalidate();
    filter->OpenGate();

    // The worker renders again at once: with its idle wait an hour long, a
    // lost wake-up cannot pass unseen.
    ASSERT_TRUE(WaitFor([&] { return filter->prepares.load() > passes; }));
}

// A change that lands after the worker's last look at the state and before
// its wait must end that wait.
TEST_F(PipeLineWorker, WakeUpBetweenTheCheckAndTheWaitIsNotLost)
{
    FakeFilter* filter = AddFakeFilter();
    pipeLine->SetIdleWait(3600 * 1000);
    std::atomic<bool> armed{true};
    pipeLine->SetBeforeWaitHook([&] {
        if (!armed.exchange(false))
            return;
        filter->SetPending(70.0);
        pipeLine->Invalidate();
    });
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return filter->appliedValue.load() == 70.0; }));
    EXPECT_FALSE(armed.load());
}

// A proxy too big for memory (a view of 70000 x 56000 colour pixels is beyond
// one buffer) posts one error, not one at every wake-up; a change tries again.
TEST_F(PipeLineWorker, AFailedProxyIsReportedOnceAndRetriedOnlyAfterAChange)
{
    AddFakeFilter();
    pipeLine->SetIdleWait(1);
    std::atomic<int> waits{0};
    pipeLine->SetBeforeWaitHook([&] { waits++; });
    pipeLine->SetSourceImage(MakeColourImage(100, 80));
    pipeLine->SetView(0.0f, wxSize(70000, 70000), true);
    StartWorker();

    auto waitsFromNow = [&](int count) {
        const int start = waits.load();
        return WaitFor([&] { return waits.load() >= start + count; });
    };
    ASSERT_TRUE(WaitFor([&] { return events.Count("memory") >= 1; }));
    ASSERT_TRUE(waitsFromNow(20));
    EXPECT_EQ(events.Count("memory"), 1);

    pipeLine->Invalidate();
    ASSERT_TRUE(WaitFor([&] { return events.Count("memory") >= 2; }));
    ASSERT_TRUE(waitsFromNow(20));
    EXPECT_EQ(events.Count("memory"), 2);

    pipeLine->SetView(1.0f, wxSize(40, 30), true);
    ASSERT_TRUE(WaitForPreviews(1));
    EXPECT_EQ(events.Count("memory"), 2);
}

// The film filter's preview grain must be made at the zoom of the proxy it is
// laid over, even when the user zooms while the pass prepares.
TEST_F(PipeLineWorker, PreviewGrainFollowsTheZoomOfThePassItIsDrawnIn)
{
    // Records the grain width each pixel pass lays over which part of the
    // photograph.
    struct GrainProbe : gMonoline
    {
        using gMonoline::gMonoline;
        void Filter(gImage* lab, wxRect source) override
        {
            {
                std::lock_guard<std::mutex> guard(mutex);
                seen.emplace_back(GetGrainImage().GetWidth(), source);
            }
            gMonoline::Filter(lab, source);
        }
        std::vector<std::pair<int, wxRect>> Seen()
        {
            std::lock_guard<std::mutex> guard(mutex);
            return seen;
        }
        std::mutex mutex;
        std::vector<std::pair<int, wxRect>> seen;
    };

    TempPack pack;
    pack.AddFilm("Maker", "film", ValidInfo("Film"), false);
    pack.WriteFile("Maker/film.grain", std::string(size_t(2362) * 1732, char(128)) + "g");
    FakeFilter* gate = AddFakeFilter(); // prepares before the film filter
    auto* film = new GrainProbe(&events);
    pipeLine->AddFilter(film);
    ASSERT_EQ(film->films.Load(pack.Path()), 1);
    film->SetFilm(0, false);
    ShowSource(MakeColourImage(100, 80));

    gate->CloseGate();
    StartWorker();
    ASSERT_TRUE(gate->WaitInsidePrepare());
    pipeLine->SetView(0.5f, wxSize(40, 30), false); // zoomed out while the pass runs
    gate->OpenGate();
    ASSERT_TRUE(WaitFor([&] {
        const auto seen = film->Seen();
        return !seen.empty() && seen.back().second.width == 80;
    }));

    // The 100 x 80 photograph is covered by a rectangle of the film's 2362 x
    // 1732 proportions 109 columns wide at zoom 1, of which the grain is the
    // part over the photograph: 100 columns at zoom 1. Each pass shows 40
    // proxy columns, so its zoom is 40 / source width.
    for (const auto& [grainWidth, source] : film->Seen())
    {
        SCOPED_TRACE(source.width);
        const float zoom = 40.0f / float(source.width);
        EXPECT_EQ(grainWidth, std::min(int(float(109) * zoom), int(std::ceil(100.0 * zoom))));
    }
}

// A film whose grain sample is cut short shows without grain, and the status
// line says why once the pass is over; a whole sample without its end byte is
// used as it is.
TEST_F(PipeLineWorker, AFilmWithoutUsableGrainSaysSoInTheStatusLine)
{
    TempPack pack;
    const std::string rows(size_t(2362) * 1732, char(128));
    pack.AddFilm("Maker", "whole", ValidInfo("Whole"), false);
    pack.WriteFile("Maker/whole.grain", rows);
    pack.AddFilm("Maker", "short", ValidInfo("Short"), false);
    pack.WriteFile("Maker/short.grain", rows.substr(0, rows.size() - 2362) + "g");
    auto* film = new gMonoline(&events);
    pipeLine->AddFilter(film);
    ASSERT_EQ(film->films.Load(pack.Path()), 2);
    ShowSource(MakeColourImage(100, 80));
    film->SetFilm(film->films.FindByName("short"), false);
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));

    wxString status;
    pipeLine->Hold();
    pipeLine->GetStatusText(&status);
    EXPECT_EQ(status, kGrainUnreadableNotice);
    EXPECT_FALSE(film->IsGrainLoaded());
    EXPECT_GE(events.Count(std::string("status:") + kGrainUnreadableNotice), 1);

    events.Clear();
    film->SetFilm(film->films.FindByName("whole"), false);
    pipeLine->Release();
    ASSERT_TRUE(WaitForPreviews(1));
    pipeLine->Hold();
    pipeLine->GetStatusText(&status);
    EXPECT_EQ(status, "Ready");
    EXPECT_TRUE(film->IsGrainLoaded());
    EXPECT_EQ(events.Count("grain-loaded"), 1);
    pipeLine->Release();
}

// Another film chosen while the worker is held, as the main window does it:
// once released, the pass for that film starts at once and says it is at work
// (the preview shows "WORKING") before its picture arrives.
TEST_F(PipeLineWorker, AnotherFilmChosenWhileHeldIsWorkedOnAsSoonAsReleased)
{
    TempPack pack;
    const std::string grain = std::string(size_t(2362) * 1732, char(128)) + "g";
    for (const char* id : {"first", "second"})
    {
        pack.AddFilm("Maker", id, ValidInfo(id), false);
        pack.WriteFile(std::string("Maker/") + id + ".grain", grain);
    }
    auto* film = new gMonoline(&events);
    pipeLine->AddFilter(film);
    ASSERT_EQ(film->films.Load(pack.Path()), 2);
    film->SetFilm(film->films.FindByName("first"), false);
    WatchTheWorkersWaits();
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    ASSERT_TRUE(WaitUntilAsleep());

    const int asleep = Waits();
    pipeLine->Hold();
    film->SetFilm(film->films.FindByName("second"), false);
    ASSERT_TRUE(WaitUntilAsleep(asleep));
    events.Clear();
    pipeLine->Release();
    ASSERT_TRUE(WaitForPreviews(1));

    const std::vector<std::string> kinds = Kinds(events.Drain());
    const auto working = std::find(kinds.begin(), kinds.end(), "working");
    const auto preview = std::find(kinds.begin(), kinds.end(), "preview");
    ASSERT_NE(working, kinds.end());
    EXPECT_LT(working, preview);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "spectral"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "grain-loaded"), 1);
}

TEST_F(PipeLineWorker, NoPassWithoutAView)
{
    FakeFilter* filter = AddFakeFilter();
    WatchTheWorkersWaits();
    pipeLine->SetSourceImage(MakeColourImage(100, 80));
    StartWorker();
    // Asleep with the work out of date: it found nothing it could do.
    ASSERT_TRUE(WaitUntilAsleep());
    EXPECT_EQ(filter->prepares.load(), 0);
    EXPECT_TRUE(pipeLine->IsDirty());
    EXPECT_EQ(events.Count("preview"), 0);
}

TEST_F(PipeLineWorker, ResolutionBelowOneKeepsTheProxySize)
{
    FakeFilter* filter = AddFakeFilter();
    ShowSource(MakeColourImage(100, 80, [](int x, int) { return gARGB8{255, uint8_t(x * 2), 0, 0}; }));
    pipeLine->SetResolution(0.5);
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    pipeLine->Hold();
    EXPECT_EQ(pipeLine->GetProxy()->GetWidth(), 40);
    EXPECT_EQ(pipeLine->GetProxy()->GetHeight(), 30);
    EXPECT_GE(filter->filters.load(), 1);
    pipeLine->Release();
}

// Delete wakes the worker asleep in its wait, here an hour long: no time is
// measured, the delete returns once the worker has ended. It runs on a thread
// of its own, so that a delete that sleeps through the wait fails at the
// hang limit, well within the hour.
TEST_F(PipeLineWorker, DeleteStopsTheWorkerPromptly)
{
    AddFakeFilter();
    WatchTheWorkersWaits();
    ShowSource(MakeColourImage(100, 80));
    StartWorker();
    ASSERT_TRUE(WaitForPreviews(1));
    ASSERT_TRUE(WaitUntilAsleep());

    std::atomic<bool> deleted{false};
    std::thread deleting([&] {
        EXPECT_EQ(pipeLine->Delete(), wxTHREAD_NO_ERROR);
        deleted = true;
    });
    const bool promptly = WaitFor([&] { return deleted.load(); });
    if (!promptly)
        pipeLine->Invalidate(); // wakes the worker, so that the delete can end
    deleting.join();
    running = false;
    EXPECT_TRUE(promptly) << "the delete waited for the worker's wait to end";
    EXPECT_FALSE(pipeLine->IsRunning());
}
} // namespace
