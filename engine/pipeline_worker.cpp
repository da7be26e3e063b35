// The pipeline's worker: one iteration decides under the lock what to do,
// resamples the visible part of the source into the proxy when the view
// changed, renders the proxy into a new preview image (through the filters in
// Lab, by colour management alone, or as a raw copy while the user pans or
// resizes), announces it, and sleeps until woken or for a second.

#include "engine/colour_transforms.h"
#include "engine/filter_plugin.h"
#include "engine/parallel_rows.h"
#include "engine/pipeline.h"
#include "engine/pipeline_events.h"
#include "image/image.h"

#include <wx/image.h>

#include <cstring>
#include <new>
#include <vector>

namespace
{
// Double products truncated toward zero; non-positive and NaN give 0.
int ScaledSize(int size, double factor)
{
    const double scaled = static_cast<double>(size) * factor;
    if (!(scaled >= 1.0))
        return 0;
    return scaled >= static_cast<double>(size) ? size : static_cast<int>(scaled);
}

unsigned char* PreviewRow(wxImage* image, int width, int y)
{
    return image->GetData() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
}

// Every pass converts all of the proxy into the Lab image: one of the
// proxy's size is kept from pass to pass rather than cleared and touched
// afresh each time. False when memory ran out.
bool EnsureSize(gImageVirtual<gLab>& image, int width, int height)
{
    if (!image.IsValid() || image.GetWidth() != width || image.GetHeight() != height)
        image.Create(width, height);
    return image.IsValid();
}

// The proxy's pixels as RGB bytes, without colour management.
void CopyRaw(const gImage* proxy, wxImage* preview)
{
    const int width = proxy->GetWidth();
    const int height = proxy->GetHeight();
    const int bytesPerPixel = proxy->GetBytesPerPixel();
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* from = static_cast<const unsigned char*>(proxy->GetPixelPtr(y, 0));
        unsigned char* to = PreviewRow(preview, width, y);
        for (int x = 0; x < width; ++x, to += 3)
        {
            switch (bytesPerPixel)
            {
            case 4: {
                const gARGB8* pixel = reinterpret_cast<const gARGB8*>(from) + x;
                to[0] = pixel->red;
                to[1] = pixel->green;
                to[2] = pixel->blue;
                break;
            }
            case 8: {
                const gARGB16* pixel = reinterpret_cast<const gARGB16*>(from) + x;
                to[0] = static_cast<unsigned char>(pixel->red >> 8);
                to[1] = static_cast<unsigned char>(pixel->green >> 8);
                to[2] = static_cast<unsigned char>(pixel->blue >> 8);
                break;
            }
            case 1:
                to[0] = to[1] = to[2] = from[x];
                break;
            case 2:
                to[0] = to[1] = to[2] =
                    static_cast<unsigned char>(reinterpret_cast<const unsigned short*>(from)[x] >> 8);
                break;
            default:
                break;
            }
        }
    }
}
} // namespace

// What one iteration decided under the lock; the pass works from this
// snapshot, never from the live view.
struct gPipeLine::PassPlan
{
    bool sourceValid = false;
    bool work = false;
    bool resample = false;
    bool interacting = false;
    bool previewEnabled = true;
    wxRect rect;
    wxSize view;
    double resolution = 1.0;
};

wxThread::ExitCode gPipeLine::Entry()
{
    workerId = wxThread::GetCurrentId();
    while (!TestDestroy())
    {
        // Nothing may leave the thread function: a failed pass is dropped and
        // the loop goes on.
        bool again = false;
        try
        {
            RunIteration();
            again = ShouldRunAgainAtOnce();
        }
        catch (...)
        {
        }
        if (TestDestroy())
            break;
        // Work that is already due (such as a new source, which sets dirty
        // without waking) runs at once; a wake-up from now on ends the wait.
        if (!again)
        {
            if (beforeWaitHook)
                beforeWaitHook();
            WaitForWake();
        }
    }
    return nullptr;
}

void gPipeLine::RunIteration()
{
    PassPlan plan;
    if (!Decide(plan))
        return;

    struct PassEnd
    {
        gPipeLine* pipeLine;
        ~PassEnd()
        {
            pipeLine->EndPass();
        }
    } passEnd{this};

    if (!plan.sourceValid)
        return;
    if (plan.resample)
    {
        if (!ResampleProxy(plan))
        {
            ReportPassFailure();
            return;
        }
        plan.work = true;
    }
    if (!plan.work)
        return;

    bool rendered = true;
    if (!plan.interacting)
        rendered = plan.previewEnabled ? RenderFiltered(plan) : RenderProfiled(plan);
    else
        rendered = RenderRaw();
    if (!rendered)
    {
        ReportPassFailure();
        return;
    }
    gPostPipeLineEventAlways(owner, gEVT_PREVIEW_READY);
    SetStatusText(PassEndText());
}

const char* gPipeLine::PassEndText()
{
    gScopedLock lock(this);
    for (int i = 0; i < filters.GetCount(); ++i)
        if (const char* notice = (*filters.Item(i))->GetStatusNotice())
            return notice;
    return "Ready";
}

bool gPipeLine::Decide(PassPlan& plan)
{
    gScopedLock lock(this);
    // A view without area (no preview area yet, or a panorama fitted into a
    // few pixels of height) has nothing to render.
    if (hold > 0 || !proxy || view.GetWidth() <= 0 || view.GetHeight() <= 0 || !inputTransform || !displayTransform)
        return false;
    // Trying again at every wake-up would post the same error each time.
    if (passFailed && !dirty)
        return false;
    passFailed = false;

    plan.sourceValid = IsSourceValid();
    plan.interacting = interacting;
    plan.work = dirty || !AreFiltersUpToDate();
    plan.resample = proxyRect != visibleRect || view.GetWidth() != proxy->GetWidth() ||
                    view.GetHeight() != proxy->GetHeight() || forceResample;
    plan.rect = visibleRect;
    if (plan.sourceValid)
    {
        // A rectangle left from an earlier source must not reach past this one.
        plan.rect.Intersect(wxRect(0, 0, sourceImage->GetWidth(), sourceImage->GetHeight()));
        if (plan.rect.IsEmpty())
            plan.rect = wxRect(0, 0, sourceImage->GetWidth(), sourceImage->GetHeight());
    }
    plan.view = view;
    plan.previewEnabled = previewEnabled;
    plan.resolution = resolution;
    dirty = false;

    std::lock_guard<std::mutex> guard(passMutex);
    passRunning = true;
    passZoom = zoom;
    return true;
}

void gPipeLine::EndPass()
{
    {
        std::lock_guard<std::mutex> guard(passMutex);
        passRunning = false;
    }
    passEnded.notify_all();
}

bool gPipeLine::ShouldRunAgainAtOnce()
{
    gScopedLock lock(this);
    return dirty && hold == 0 && proxy && view.GetWidth() > 0 && view.GetHeight() > 0 && inputTransform &&
           displayTransform && IsSourceValid();
}

void gPipeLine::ReportPassFailure()
{
    {
        gScopedLock lock(this);
        passFailed = true;
    }
    gPostPipeLineEventAlways(owner, gEVT_MEMORY_ERROR);
}

bool gPipeLine::ResampleProxy(const PassPlan& plan)
{
    {
        gScopedLock lock(this);
        proxyLabValid = false;
        proxy->Create(plan.view.GetWidth(), plan.view.GetHeight());
        if (!proxy->IsValid())
            return false;
        proxyRect = plan.rect;
        if (!plan.interacting)
            forceResample = false;
    }
    SetStatusText("Resampling Proxy...");

    if (plan.interacting)
    {
        // Quick and without the resolution reduction: the user is moving.
        proxy->ResizeCubicFrom(sourceImage, &plan.rect);
        return true;
    }

    proxy->ResizeFrom(sourceImage, &plan.rect);
    if (plan.resolution < 1.0)
    {
        // Down by the resolution and back up: the proxy keeps the view's size
        // but only the detail of the reduced resolution.
        const int width = ScaledSize(plan.view.GetWidth(), plan.resolution);
        const int height = ScaledSize(plan.view.GetHeight(), plan.resolution);
        if (width > 0 && height > 0)
        {
            secondProxy->Create(width, height);
            if (!secondProxy->IsValid())
                return false;
            secondProxy->ResizeFrom(proxy, nullptr);
            proxy->ResizeFrom(secondProxy, nullptr);
            secondProxy->FreeBuffer();
        }
    }
    return true;
}

bool gPipeLine::RenderFiltered(const PassPlan&)
{
    // Each filter brings its parameters up to date, taking the lock itself
    // for what it shares with the user interface.
    for (int i = 0; i < filters.GetCount(); ++i)
        (*filters.Item(i))->Prepare();

    SetStatusText("Converting image to Lab...");
    const int width = proxy->GetWidth();
    const int height = proxy->GetHeight();
    wxRect shown;
    {
        gScopedLock lock(this);
        if (!EnsureSize(*labImage, width, height))
            return false;
        ConvertProxyToLab(width, height);
        shown = proxyRect;
    }

    // The filters read only their current parameters and tables.
    for (int i = 0; i < filters.GetCount(); ++i)
    {
        gFilterPlugin* filter = *filters.Item(i);
        if (filter->IsEnabled())
            filter->Filter(labImage, shown);
    }

    {
        gScopedLock lock(this);
        if (!BuildPreviewFromLab(width, height))
            return false;
    }
    gPostPipeLineEventAlways(owner, gEVT_PROXY_READY);
    return true;
}

bool gPipeLine::RenderProfiled(const PassPlan&)
{
    SetStatusText("Profiling Proxy...");
    const int width = proxy->GetWidth();
    const int height = proxy->GetHeight();
    {
        gScopedLock lock(this);
        if (!EnsureSize(*labImage, width, height))
            return false;
        ConvertProxyToLab(width, height);
        if (!BuildPreviewFromLab(width, height))
            return false;
    }
    gPostPipeLineEventAlways(owner, gEVT_PROXY_READY);
    return true;
}

void gPipeLine::ConvertProxyToLab(int width, int height)
{
    const size_t rowValues = static_cast<size_t>(width) * 3;
    const size_t values = rowValues * static_cast<size_t>(height);
    if (!proxyLabValid || proxyLab.size() != values)
    {
        proxyLabValid = false;
        try
        {
            proxyLab.resize(values);
        }
        catch (const std::bad_alloc&)
        {
            // Without room to keep it, the proxy is converted afresh.
            std::vector<cmsUInt16Number>().swap(proxyLab);
            gConvertRowsToLab(
                inputTransform.get(), width, height, [&](int y) { return proxy->GetPixelPtr(y, 0); },
                [&](int y) { return labImage->GetPixelPtr(y, 0); });
            return;
        }
        gParallelRows(height, [&](int first, int end) {
            for (int y = first; y < end; ++y)
                cmsDoTransform(inputTransform.get(), proxy->GetPixelPtr(y, 0),
                               &proxyLab[rowValues * static_cast<size_t>(y)], static_cast<cmsUInt32Number>(width));
        });
        proxyLabValid = true;
    }
    gParallelRows(height, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            gDecodeLabRow(&proxyLab[rowValues * static_cast<size_t>(y)], width,
                          static_cast<cmsCIELab*>(labImage->GetPixelPtr(y, 0)));
    });
}

bool gPipeLine::BuildPreviewFromLab(int width, int height)
{
    // Built beside the old one, so that a failure leaves the old in place.
    wxImage* image = new wxImage(width, height, true);
    if (!image->IsOk())
    {
        delete image;
        return false;
    }
    gConvertRowsFromLab(
        displayTransform.get(), width, height, [&](int y) { return labImage->GetPixelPtr(y, 0); },
        [&](int y) { return static_cast<void*>(PreviewRow(image, width, y)); });
    delete previewImage;
    previewImage = image;
    return true;
}

bool gPipeLine::RenderRaw()
{
    gScopedLock lock(this);
    // The interaction ended meanwhile: its end asked for a new resample, so
    // the next iteration renders properly.
    if (!interacting)
        return true;
    const int width = proxy->GetWidth();
    const int height = proxy->GetHeight();
    wxImage* image = new wxImage(width, height, true);
    if (!image->IsOk())
    {
        delete image;
        return false;
    }
    CopyRaw(proxy, image);
    delete previewImage;
    previewImage = image;
    return true;
}
