// The film filter's grain: reading a film's grain sample, cutting and
// scaling it to cover the photograph, and the grain weights over lightness.

#include "engine/grain_file.h"
#include "engine/monoline.h"
#include "engine/parallel_rows.h"
#include "engine/pipeline_lock.h"
#include "engine/pipeline_events.h"
#include "ktl/src/callback.h"
#include "image/resample_fallback.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace
{

// The reduction that gImage::ResizeFrom hands to the supersampling kernels
// in one call, with the destination rows spread over all threads: the row
// ranges give the one call's bytes. False, with the target to be filled
// again, where the one call would not be the baseline's supersampling or a
// range failed.
bool ReduceGrainInBands(const gImageGray<unsigned char>& sample, const wxRect& crop, gImageGray<unsigned char>& target)
{
    if (crop.x < 0 || crop.y < 0 || crop.width <= 0 || crop.height <= 0 || crop.width > sample.GetWidth() - crop.x ||
        crop.height > sample.GetHeight() - crop.y)
        return false;
    const double xFactor = static_cast<double>(target.GetWidth()) / static_cast<double>(crop.width);
    const double yFactor = static_cast<double>(target.GetHeight()) / static_cast<double>(crop.height);
    if (!(xFactor <= 1.0 && yFactor <= 1.0))
        return false;
    // The row ranges have the baseline's arithmetic; the other processor
    // classes may sum long runs in another order.
    const int processorClass = gProcessorClass.load(std::memory_order_relaxed);
    if (processorClass > ProcessorClassBaseline && processorClass < kResizeProcessorClasses)
        return false;

    const gResizeRect rect{crop.x, crop.y, crop.width, crop.height};
    std::atomic<bool> failed{false};
    gParallelRows(target.GetHeight(), [&](int firstRow, int endRow) {
        if (gResizeSuperSampleRows(sample.GetData(), gResizeSize{sample.GetWidth(), sample.GetHeight()},
                                   sample.GetStride(), &rect, target.GetData(), target.GetStride(),
                                   gResizeSize{target.GetWidth(), target.GetHeight()}, xFactor, yFactor, 1, 1, SampleU8,
                                   0, firstRow, endRow) != ResizeOk)
            failed = true;
    });
    return !failed;
}

// Scales `crop` of the sample into the whole target as gImage::ResizeFrom
// does (the kernels' area average for reductions, the image family's own
// bilinear sample for enlargements), with the rows spread over all threads.
// The preview and the saved file both take their grain from here, so they
// show the same grain.
void ResizeGrain(const gImageGray<unsigned char>& sample, const wxRect& crop, gImageGray<unsigned char>& target)
{
    if (!ReduceGrainInBands(sample, crop, target))
        gResizeWithFallbackInBands(target, gPixelFamily::Gray, &sample, &crop, gParallelRows);
}

// Mean grey value over every pixel; the sum needs 64 bits for large images.
// Summed in row bands over all threads: an integer sum is the same in any
// order.
double MeanGrey(const gImageGray<unsigned char>& image)
{
    std::atomic<uint64_t> sum{0};
    gParallelRows(image.GetHeight(), [&](int firstRow, int endRow) {
        uint64_t bandSum = 0;
        const int width = image.GetWidth();
        for (int row = firstRow; row < endRow; ++row)
        {
            const unsigned char* pixel = image.GetRow(row);
            for (int x = 0; x < width; ++x)
                bandSum += pixel[x];
        }
        sum += bandSum;
    });
    return double(sum.load()) / (double(image.GetWidth()) * double(image.GetHeight()));
}

} // namespace

bool gMonoline::LoadGrain(int filmIndex)
{
    gFilmRecord* film = films.Film(filmIndex);
    if (!film)
        return false;

    // Read without the lock into an image of its own; put in place under it.
    gImageGray<unsigned char> sample;
    sample.Create(int(std::min<uint32_t>(film->sampleWidth, INT32_MAX)),
                  int(std::min<uint32_t>(film->sampleHeight, INT32_MAX)));
    if (!sample.IsValid())
    {
        gPipeLineLock lock;
        grainSample.FreeBuffer();
        ++grainSampleGeneration;
        grainUnreadable = false;
        gPostPipeLineEvent(owner, gEVT_MEMORY_ERROR);
        return false;
    }
    const gGrainRead read = gReadGrainFile(film->grainPath, sample);

    gPipeLineLock lock;
    grainUnreadable = !gIsWholeGrainSample(read);
    if (grainUnreadable)
    {
        // No grain rather than pixels never read, or grain of the film before.
        grainSample.FreeBuffer();
        ++grainSampleGeneration;
        previewGrain.FreeBuffer();
        fullGrain.FreeBuffer();
        return false;
    }
    // A sample that is whole but lacks its end byte is still used; only the
    // answer tells it apart.
    grainSample.Adopt(&sample);
    ++grainSampleGeneration;
    return read == gGrainRead::Complete;
}

const char* gMonoline::GetStatusNotice()
{
    gPipeLineLock lock;
    return grainUnreadable ? kGrainUnreadableNotice : nullptr;
}

double gMonoline::ResampleGrain(gImageGray<unsigned char>& target, gRenderSettings& settings, float scale)
{
    gFilmRecord* film = films.Film(settings.film);
    if (!grainSample.IsValid() || !film || film->sizes.GetCount() == 0)
        return 0.0;
    // A factor of 0 or below, or not finite, leaves nothing to crop.
    const float factor = settings.filmSizeFactor;
    if (!std::isfinite(factor) || factor <= 0.0f || !std::isfinite(scale) || scale <= 0.0f)
        return 0.0;

    int W, H;
    GetImageSize(&W, &H);
    if (W <= 0 || H <= 0)
        return 0.0; // no photograph to cover

    const gFilmSizeRecord* largest = *film->sizes.Item(film->sizes.GetCount() - 1);
    int fw = largest->width, fh = largest->height;
    const bool upright = H > W;
    if (upright)
        std::swap(fw, fh);

    // The smallest rectangle of the film's proportions that covers the image.
    float r = float(fh) / float(fw);
    int cw = W, ch = int(float(W) * r);
    if (ch < H)
    {
        ch = H;
        r = float(fw) / float(fh);
        cw = int(r * float(H));
    }
    const int tw = int(float(cw) * scale), th = int(float(ch) * scale);

    // The crop always keeps the sample's own orientation. A factor above 1
    // would reach past the sample; the crop stops at its edges.
    wxRect crop(0, 0, std::min(int(float(largest->width) * factor), grainSample.GetWidth()),
                std::min(int(float(largest->height) * factor), grainSample.GetHeight()));
    if (tw <= 0 || th <= 0 || crop.width <= 0 || crop.height <= 0)
        return 0.0;

    if (upright)
    {
        target.Create(th, tw);
        if (target.IsValid())
        {
            ResizeGrain(grainSample, crop, target);
            if (!target.Transpose())
                target.FreeBuffer();
        }
    }
    else
    {
        target.Create(tw, th);
        if (target.IsValid())
            ResizeGrain(grainSample, crop, target);
    }
    if (!target.IsValid())
    {
        gPostPipeLineEvent(owner, gEVT_MEMORY_ERROR);
        return 0.0;
    }
    if (&target == &fullGrain && scale == 1.0f)
        fullGrainSource = FullGrainSourceFor(settings);
    const double mean = MeanGrey(target);
    settings.grainMean = int(mean);
    return mean;
}

void gMonoline::ComputeGrainWeights(gFilmRecord* film)
{
    gPipeLineMessage("Compute grain dissipation...");
    // The user's intensity and the film's own add up: 100 and 100 give 1.
    const double strength = std::max(0, current.grainIntensity + film->intensity - 100) / 100.0;

    grainCurve.Clear();
    if (film->grainSteps.GetCount() < gFirstGreyStep + gGreyStepCount)
    {
        grainCurve.AddPoint(0.0, 0.0);
        grainCurve.AddPoint(0.5, 1.0);
        grainCurve.AddPoint(1.0, 0.0);
    }
    else
    {
        double dmax = -10.0;
        for (int n = gFirstGreyStep; n < gFirstGreyStep + gGreyStepCount; ++n)
            dmax = std::max(dmax, film->grainSteps.Item(n)->delta);
        // Grain strength at each grey step relative to the widest spread; with
        // no spread anywhere there is no grain.
        for (int n = gFirstGreyStep + gGreyStepCount - 1; n >= gFirstGreyStep; --n)
        {
            const GrainDelta& step = *film->grainSteps.Item(n);
            if (step.zero)
            {
                if (n == gFirstGreyStep + gGreyStepCount - 1)
                    grainCurve.AddPoint(0.0, 0.0);
                if (n == gFirstGreyStep)
                    grainCurve.AddPoint(1.0, 0.0);
            }
            else
            {
                grainCurve.AddPoint(step.L, dmax > 0.0 ? step.delta / dmax : 0.0);
            }
        }
    }

    // Evaluated through a fresh copy: a curve left with fewer than three points
    // must give no grain, not the spline of the film before.
    gCurve curve = grainCurve;
    for (int i = 0; i < kWeightSteps - 1; ++i)
    {
        const double weight = curve.Evaluate(double(i) / double(kWeightSteps - 1)) * strength;
        grainWeights[i] = std::isfinite(weight) ? weight : 0.0;
    }
    grainWeights[kWeightSteps - 1] = 0.0;
    gPostPipeLineEvent(owner, gEVT_GRAIN_CURVE_READY);
}

gMonoline::gGrainSource gMonoline::FullGrainSourceFor(const gRenderSettings& settings)
{
    gGrainSource source;
    source.film = films.Film(settings.film);
    source.factor = settings.filmSizeFactor;
    GetImageSize(&source.width, &source.height);
    source.sample = grainSampleGeneration;
    return source;
}

void gMonoline::SetPreviewMode(bool on)
{
    if (on == previewMode)
        return;
    previewMode = on;
    if (on)
    {
        fullGrain.FreeBuffer();
        return;
    }
    // A full-size grain made from the same sample, film, film size and image
    // size is what a resample would make again: only its mean is taken.
    if (fullGrain.IsValid() && fullGrainSource == FullGrainSourceFor(current))
        current.grainMean = int(MeanGrey(fullGrain));
    else
        ResampleGrain(fullGrain, current, 1.0f);
}
