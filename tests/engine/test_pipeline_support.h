#pragma once
// Helpers of the pipeline, worker and render tests: images made in memory, a
// plain event handler that records what the engine posts, and a fake filter
// plug-in that records how the pipeline drives it.

#include "engine/engine_messages.h"
#include "engine/filter_plugin.h"
#include "engine/pipeline.h"
#include "engine/pipeline_events.h"
#include "image/image.h"
#include "tests/support/hang_limit.h"

#include <gtest/gtest.h>
#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest
{
// An 8-bit ARGB image filled by colour(x, y).
inline gImage* MakeColourImage(
    int width, int height, const std::function<gARGB8(int, int)>& colour = [](int, int) {
        return gARGB8{255, 120, 90, 60};
    })
{
    auto* image = new gImageColor<gARGB8>;
    image->Create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->GetRow(y)[x] = colour(x, y);
    return image;
}

inline gImage* MakeGrey16Image(int width, int height, unsigned short value)
{
    auto* image = new gImageGray<unsigned short>;
    image->Create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->GetRow(y)[x] = value;
    return image;
}

// Records every engine event posted to it, in order, at the moment it is
// queued (from any thread); a status text is recorded with the text the
// pipeline holds then.
class EventRecorder : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        Record(*event);
        delete event;
    }

    // Names: "preview", "proxy", "status:<text>", "working", ...
    std::vector<std::string> Drain()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return names;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        names.clear();
    }

    int Count(const std::string& name)
    {
        int n = 0;
        for (const std::string& each : Drain())
            n += each == name;
        return n;
    }

private:
    void Record(const wxEvent& event)
    {
        std::string name;
        const wxEventType type = event.GetEventType();
        if (type == gEVT_PREVIEW_READY)
            name = "preview";
        else if (type == gEVT_PROXY_READY)
            name = "proxy";
        else if (type == gEVT_STATUS_TEXT)
        {
            wxString text;
            if (gPipeLine* pipeLine = gGetPipeLine())
                pipeLine->GetStatusText(&text);
            name = "status:" + text.ToStdString();
        }
        else if (type == gEVT_WORKING)
            name = "working";
        else if (type == gEVT_SPECTRAL_READY)
            name = "spectral";
        else if (type == gEVT_TONE_READY)
            name = "tone";
        else if (type == gEVT_GRAIN_CURVE_READY)
            name = "grain-curve";
        else if (type == gEVT_GRAIN_LOADED)
            name = "grain-loaded";
        else if (type == gEVT_FILTER_APPLIED)
            name = "filter-applied";
        else if (type == gEVT_MEMORY_ERROR)
            name = "memory";
        else
            name = "other";
        std::lock_guard<std::mutex> guard(mutex);
        names.push_back(name);
    }

    std::mutex mutex;
    std::vector<std::string> names;
};

// True when another thread can take the pipeline's lock right now (the
// lock is recursive, so the test must ask from a thread of its own).
inline bool LockIsFree(gPipeLine* pipeLine)
{
    bool free = false;
    std::thread probe([&] {
        if (pipeLine->TryLock() == wxMUTEX_NO_ERROR)
        {
            free = true;
            pipeLine->Unlock();
        }
    });
    probe.join();
    return free;
}

// A filter that records how it is driven. Prepare and Filter check that the
// worker calls them without the pipeline's lock, IsUpToDate that it is asked
// under the lock. Prepare can be made to block until the test lets it go.
class FakeFilter : public gFilterPlugin
{
public:
    explicit FakeFilter(gPipeLine* pipeLine) : gFilterPlugin(nullptr), pipeLine(pipeLine)
    {
    }

    bool IsUpToDate() override
    {
        if (LockIsFree(pipeLine))
            upToDateWithoutLock = true;
        return !pendingChange.load();
    }

    void Prepare() override
    {
        prepares++;
        if (!LockIsFree(pipeLine))
            preparedUnderLock = true;
        {
            std::unique_lock<std::mutex> guard(gateMutex);
            insidePrepare = true;
            gateChanged.notify_all();
            gateChanged.wait(guard, [this] { return !gateClosed; });
            insidePrepare = false;
        }
        appliedValue = pendingValue.load();
        pendingChange = false;
    }

    void Filter(gImage* lab, wxRect source) override
    {
        filters++;
        if (!LockIsFree(pipeLine))
            filteredUnderLock = true;
        lastRect = source;
        lastPreviewMode = previewModeSeen;
        // Every pixel becomes the applied lightness, neutral.
        auto* image = static_cast<gImageVirtual<gLab>*>(lab);
        if (appliedValue.load() >= 0.0)
        {
            for (int y = 0; y < image->GetHeight(); ++y)
                for (int x = 0; x < image->GetWidth(); ++x)
                    image->GetRow(y)[x] = gLab{appliedValue.load(), 0.0, 0.0};
        }
    }

    void SetPreviewMode(bool preview) override
    {
        previewModeSeen = preview;
        modeChanges.push_back(preview);
    }

    // Prepare blocks from now on until OpenGate.
    void CloseGate()
    {
        std::lock_guard<std::mutex> guard(gateMutex);
        gateClosed = true;
    }
    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> guard(gateMutex);
            gateClosed = false;
        }
        gateChanged.notify_all();
    }
    bool WaitInsidePrepare(std::chrono::milliseconds limit = testsupport::kHangLimit)
    {
        std::unique_lock<std::mutex> guard(gateMutex);
        return gateChanged.wait_for(guard, limit, [this] { return insidePrepare; });
    }

    // A pending parameter the next Prepare applies (negative: leave pixels).
    void SetPending(double value)
    {
        pendingValue = value;
        pendingChange = true;
    }

    gPipeLine* pipeLine;
    std::atomic<int> prepares{0};
    std::atomic<int> filters{0};
    std::atomic<bool> preparedUnderLock{false};
    std::atomic<bool> filteredUnderLock{false};
    std::atomic<bool> upToDateWithoutLock{false};
    std::atomic<bool> pendingChange{false};
    std::atomic<double> pendingValue{-1.0};
    std::atomic<double> appliedValue{-1.0};
    wxRect lastRect;
    bool previewModeSeen = true;
    bool lastPreviewMode = true;
    std::vector<bool> modeChanges;

private:
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateClosed = false;
    bool insidePrepare = false;
};

// Polls until done(); false when it has not become true within the limit.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = testsupport::kHangLimit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A pipeline stored as the process-wide one, with its thread stopped and the
// object deleted at the end of the test.
class PipeLineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pipeLine = new gPipeLine(&events);
        gSetPipeLine(pipeLine);
    }

    void TearDown() override
    {
        if (running)
            pipeLine->Delete();
        delete pipeLine;
        EXPECT_EQ(gGetPipeLine(), nullptr);
    }

    FakeFilter* AddFakeFilter()
    {
        auto* filter = new FakeFilter(pipeLine);
        pipeLine->AddFilter(filter);
        return filter;
    }

    void StartWorker()
    {
        ASSERT_EQ(pipeLine->Create(), wxTHREAD_NO_ERROR);
        ASSERT_EQ(pipeLine->Run(), wxTHREAD_NO_ERROR);
        running = true;
    }

    // Waits until the recorder has seen `count` preview events in all.
    bool WaitForPreviews(int count)
    {
        return WaitFor([&] { return events.Count("preview") >= count; });
    }

    EventRecorder events;
    gPipeLine* pipeLine = nullptr;
    bool running = false;
};
} // namespace enginetest
