// Bringing the film filter's current parameters and tables up to date with
// the pending ones, as the pipeline's worker (preview) or a batch run (full
// size) asks for it.

#include "engine/monoline.h"
#include "engine/pipeline_events.h"
#include "engine/pipeline_lock.h"
#include "ktl/src/callback.h"

namespace
{
constexpr int kUpdateSteps = 7;
}

void gMonoline::Prepare()
{
    Update(true);
}

bool gMonoline::IsUpToDate()
{
    gPipeLineLock lock;
    if (grainResample && current.grainEnabled)
        return false;
    if (filmReload || filterReload)
        return false;
    return current == pending;
}

void gMonoline::OnViewChanged(float zoom, wxSize)
{
    gPipeLineLock lock;
    if (zoom == GetZoom())
        return;
    grainResample = true;
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine || !pipeLine->IsInteracting())
        gPostPipeLineEvent(owner, gEVT_WORKING);
}

void gMonoline::Update(bool preview)
{
    gPipeLineLock lock;

    // 1. Film: its spectral curve, default tone curve and grain sample. The
    // lock is released while they are computed; a film chosen meanwhile is
    // computed by the next update (see 7).
    gPipeLineProgress(kUpdateSteps, 1);
    if (pending.film != current.film || filmReload)
    {
        filmReload = false;
        current.film = pending.film;
        if (gFilmRecord* film = CurrentFilm())
        {
            current.filter = pending.filter;
            filterReload = false;
            const int computing = current.film;
            lock.Unlock();
            ComputeSpectralCurve(film);
            gPostPipeLineEvent(owner, gEVT_WORKING);
            gPipeLineMessage("Load grain...");
            const bool loaded = LoadGrain(computing);
            lock.Lock();
            // A whole sample without its end byte shows like any other.
            if (loaded || grainSample.IsValid())
            {
                grainResample = true;
                current.grainIntensity = -1;
                gPostPipeLineEvent(owner, gEVT_GRAIN_LOADED);
            }
            if (grainUnreadable)
                gPipeLineMessage(kGrainUnreadableNotice);
        }
    }

    // 2. Colour filter: the spectral curve through the filter's values
    // (not while a newer film waits: its filter index is not this film's).
    gPipeLineProgress(kUpdateSteps, 2);
    if ((pending.filter != current.filter || filterReload) && pending.film == current.film)
    {
        filterReload = false;
        current.filter = pending.filter;
        if (gFilmRecord* film = CurrentFilm())
        {
            ComputeSpectralCurve(film);
            if (preview)
            {
                pending.spectralCurve = current.spectralCurve;
                gPostPipeLineEvent(owner, gEVT_FILTER_APPLIED);
            }
        }
    }

    // 3. and 4. The user's edits of the two curves.
    gPipeLineProgress(kUpdateSteps, 3);
    if (current.spectralCurve != pending.spectralCurve)
    {
        current.spectralCurve = pending.spectralCurve;
        BuildHueTable();
    }
    gPipeLineProgress(kUpdateSteps, 4);
    if (current.toneCurve != pending.toneCurve)
    {
        current.toneCurve = pending.toneCurve;
        BuildToneTable();
    }

    // 5. Grain resample; one due while the grain stage is off waits for it.
    // The preview grain is made at the zoom of the proxy this pass renders,
    // taken with its rectangle: a zoom changed since is the next pass's, and
    // that pass resamples again.
    gPipeLineProgress(kUpdateSteps, 5);
    bool resampled = false;
    const float passZoom = preview ? GetPassZoom() : previewGrainZoom;
    if ((grainResample || passZoom != previewGrainZoom) && pending.grainEnabled)
    {
        gPipeLineMessage("Resample grain...");
        grainResample = false;
        if (preview)
        {
            previewGrainZoom = passZoom;
            ResampleGrain(previewGrain, pending, previewGrainZoom);
        }
        else
        {
            ResampleGrain(fullGrain, current, 1.0f);
        }
        resampled = true;
    }

    // 6. Grain weights from the intensity and the film's grey steps.
    gPipeLineProgress(kUpdateSteps, 6);
    if (pending.grainIntensity != current.grainIntensity || resampled)
    {
        current.grainIntensity = pending.grainIntensity;
        if (gFilmRecord* film = CurrentFilm())
            ComputeGrainWeights(film);
    }

    // 7. The current set is the pending one, except for a film chosen while
    // step 1 computed another: the current set keeps the film (and filter)
    // its curves and grain belong to, so the newer choice stays pending and
    // the next update computes it.
    const int computedFilm = current.film;
    const int computedFilter = current.filter;
    current = pending;
    if (pending.film != computedFilm)
    {
        current.film = computedFilm;
        current.filter = computedFilter;
    }
    gPipeLineProgress(kUpdateSteps, 7);
}
