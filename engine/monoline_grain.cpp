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
#include <vector>

namespace
{

// The grain is the sample's crop scaled to the rectangle of the film's
// proportions that covers the photograph, but only the rectangle's top-left
// part that lies over the photograph is ever read: that part alone is made.
// `target` is that part (already sized), `whole` the whole rectangle; every
// pixel is the one a resize of the crop into the whole rectangle would give
// (gImage::ResizeFrom: the kernels' area average for reductions, the image
// family's own bilinear sample for enlargements), so a very tall or very wide
// photograph costs its own size, not the square of its long side.

// Copies into `to` the top-left part of `from` that is `to`'s size.
void CopyCorner(const gImageGray<unsigned char>& from, gImageGray<unsigned char>& to)
{
    const size_t width = static_cast<size_t>(to.GetWidth());
    gParallelRows(to.GetHeight(), [&](int firstRow, int endRow) {
        for (int row = firstRow; row < endRow; ++row)
            std::copy_n(from.GetRow(row), width, to.GetRow(row));
    });
}

// Puts the columns of `from`'s top-left part that is `to`'s size turned on
// its side into `to`: `to`'s row y is `from`'s column y.
void TurnCorner(const gImageGray<unsigned char>& from, gImageGray<unsigned char>& to)
{
    const int width = to.GetWidth();
    gParallelRows(to.GetHeight(), [&](int firstRow, int endRow) {
        for (int row = firstRow; row < endRow; ++row)
        {
            unsigned char* turned = to.GetRow(row);
            for (int x = 0; x < width; ++x)
                turned[x] = from.GetRow(x)[row];
        }
    });
}

// The reduction kernels' rows at a time when they go through a buffer of
// the thread's own: small enough to stay in the processor's cache.
constexpr int kReducedRowsAtOnce = 64;

// The reduction that gImage::ResizeFrom hands to the supersampling kernels
// in one call, for the target's rows only, spread over all threads: the row
// ranges give the one call's bytes. An upright photograph's target (`turned`)
// takes the rows turned on their side, a few at a time, so that no second
// grain of the photograph's size is held to turn it. False, with the target
// to be filled again, where the one call would not be the baseline's
// supersampling or a range failed.
bool ReduceGrainInBands(const gImageGray<unsigned char>& sample, const wxRect& crop, const wxSize& whole,
                        gImageGray<unsigned char>& target, bool turned)
{
    if (crop.x < 0 || crop.y < 0 || crop.width <= 0 || crop.height <= 0 || crop.width > sample.GetWidth() - crop.x ||
        crop.height > sample.GetHeight() - crop.y)
        return false;
    const double xFactor = static_cast<double>(whole.x) / static_cast<double>(crop.width);
    const double yFactor = static_cast<double>(whole.y) / static_cast<double>(crop.height);
    if (!(xFactor <= 1.0 && yFactor <= 1.0))
        return false;
    // The row ranges have the baseline's arithmetic; the other processor
    // classes may sum long runs in another order.
    const int processorClass = gProcessorClass.load(std::memory_order_relaxed);
    if (processorClass > ProcessorClassBaseline && processorClass < kResizeProcessorClasses)
        return false;

    const gResizeRect rect{crop.x, crop.y, crop.width, crop.height};
    // The kernels write rows [first, end) of the rectangle at `rows` (its
    // row 0), `step` bytes apart.
    const auto reduce = [&](void* rows, int step, int first, int end) {
        return gResizeSuperSampleRows(sample.GetData(), gResizeSize{sample.GetWidth(), sample.GetHeight()},
                                      sample.GetStride(), &rect, rows, step, gResizeSize{whole.x, whole.y}, xFactor,
                                      yFactor, 1, 1, SampleU8, 0, first, end) == ResizeOk;
    };
    // The part's size in the rectangle's (the sample's) orientation.
    const int partWidth = turned ? target.GetHeight() : target.GetWidth();
    const int partHeight = turned ? target.GetWidth() : target.GetHeight();
    std::atomic<bool> failed{false};
    if (!turned && partWidth == whole.x)
    {
        gParallelRows(partHeight, [&](int firstRow, int endRow) {
            if (!reduce(target.GetData(), target.GetStride(), firstRow, endRow))
                failed = true;
        });
        return !failed;
    }
    // The kernels write whole rows of the rectangle: a narrower part, or a
    // turned one, takes its columns from a few rows of full width at a time
    // (no wider than the crop: this is a reduction).
    const size_t step = static_cast<size_t>(whole.x);
    gParallelRows(partHeight, [&](int firstRow, int endRow) {
        try
        {
            std::vector<unsigned char> rows(step *
                                            static_cast<size_t>(std::min(kReducedRowsAtOnce, endRow - firstRow)));
            for (int first = firstRow; first < endRow && !failed; first += kReducedRowsAtOnce)
            {
                const int end = std::min(endRow, first + kReducedRowsAtOnce);
                // The buffer holds rows [first, end): the kernels see it from
                // the rectangle's row 0 on, and touch no other row.
                void* origin = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(rows.data()) -
                                                       static_cast<uintptr_t>(first) * step);
                if (!reduce(origin, whole.x, first, end))
                {
                    failed = true;
                    return;
                }
                const size_t count = static_cast<size_t>(end - first);
                if (!turned)
                {
                    for (size_t i = 0; i < count; ++i)
                        std::copy_n(rows.data() + i * step, static_cast<size_t>(partWidth),
                                    target.GetRow(first + int(i)));
                    continue;
                }
                // Column x of these rows is row x of the target, from `first` on.
                for (int x = 0; x < partWidth; ++x)
                {
                    unsigned char* turnedRow = target.GetRow(x) + first;
                    for (size_t i = 0; i < count; ++i)
                        turnedRow[i] = rows[i * step + static_cast<size_t>(x)];
                }
            }
        }
        catch (...)
        {
            failed = true; // no memory for the rows
        }
    });
    return !failed;
}

// Scales `crop` of the sample into the target, the top-left part of a
// rectangle of `whole` size. The preview and the saved file both take their
// grain from here, so they show the same grain.
void ResizeGrain(const gImageGray<unsigned char>& sample, const wxRect& crop, const wxSize& whole,
                 gImageGray<unsigned char>& target)
{
    if (ReduceGrainInBands(sample, crop, whole, target, false))
        return;
    const float xScale = static_cast<float>(whole.x) / static_cast<float>(crop.width);
    const float yScale = static_cast<float>(whole.y) / static_cast<float>(crop.height);
    if (whole.x <= crop.width && whole.y <= crop.height)
    {
        // A reduction the baseline's row ranges cannot make: the whole
        // rectangle through ResizeFrom's own path, and its corner.
        gImageGray<unsigned char> rectangle;
        rectangle.Create(whole.x, whole.y);
        if (!rectangle.IsValid())
        {
            target.FreeBuffer();
            return;
        }
        gResizeWithFallbackInBands(rectangle, gPixelFamily::Gray, &sample, &crop, gParallelRows);
        CopyCorner(rectangle, target);
        return;
    }
    // Enlargements take the image family's own sampling with the whole
    // rectangle's scales: a pixel's position depends only on its column and
    // row, so the part's pixels are the rectangle's. Enlargements below 1 %
    // take the area average, as ResizeFrom does.
    if (std::max(xScale, yScale) < 1.01)
        gResampleBox(target, gPixelFamily::Gray, &sample, xScale, yScale, &crop, gParallelRows);
    else
        gResampleBilinear(target, gPixelFamily::Gray, &sample, xScale, yScale, &crop, gParallelRows);
}

// As ResizeGrain, into an upright photograph's target: the part in the
// sample's orientation turned on its side (the target's row y is the part's
// column y). The reduction turns its rows as it makes them; the other ways
// make the whole part first.
void ResizeTurnedGrain(const gImageGray<unsigned char>& sample, const wxRect& crop, const wxSize& whole,
                       gImageGray<unsigned char>& target)
{
    if (ReduceGrainInBands(sample, crop, whole, target, true))
        return;
    gImageGray<unsigned char> part;
    part.Create(target.GetHeight(), target.GetWidth());
    if (part.IsValid())
        ResizeGrain(sample, crop, whole, part);
    if (!part.IsValid())
    {
        target.FreeBuffer();
        return;
    }
    TurnCorner(part, target);
}

// How many pixels of a grain at `scale` lie over `size` photograph pixels:
// all of them at full size, every one the pass may reach in a preview.
int CoveredExtent(int size, float scale)
{
    return static_cast<int>(
        std::min(std::ceil(static_cast<double>(size) * static_cast<double>(scale)), static_cast<double>(INT32_MAX)));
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

    // The part over the photograph; an upright one is made in the sample's
    // orientation and turned.
    const int coveredWidth = std::min(tw, CoveredExtent(W, scale));
    const int coveredHeight = std::min(th, CoveredExtent(H, scale));
    target.Create(coveredWidth, coveredHeight);
    if (target.IsValid())
    {
        if (upright)
            ResizeTurnedGrain(grainSample, crop, wxSize(th, tw), target);
        else
            ResizeGrain(grainSample, crop, wxSize(tw, th), target);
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
