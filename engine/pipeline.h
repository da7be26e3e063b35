#pragma once
// The processing pipeline: the engine's preview machine and its one lock.
//
// gPipeLine is the worker thread that keeps rendering a reduced copy of the
// visible part of the photograph (the proxy) into the preview image, and at
// the same time the recursive mutex that guards everything the user interface
// and the worker share: the view state, the switches, the out-of-date flag,
// the hold counter, the status text, the preview image and the film filter's
// pending parameters and user-visible tables.
//
// Threads:
// - The user-interface thread calls every setter, SetView, Pan, the
//   interaction operations, SetSourceImage, Hold/Release, the preview-image
//   lock and the status text. The worker runs Entry.
// - A held change (Hold ... Release) proceeds only once no pass is running:
//   Hold waits for a running pass to end without holding the lock, so call it
//   without the lock held. SetSourceImage and AddFilter hold for themselves.
//   Releasing the last hold wakes the worker when the work is out of date, so
//   the change shows as promptly as any other edit.
// - Whatever a pass uses without the lock (source, proxies, Lab image,
//   transforms, the filters' tables and grain) is replaced only by a held
//   change.
//
// Life: created by the main window with itself as owner and stored with
// gSetPipeLine. The thread is joinable: at shut-down call Delete(), which wakes
// the worker and waits until it has stopped (about a second at most), then
// delete the object. A pipeline whose thread never ran is deleted directly.

#include "engine/colour_transform_cache.h"
#include "ktl/src/list.h"
#include "ktl/src/lock.h"

#include <lcms2.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class gFilterPlugin;
class gImage;
class wxImage;
struct gLab;
template <class T> class gImageVirtual;

// The pipeline owns its filters and deletes them through this.
struct gFilterPluginDeleter
{
    void operator()(gFilterPlugin* filter) const;
};

class gPipeLine : public wxThread, public gReentrantMutex
{
public:
    explicit gPipeLine(wxEvtHandler* owner);
    ~gPipeLine() override;

    gPipeLine(const gPipeLine&) = delete;
    gPipeLine& operator=(const gPipeLine&) = delete;

    virtual void SetUserData(void* data);

    // Takes ownership of the image (null clears the source). Frees the old
    // source and working images and builds the transforms into Lab and to the
    // display. Sets dirty; the worker is woken once the last hold (the
    // caller's, or its own when the caller holds none) is released.
    virtual void SetSourceImage(gImage* image);
    virtual gImage* GetSourceImage();
    // Takes ownership of the filter.
    virtual void AddFilter(gFilterPlugin* filter);
    virtual gImage* GetFullImage();
    // The source size; false (and 0 by 0) without a source with pixels.
    virtual bool GetImageSize(int* width, int* height);

    // Stores the text and announces it with gEVT_STATUS_TEXT.
    virtual void SetStatusText(const char* text);
    virtual void GetStatusText(wxString* text);

    // Only while no pass runs (the full-resolution render holds the pipeline).
    virtual void SetPreviewMode(bool preview);
    virtual bool IsPreviewMode();
    virtual void SetDirty();

    // A pan or window resize in progress: the worker renders a quick raw copy.
    virtual void BeginInteraction();
    virtual void EndInteraction();
    virtual bool IsInteracting();

    virtual void SetExtraOption(bool option);
    virtual void SetSplitView(bool split);
    // delta: x and y in source pixels. A move that would leave the image on
    // an axis is ignored on that axis.
    virtual void Pan(const int delta[2]);
    virtual void SetPreviewEnabled(bool enabled);
    // Marks the work out of date and wakes the worker.
    virtual void Invalidate();
    // Window (proxy) coordinates to source coordinates, in place.
    virtual void WindowToImage(int point[2]);
    // zoom: proxy pixels per source pixel; 0 fits the whole image to the view.
    virtual void SetView(float zoom, wxSize view, bool force);

    virtual gImage* GetProxy();
    virtual gImageVirtual<gLab>* GetLabImage();
    virtual float GetZoom();
    virtual bool GetExtraOption();
    virtual bool IsSplitView();
    virtual bool IsPreviewEnabled();
    virtual bool IsDirty();
    virtual wxRect GetVisibleRect();
    // 1.0 is full resolution; below it the proxy and the render are scaled
    // down by it and back up.
    virtual void SetResolution(double resolution);
    virtual double GetResolution();

    // Locks the pipeline and returns the preview image (null before the first
    // pass); every call is followed by UnlockPreviewImage.
    virtual wxImage* LockPreviewImage();
    virtual void UnlockPreviewImage();

    // Raises the hold counter; no pass starts while it is above 0. Returns
    // once no pass is running (at once when called from the worker itself).
    virtual void Hold();
    // Lowers the counter when above 0. When it reaches 0 with work out of
    // date, wakes the worker: a held change (another film, a preset, a new
    // source) shows as soon as any other edit, not after the worker's timed
    // wait.
    virtual void Release();

    cmsHTRANSFORM GetInputTransform() const
    {
        return inputTransform.get();
    }
    // The same, held by the caller too for as long as it keeps it.
    gSharedTransform GetSharedInputTransform() const
    {
        return inputTransform;
    }
    cmsHTRANSFORM GetDisplayTransform() const
    {
        return displayTransform.get();
    }
    void FreeTransforms();
    void FreeImages();

    // The filters in the order they were added (the full-resolution render
    // runs them too).
    int GetFilterCount() const
    {
        return filters.GetCount();
    }
    gFilterPlugin* GetFilter(int index) const
    {
        return *filters.Item(index);
    }

    // True while the worker runs a pass (between its decision and the end of
    // the pass).
    bool IsPassRunning();
    // The zoom of the view the running pass renders, taken with its visible
    // rectangle; the live zoom while no pass runs.
    float GetPassZoom();

    // For tests, set before the thread runs: a call on the worker between its
    // check for more work and its wait, and the longest wait (1000 ms).
    void SetBeforeWaitHook(std::function<void()> hook)
    {
        beforeWaitHook = std::move(hook);
    }
    void SetIdleWait(unsigned int milliseconds)
    {
        idleWaitMs = milliseconds;
    }
    // Whether a wake-up waits to be taken: the worker's next wait then ends
    // at once.
    bool IsWakeUpPending();

protected:
    ExitCode Entry() override;
    // Wakes the worker so that a Delete is noticed at once.
    void OnDelete() override;

private:
    struct PassPlan;

    bool IsSourceValid() const;
    // Every filter's IsUpToDate, in list order up to the first false, under
    // the lock.
    bool AreFiltersUpToDate();
    void WaitUntilNoPass();
    void Wake();
    void WaitForWake();

    // The worker's iteration and its steps (pipeline_worker.cpp).
    void RunIteration();
    bool Decide(PassPlan& plan);
    bool ResampleProxy(const PassPlan& plan);
    bool RenderFiltered(const PassPlan& plan);
    bool RenderProfiled(const PassPlan& plan);
    bool RenderRaw();
    bool BuildPreviewFromLab(int width, int height);
    void ConvertProxyToLab(int width, int height);
    bool ShouldRunAgainAtOnce();
    void EndPass();
    // "Ready", or a filter's notice about what the pass showed.
    const char* PassEndText();
    void ReportPassFailure();

    wxEvtHandler* owner;
    int hold = 0;
    gObjectList<gFilterPlugin*, gFilterPluginDeleter> filters;
    void* userData = nullptr;
    wxImage* previewImage = nullptr;
    wxRect proxyRect;
    std::atomic<bool> interacting{false};
    std::atomic<float> zoom{1.0f};
    wxSize view;
    wxRect visibleRect;
    std::atomic<bool> dirty{true};
    std::atomic<bool> previewMode{true};
    std::atomic<bool> extraOption{false};
    std::atomic<bool> splitView{false};
    std::atomic<bool> previewEnabled{true};
    wxString statusText;
    gImage* proxy = nullptr;
    gImage* secondProxy = nullptr;
    gImageVirtual<gLab>* labImage = nullptr;
    // The proxy in 16-bit Lab as the input transform gives it, kept until the
    // proxy or the source changes: a pass after a parameter change only
    // decodes it.
    std::vector<cmsUInt16Number> proxyLab;
    bool proxyLabValid = false;
    std::atomic<double> resolution{1.0};
    bool forceResample = false;
    gImage* sourceImage = nullptr;
    cmsHPROFILE labProfile = nullptr;
    cmsHPROFILE displayProfile = nullptr;
    gSharedTransform inputTransform;
    gSharedTransform displayTransform;

    // Whether a pass runs; Hold waits on it without the pipeline's lock.
    std::mutex passMutex;
    std::condition_variable passEnded;
    bool passRunning = false;
    float passZoom = 1.0f;
    std::atomic<wxThreadIdType> workerId{0};

    // The worker's wake-up: a flag under its own lock, so that a wake-up that
    // lands between the worker's last look at the state and its wait is kept
    // for the wait, not wiped out by it.
    std::mutex wakeMutex;
    std::condition_variable wakeSignal;
    bool wakeRequested = false;
    std::atomic<unsigned int> idleWaitMs{1000};
    std::function<void()> beforeWaitHook;

    // The last pass ran out of memory: no new pass until something changes
    // (under the lock).
    bool passFailed = false;
};

namespace gPipeLineDetail
{
inline std::atomic<gPipeLine*> instance{nullptr};
}

// The one process-wide pipeline; null until the main window stores the one it
// created, and null again once that pipeline is destroyed.
inline gPipeLine* gGetPipeLine()
{
    return gPipeLineDetail::instance.load(std::memory_order_acquire);
}

inline void gSetPipeLine(gPipeLine* pipeLine)
{
    gPipeLineDetail::instance.store(pipeLine, std::memory_order_release);
}

// Raises the pipeline's hold for one scope (nothing without a pipeline).
class gPipeLineHold
{
public:
    explicit gPipeLineHold(gPipeLine* pipeLine) : pipeLine(pipeLine)
    {
        if (pipeLine)
            pipeLine->Hold();
    }
    ~gPipeLineHold()
    {
        if (pipeLine)
            pipeLine->Release();
    }
    gPipeLineHold(const gPipeLineHold&) = delete;
    gPipeLineHold& operator=(const gPipeLineHold&) = delete;

private:
    gPipeLine* pipeLine;
};
