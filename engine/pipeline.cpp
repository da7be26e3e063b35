/*
 * Holds the pipeline's shared state and the calls that change it; the passes that render from that
 * state run on the worker. Most setters follow one path: take the lock, tell the filters, store
 * the value, set dirty and wake the worker. Source and filter changes replace things a pass uses
 * without the lock, so they first raise the hold and wait for a running pass to end. Three locks
 * stay apart: the recursive pipeline lock for view and switches, one mutex for whether a pass
 * runs, one for the wake-up flag.
 */
#include "engine/pipeline.h"

#include "engine/colour_transforms.h"
#include "engine/engine_messages.h"
#include "engine/filter_plugin.h"
#include "engine/parallel_rows.h"
#include "engine/pipeline_events.h"
#include "engine/platform_paths.h"
#include "engine/source_format.h"
#include "image/image.h"
#include "ktl/src/callback.h"

#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

// Defined here because the header only declares gFilterPlugin: deleting an incomplete type would
// not run its destructor.
void gFilterPluginDeleter::operator()(gFilterPlugin* filter) const
{
    delete filter;
}

namespace
{
// Float results truncated toward zero, clamped first: C++ leaves the cast of
// NaN or an out-of-range value undefined.
int TruncToInt(float value)
{
    // Negated so that NaN, which fails every comparison, lands here too: it is not below zero and
    // gives 0, while a value at or under the smallest int gives that int.
    if (!(value > static_cast<float>(std::numeric_limits<int>::min())))
        return value < 0.0f ? std::numeric_limits<int>::min() : 0;
    // The largest int rounds up to 2147483648 as a float, so equality must be caught as well; the
    // next smaller float, 2147483520, still fits.
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// Status texts without a progress callback go to the pipeline.
void ForwardStatusText(const char* text)
{
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->SetStatusText(text);
}
} // namespace

gPipeLine::gPipeLine(wxEvtHandler* owner) : wxThread(wxTHREAD_JOINABLE), owner(owner), labImage(new gImageVirtual<gLab>)
{
    gSilenceColourErrors();
    gSetPipeLineStatusFunction(&ForwardStatusText);
}

gPipeLine::~gPipeLine()
{
    FreeTransforms();
    FreeImages();
    delete previewImage;
    previewImage = nullptr;
    filters.Clear();
    // Clears the global pointer only while it still names this pipeline; another one stored since
    // stays. The exchange writes what it found into its first argument on a mismatch, hence the
    // local copy.
    gPipeLine* self = this;
    gPipeLineDetail::instance.compare_exchange_strong(self, nullptr);
}

void gPipeLine::SetUserData(void* data)
{
    userData = data;
}

bool gPipeLine::IsSourceValid() const
{
    return sourceImage && sourceImage->GetWidth() > 0 && sourceImage->GetHeight() > 0 && sourceImage->GetData();
}

void gPipeLine::SetSourceImage(gImage* image)
{
    // A held change: nothing the running pass uses is freed under it.
    gPipeLineHold hold(this);
    // Taken after the hold, which must wait without the lock. Locals end in reverse order, so the
    // lock is let go before the hold is released and wakes the worker.
    gScopedLock lock(this);

    FreeTransforms();
    FreeImages();
    labImage = new gImageVirtual<gLab>;
    proxyLabValid = false;
    // Stored only after FreeImages, which deletes whatever sourceImage points to.
    sourceImage = image;
    if (!sourceImage)
        return;

    const int bytesPerPixel = sourceImage->GetBytesPerPixel();
    const cmsUInt32Number format = gInputFormatFor(bytesPerPixel);
    proxy = gCreateEmptyImageFor(bytesPerPixel);
    secondProxy = gCreateEmptyImageFor(bytesPerPixel);
    // Ownership was already taken, so a refused image is deleted here along with the proxies. The
    // pipeline is left as after a null source, with an empty Lab image, and the caller must not
    // use its pointer again.
    if (!format || !proxy || !secondProxy)
    {
        gEngineMessageBox("Invalid image format", "Message", nullptr, false);
        FreeImages();
        labImage = new gImageVirtual<gLab>;
        return;
    }

    labProfile = gCreateLabProfile();
    displayProfile = gOpenDisplayProfile();
    // LittleCMS takes tens of milliseconds to precalculate each transform:
    // the two are built at once, each from a Lab profile of its own.
    cmsHPROFILE inputLabProfile = gCreateLabProfile();
    // The two tasks may overlap because each writes a different member and uses its own Lab
    // profile. Both are done when the call returns, so the second profile can be closed next.
    gRunTogether([&] { displayTransform = gCreateDisplayTransform(labProfile, displayProfile); },
                 [&] { inputTransform = gCreateInputTransform(sourceImage, format, inputLabProfile); });
    if (inputLabProfile)
        cmsCloseProfile(inputLabProfile); // a transform keeps what it needs of its profiles
    dirty = true;
}

gImage* gPipeLine::GetSourceImage()
{
    return sourceImage;
}

void gPipeLine::AddFilter(gFilterPlugin* filter)
{
    gPipeLineHold hold(this);
    gScopedLock lock(this);
    filters.Append(&filter, 1);
}

gImage* gPipeLine::GetFullImage()
{
    return sourceImage;
}

bool gPipeLine::GetImageSize(int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (!IsSourceValid())
        return false;
    *width = sourceImage->GetWidth();
    *height = sourceImage->GetHeight();
    return true;
}

void gPipeLine::SetStatusText(const char* text)
{
    {
        // Scoped so that the lock is no longer held when the event is posted. A null text is
        // stored as an empty one.
        gScopedLock lock(this);
        statusText = wxString::FromUTF8(text ? text : "");
    }
    gPostPipeLineEventAlways(owner, gEVT_STATUS_TEXT);
}

void gPipeLine::GetStatusText(wxString* text)
{
    gScopedLock lock(this);
    *text = statusText;
}

void gPipeLine::SetPreviewMode(bool preview)
{
    if (preview == previewMode)
        return;
    for (int i = 0; i < filters.GetCount(); ++i)
        (*filters.Item(i))->SetPreviewMode(preview);
    previewMode = preview;
}

bool gPipeLine::IsPreviewMode()
{
    return previewMode;
}

// Does not wake the worker, unlike Invalidate: the change may wait until the current timed wait
// runs out.
void gPipeLine::SetDirty()
{
    dirty = true;
}

void gPipeLine::BeginInteraction()
{
    gScopedLock lock(this);
    interacting = true;
}

void gPipeLine::EndInteraction()
{
    // Interaction is a flag, not a count: one call ends any number of begins, and a call without a
    // begin changes nothing.
    gScopedLock lock(this);
    if (!interacting)
        return;
    dirty = true;
    interacting = false;
    forceResample = true;
    Wake();
}

bool gPipeLine::IsInteracting()
{
    return interacting;
}

void gPipeLine::SetExtraOption(bool option)
{
    if (option == extraOption)
        return;
    // The filters are called under the lock and before the flag changes, so one that asks the
    // pipeline during the call still reads the old value. The split view and preview switches work
    // the same way.
    gScopedLock lock(this);
    for (int i = 0; i < filters.GetCount(); ++i)
        (*filters.Item(i))->OnExtraOption(option);
    extraOption = option;
    dirty = true;
    Wake();
}

void gPipeLine::SetSplitView(bool split)
{
    if (split == splitView)
        return;
    gScopedLock lock(this);
    for (int i = 0; i < filters.GetCount(); ++i)
        (*filters.Item(i))->OnSplitView(split);
    splitView = split;
    dirty = true;
    Wake();
}

void gPipeLine::Pan(const int delta[2])
{
    gScopedLock lock(this);
    int width = 0;
    int height = 0;
    GetImageSize(&width, &height);

    const int dx = delta[0];
    const int dy = delta[1];
    // Compared in 64 bits: a large delta must not wrap into the image.
    const long long right = static_cast<long long>(visibleRect.x) + visibleRect.width - 1;
    const long long bottom = static_cast<long long>(visibleRect.y) + visibleRect.height - 1;
    // A step that does not fit is dropped whole, not shortened. With a width of 1000 and a visible
    // part at 600, 300 wide, right is 899: a dx of 100 reaches 999 and is taken, 101 is ignored.
    // The other axis may still move.
    if (dx != 0 && right + dx < width && static_cast<long long>(visibleRect.x) + dx >= 0)
    {
        visibleRect.x += dx;
        dirty = true;
    }
    if (dy != 0 && bottom + dy < height && static_cast<long long>(visibleRect.y) + dy >= 0)
    {
        visibleRect.y += dy;
        dirty = true;
    }
    // Also true when earlier work is still waiting, so even an ignored move can wake the worker.
    if (dirty)
        Wake();
}

void gPipeLine::SetPreviewEnabled(bool enabled)
{
    if (enabled == previewEnabled)
        return;
    gScopedLock lock(this);
    for (int i = 0; i < filters.GetCount(); ++i)
        (*filters.Item(i))->OnPreviewEnabled(enabled);
    previewEnabled = enabled;
    dirty = true;
    Wake();
}

void gPipeLine::Invalidate()
{
    gScopedLock lock(this);
    dirty = true;
    Wake();
}

void gPipeLine::WindowToImage(int point[2])
{
    gScopedLock lock(this);
    const float current = zoom;
    // Fitting into a view of zero width leaves a zoom of 0, which must not be divided by.
    if (!(current > 0.0f))
        return; // no view yet: window and image coordinates are the same
    const float scale = 1.0f / current;
    point[0] = TruncToInt(static_cast<float>(point[0]) * scale);
    point[1] = TruncToInt(static_cast<float>(point[1]) * scale);
}

void gPipeLine::SetView(float requestedZoom, wxSize requestedView, bool force)
{
    gScopedLock lock(this);
    // The filters hear of the view before zoom is stored, so a filter can compare old and new. For
    // a fitting view they receive 0, not the zoom worked out below.
    for (int i = 0; i < filters.GetCount(); ++i)
        (*filters.Item(i))->OnViewChanged(requestedZoom, requestedView);

    int width = 0;
    int height = 0;
    GetImageSize(&width, &height);
    wxRect current = visibleRect;

    int proxyWidth = requestedView.GetWidth();
    int proxyHeight = requestedView.GetHeight();
    wxRect visible;
    float newZoom = requestedZoom;

    if (width <= 0 || height <= 0)
    {
        // No source yet: nothing to fit or centre; the next call with a
        // source computes the real values. A fitting zoom counts as 1.
        if (!(newZoom > 0.0f))
            newZoom = 1.0f;
    }
    else if (requestedZoom != 0.0f)
    {
        // A 4000 by 3000 source at zoom 0.5 in a 1000 by 800 view gives a proxy of 1000 by 800,
        // showing 2000 by 1600 source pixels. If the whole image was visible before, centring puts
        // the corner at 1000, 700.
        proxyWidth = std::min(proxyWidth, TruncToInt(static_cast<float>(width) * requestedZoom));
        proxyHeight = std::min(proxyHeight, TruncToInt(static_cast<float>(height) * requestedZoom));
        // An empty rectangle means nothing was shown yet; counting it as the whole image centres
        // the first zoomed view.
        if (current.width == 0)
            current.width = width;
        if (current.height == 0)
            current.height = height;
        const float scale = 1.0f / requestedZoom;
        const int visibleWidth = std::min(width, TruncToInt(static_cast<float>(proxyWidth) * scale));
        const int visibleHeight = std::min(height, TruncToInt(static_cast<float>(proxyHeight) * scale));

        // Keep the centre of what was shown.
        int x0 = current.x - (visibleWidth - current.width) / 2;
        int y0 = current.y - (visibleHeight - current.height) / 2;
        if (x0 + visibleWidth > width)
            x0 = width - visibleWidth;
        if (y0 + visibleHeight > height)
            y0 = height - visibleHeight;
        if (x0 < 0)
            x0 = 0;
        if (y0 < 0)
            y0 = 0;
        visible = wxRect(x0, y0, visibleWidth, visibleHeight);
    }
    else
    {
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        // The longer side is fitted first, and the other side takes over if the result is too
        // large. 4000 by 3000 in a 1000 by 600 view first gives a height of 750, so the height
        // becomes 600, the width 800 and the zoom 0.2. A square image takes the second branch.
        if (width > height)
        {
            proxyHeight = TruncToInt(static_cast<float>(requestedView.GetWidth()) * (h / w));
            if (proxyHeight > requestedView.GetHeight())
            {
                proxyHeight = requestedView.GetHeight();
                proxyWidth = TruncToInt(static_cast<float>(proxyHeight) * (w / h));
            }
        }
        else
        {
            proxyWidth = TruncToInt(static_cast<float>(requestedView.GetHeight()) * (w / h));
            if (proxyWidth > requestedView.GetWidth())
            {
                proxyWidth = requestedView.GetWidth();
                proxyHeight = TruncToInt(static_cast<float>(proxyWidth) * (h / w));
            }
        }
        visible = wxRect(0, 0, width, height);
        // Taken from the truncated proxy width, so the zoom matches the pixels really rendered.
        newZoom = static_cast<float>(proxyWidth) / w;
    }

    const wxSize newView(proxyWidth, proxyHeight);
    // Repeating the same view marks nothing out of date unless force is set.
    if (force || newZoom != zoom || newView != view || visible != visibleRect)
    {
        zoom = newZoom;
        view = newView;
        visibleRect = visible;
        dirty = true;
    }
    if (dirty)
        Wake();
}

gImage* gPipeLine::GetProxy()
{
    return proxy;
}

gImageVirtual<gLab>* gPipeLine::GetLabImage()
{
    return labImage;
}

float gPipeLine::GetZoom()
{
    return zoom;
}

bool gPipeLine::GetExtraOption()
{
    return extraOption;
}

bool gPipeLine::IsSplitView()
{
    return splitView;
}

bool gPipeLine::IsPreviewEnabled()
{
    return previewEnabled;
}

bool gPipeLine::IsDirty()
{
    return dirty;
}

wxRect gPipeLine::GetVisibleRect()
{
    gScopedLock lock(this);
    return visibleRect;
}

void gPipeLine::SetResolution(double newResolution)
{
    if (newResolution == resolution)
        return;
    gScopedLock lock(this);
    resolution = newResolution;
    dirty = true;
    forceResample = true;
    Wake();
}

double gPipeLine::GetResolution()
{
    return resolution;
}

wxImage* gPipeLine::LockPreviewImage()
{
    // The lock stays held after the return, even when the image is null, so the same thread must
    // call UnlockPreviewImage.
    Lock();
    return previewImage;
}

void gPipeLine::UnlockPreviewImage()
{
    Unlock();
}

void gPipeLine::Hold()
{
    {
        // Counted before waiting, so that no new pass can start once the running one has ended.
        gScopedLock lock(this);
        ++hold;
    }
    // The worker must not wait here: it would be waiting for its own pass to end.
    if (wxThread::GetCurrentId() != workerId.load())
        WaitUntilNoPass();
}

void gPipeLine::Release()
{
    gScopedLock lock(this);
    // A release without a hold is ignored and never takes the counter below 0.
    if (hold == 0)
        return;
    --hold;
    // The change that held the worker (another film, a preset, a new source)
    // is complete: it is taken up at once, not at the worker's next timed
    // wait a second later, which the user would see as a stalled preview.
    if (hold == 0 && (dirty || !AreFiltersUpToDate()))
        Wake();
}

bool gPipeLine::AreFiltersUpToDate()
{
    gScopedLock lock(this);
    for (int i = 0; i < filters.GetCount(); ++i)
        if (!(*filters.Item(i))->IsUpToDate())
            return false;
    return true;
}

bool gPipeLine::IsPassRunning()
{
    std::lock_guard<std::mutex> guard(passMutex);
    return passRunning;
}

void gPipeLine::WaitUntilNoPass()
{
    std::unique_lock<std::mutex> guard(passMutex);
    passEnded.wait(guard, [this] { return !passRunning; });
}

float gPipeLine::GetPassZoom()
{
    std::lock_guard<std::mutex> guard(passMutex);
    // During a pass this stays the zoom the pass began with, even if SetView has stored another,
    // so grain made for the pass matches its proxy.
    return passRunning ? passZoom : zoom.load();
}

void gPipeLine::Wake()
{
    {
        std::lock_guard<std::mutex> guard(wakeMutex);
        wakeRequested = true;
    }
    wakeSignal.notify_all();
}

bool gPipeLine::IsWakeUpPending()
{
    std::lock_guard<std::mutex> guard(wakeMutex);
    return wakeRequested;
}

void gPipeLine::WaitForWake()
{
    std::unique_lock<std::mutex> guard(wakeMutex);
    // The condition is tested before sleeping, so a wake-up sent earlier ends the wait at once.
    // The time limit lets the worker notice changes that came without one.
    wakeSignal.wait_for(guard, std::chrono::milliseconds(idleWaitMs.load()), [this] { return wakeRequested; });
    // Several wake-ups since the last wait count as one.
    wakeRequested = false;
}

void gPipeLine::FreeTransforms()
{
    if (labProfile)
        cmsCloseProfile(labProfile);
    if (displayProfile)
        cmsCloseProfile(displayProfile);
    // Drops only the pipeline's share: a caller that keeps the result of GetSharedInputTransform
    // can go on using it.
    inputTransform.reset();
    displayTransform.reset();
    labProfile = nullptr;
    displayProfile = nullptr;
}

// Leaves the Lab image null, so SetSourceImage creates a new one after each call. The preview
// image is not freed here and outlives a change of source.
void gPipeLine::FreeImages()
{
    delete sourceImage;
    delete proxy;
    delete secondProxy;
    delete labImage;
    sourceImage = nullptr;
    proxy = nullptr;
    secondProxy = nullptr;
    labImage = nullptr;
}

void gPipeLine::OnDelete()
{
    Wake();
}
