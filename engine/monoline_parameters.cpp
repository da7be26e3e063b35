// The film filter's parameters as the user interface sets and reads them:
// the pending set, under the pipeline's lock.

#include "engine/monoline.h"
#include "engine/pipeline_events.h"
#include "engine/pipeline_lock.h"

#include <cstdio>

namespace
{
// Stores value into field when it differs; true when it did.
template <class T> bool Change(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void gMonoline::SetFilm(int film, bool force)
{
    gPipeLineLock lock;
    // Forcing gets past the equality test, so asking again for the film already pending still
    // reaches the reload flag and Invalidate.
    if (film == pending.film && !force)
        return;
    pending.film = film;
    // Raised only on a forced call; an ordinary change of film is carried by pending.film alone.
    if (force)
        filmReload = true;
    Invalidate();
}

void gMonoline::SetFilter(int film, int filter, bool force)
{
    gPipeLineLock lock;
    // Film and filter are compared and stored as a pair under one lock, so a holder of the lock
    // never sees the new film with the old filter number.
    if (film == pending.film && filter == pending.filter && !force)
        return;
    pending.film = film;
    pending.filter = filter;
    if (force)
        filterReload = true;
    Invalidate();
}

void gMonoline::SetFilmSizeFactor(float factor)
{
    gPipeLineLock lock;
    // A NaN never equals itself, so it always counts as a change.
    if (factor == pending.filmSizeFactor)
        return;
    pending.filmSizeFactor = factor;
    // A new size factor also marks the grain for resampling, which Invalidate is not told about by
    // its arguments; both happen before the lock is released.
    grainResample = true;
    gPostPipeLineEvent(owner, gEVT_WORKING);
    Invalidate();
}

void gMonoline::SetExtraFlag1(bool on)
{
    gPipeLineLock lock;
    if (Change(pending.extraFlag1, on))
        Invalidate();
}

void gMonoline::SetExtraFlag2(bool on)
{
    gPipeLineLock lock;
    if (Change(pending.extraFlag2, on))
        Invalidate();
}

void gMonoline::SetExtraFlag3(bool on)
{
    gPipeLineLock lock;
    if (Change(pending.extraFlag3, on))
        Invalidate();
}

void gMonoline::SetSpectralCurve(const gCurve& curve)
{
    gPipeLineLock lock;
    if (pending.spectralCurve != curve)
    {
        // An edit made here lasts until ComputeSpectralCurve next runs, which overwrites the
        // pending curve with the film's fitted one.
        pending.spectralCurve = curve;
        Invalidate();
    }
}

void gMonoline::GetSpectralCurve(gCurve& out)
{
    gPipeLineLock lock;
    out = pending.spectralCurve;
}

void gMonoline::SetGrainIntensity(int percent)
{
    gPipeLineLock lock;
    if (Change(pending.grainIntensity, percent))
        Invalidate();
}

int gMonoline::GetGrainIntensity()
{
    gPipeLineLock lock;
    // Read from current, while SetGrainIntensity writes pending, so a percentage just set need not
    // be the one returned here.
    return current.grainIntensity;
}

void gMonoline::SetAttenuation(double attenuation)
{
    gPipeLineLock lock;
    // As with the size factor, NaN compares unequal to itself and so is stored and invalidates on
    // every call.
    if (attenuation == pending.attenuation)
        return;
    pending.attenuation = attenuation;
    Invalidate();
}

double gMonoline::GetAttenuation()
{
    gPipeLineLock lock;
    return current.attenuation;
}

bool gMonoline::IsGrainLoaded()
{
    gPipeLineLock lock;
    return grainSample.IsValid() && grainSample.GetWidth() > 0 && grainSample.GetHeight() > 0;
}

void gMonoline::RequestGrainResample()
{
    gPipeLineLock lock;
    // Only the flag is raised: unlike SetFilmSizeFactor, this neither invalidates nor posts an
    // event.
    grainResample = true;
}

void gMonoline::SetSpectralEnabled(bool on)
{
    gPipeLineLock lock;
    if (Change(pending.spectralEnabled, on))
        Invalidate();
}

bool gMonoline::IsSpectralEnabled()
{
    gPipeLineLock lock;
    return pending.spectralEnabled;
}

void gMonoline::SetGrainEnabled(bool on)
{
    gPipeLineLock lock;
    if (Change(pending.grainEnabled, on))
        Invalidate();
}

bool gMonoline::IsGrainEnabled()
{
    gPipeLineLock lock;
    return pending.grainEnabled;
}

void gMonoline::DumpSpectralCurve(wxString& out)
{
    gPipeLineLock lock;
    for (int i = 0; i < current.spectralCurve.GetCount(); ++i)
    {
        char line[96];
        // Undoes the curve's 0..1 scaling: X becomes degrees and Y a signed response around 0.5,
        // as in BuildHueTable. A point (0.25, 0.75) at index 2 prints as "2 90.000 0.500".
        std::snprintf(line, sizeof line, "%d %.3f %.3f\n", i, current.spectralCurve.GetX(i) * 360.0,
                      (current.spectralCurve.GetY(i) - 0.5) * 2.0);
        out += line;
    }
}

void gMonoline::SetToneCurve(const gCurve& curve)
{
    gPipeLineLock lock;
    if (pending.toneCurve != curve)
    {
        pending.toneCurve = curve;
        Invalidate();
    }
}

void gMonoline::GetToneCurve(gCurve& out)
{
    gPipeLineLock lock;
    out = pending.toneCurve;
}

// Returns with the pipeline's lock still held if there is a pipeline, so the caller must pair it
// with UnlockToneTable and stop using the pointer, which refers to the member's own storage, after
// that.
const double* gMonoline::LockToneTable()
{
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->Lock();
    return toneTable.data();
}

void gMonoline::UnlockToneTable()
{
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->Unlock();
}

void gMonoline::SetDynamicEnabled(bool on)
{
    gPipeLineLock lock;
    if (Change(pending.dynamicEnabled, on))
        Invalidate();
}

bool gMonoline::IsDynamicEnabled()
{
    gPipeLineLock lock;
    return pending.dynamicEnabled;
}
