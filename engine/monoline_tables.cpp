// The film filter's spectral curve, hue table, default tone curve and tone
// table: from the film's chart measurements to the lookup tables of the
// pixel pass.

#include "engine/monoline.h"
#include "engine/pipeline_lock.h"
#include "engine/pipeline_events.h"
#include "ktl/src/callback.h"

#include <cmath>

namespace
{

// Lightness (1 = white) of the chart's six grey steps, lightest first; grey
// step i is the film's measured value 18 + i.
const double kReferenceGreys[gGreyStepCount] = {0.974, 0.819, 0.675, 0.51, 0.356, 0.215};

// The six patches of a fit: chart patch and measured value, index for index.
// An IT8 chart holds them at 221, 222, 223, 225, 226 and 227 (224 is not a
// primary); any other chart lists them first, measured at 12 to 17.
void CollectPatches(gFilmRecord* film, gList<double>* values, gList<SPRecord>& patches)
{
    for (int i = 0; i < 6; ++i)
    {
        int chartIndex, valueIndex;
        if (film->chartType == 1)
        {
            int c = 12 + i + (i >= 3 ? 1 : 0);
            chartIndex = valueIndex = c + 209;
        }
        else
        {
            chartIndex = i;
            valueIndex = 12 + i;
        }
        const gIT8Target& target = *film->chart.Item(chartIndex);
        SPRecord patch = {target.L, target.C, target.h, target.labL, target.a, target.b, *values->Item(valueIndex)};
        patches.Append(&patch, 1);
    }
}

} // namespace

int gComparePatchHue(const SPRecord* p, const SPRecord* q)
{
    return int(p->h * 1000.0 - q->h * 1000.0);
}

gList<double>* gMonoline::GetMeasuredValues()
{
    gPipeLineLock lock;
    gFilmRecord* film = CurrentFilm();
    if (!film)
        return nullptr;
    if (current.filter >= 0 && current.filter < film->filters.GetCount())
        return &(*film->filters.Item(current.filter))->values;
    return &film->measured;
}

double gMonoline::PatchResponse(const SPRecord& patch)
{
    return (patch.measured - patch.labL) / patch.C * 0.75;
}

void gMonoline::ComputeSpectralCurve(gFilmRecord* film)
{
    gPipeLineMessage("Compute spectral curve...");
    current.spectralCurve.Clear();

    gList<double>* values = &film->measured;
    if (current.filter >= 0 && current.filter < film->filters.GetCount())
        values = &(*film->filters.Item(current.filter))->values;

    gList<SPRecord> all;
    CollectPatches(film, values, all);

    // A patch without chroma has no hue to place it at (and its response would
    // divide by zero); it contributes nothing. Patches of equal hue become one
    // point of the curve, which averages them.
    gList<SPRecord> patches;
    for (int i = 0; i < all.GetCount(); ++i)
    {
        const SPRecord& patch = *all.Item(i);
        if (patch.C > 0.0 && std::isfinite(PatchResponse(patch)) && std::isfinite(patch.h))
            patches.Append(&patch, 1);
    }
    patches.Sort(gComparePatchHue);

    const int count = patches.GetCount();
    if (count == 0)
    {
        // Nothing to fit: the film adds no spectral response.
        current.spectralCurve.AddPoint(0.0, 0.5);
        current.spectralCurve.AddPoint(0.5, 0.5);
        current.spectralCurve.AddPoint(1.0, 0.5);
    }
    else
    {
        // The curve meets itself at 0 and 360 degrees with the mean of the two
        // outermost responses.
        double avg = (PatchResponse(*patches.Item(0)) + PatchResponse(*patches.Item(count - 1))) / 2.0;
        current.spectralCurve.AddPoint(0.0, avg * 0.5 + 0.5);
        for (int i = 0; i < count; ++i)
            current.spectralCurve.AddPoint(patches.Item(i)->h, PatchResponse(*patches.Item(i)) * 0.5 + 0.5);
        current.spectralCurve.AddPoint(1.0, avg * 0.5 + 0.5);
    }
    BuildHueTable();
    GetDefaultToneCurve(current.toneCurve);

    // The film's curves replace whatever the user had edited; the main window
    // copies them into its editors when the events arrive.
    gPipeLineLock lock;
    pending.toneCurve = current.toneCurve;
    BuildToneTable();
    pending.spectralCurve = current.spectralCurve;
    gPostPipeLineEvent(owner, gEVT_SPECTRAL_READY);
}

void gMonoline::BuildHueTable()
{
    for (int i = 0; i < kHueSteps; ++i)
    {
        double response = (current.spectralCurve.Evaluate(double(i) / double(kHueSteps - 1)) - 0.5) * 2.0;
        hueTable[i] = std::isfinite(response) ? response : 0.0;
    }
}

void gMonoline::GetDefaultToneCurve(gCurve& out)
{
    gPipeLineLock lock;
    out.Clear();
    gList<double>* values = GetMeasuredValues();
    gFilmRecord* film = CurrentFilm();
    if (values && film)
    {
        int kept = 0;
        for (int i = gGreyStepCount - 1; i >= 0; --i)
            if (!film->grainSteps.Item(gFirstGreyStep + i)->drop)
                ++kept;
        // A spline needs three points: with fewer than two grey steps kept the
        // curve would evaluate to black, so the film keeps the identity.
        if (kept >= 2)
        {
            out.AddPoint(0.0, 0.0);
            for (int i = gGreyStepCount - 1; i >= 0; --i)
                if (!film->grainSteps.Item(gFirstGreyStep + i)->drop)
                    out.AddPoint(kReferenceGreys[i], *values->Item(gFirstGreyStep + i));
            return;
        }
    }
    out.AddPoint(0.0, 0.0);
    out.AddPoint(0.5, 0.5);
    out.AddPoint(1.0, 1.0);
}

void gMonoline::BuildToneTable()
{
    for (int i = 0; i < kToneSteps; ++i)
    {
        const double x = double(i) / double(kToneSteps - 1);
        const double lightness = current.toneCurve.Evaluate(x) * 100.0;
        // A curve whose spline overflows leaves its input lightness unchanged
        // there, rather than turning the picture black.
        toneTable[i] = std::isfinite(lightness) ? lightness : x * 100.0;
    }
    gPostPipeLineEvent(owner, gEVT_TONE_READY);
}
