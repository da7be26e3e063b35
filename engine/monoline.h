#pragma once
// The black-and-white film filter: renders a Lab image as the chosen film of
// its film database, through three lookup tables (spectral response over hue,
// tone over lightness, grain weight over lightness) and a grain image.
//
// Two parameter sets: `pending`, written by the user interface under the
// pipeline's lock, and `current`, from which the tables and grain images were
// last built; the pixel pass reads only `current` and the tables.
//
// Source files: monoline.cpp (construction, grain-image choice),
// monoline_tables.cpp (spectral curve, hue and tone tables),
// monoline_grain.cpp (grain sample, resampling and weights).

#include "engine/band_filter.h"
#include "engine/film_database.h"
#include "engine/filter_plugin.h"
#include "engine/monoline_kernel.h"
#include "engine/render_settings.h"
#include "image/image.h"
#include "ktl/src/curve.h"

#include <vector>

// One patch of the spectral fit: a chart patch and the film's measured value
// for it.
struct SPRecord
{
    double L;
    double C;
    double h;
    double labL;
    double a;
    double b;
    double measured;
};

// Ascending hue; hues closer than 0.001 compare equal.
int gComparePatchHue(const SPRecord* p, const SPRecord* q);

class gMonoline : public gFilterPlugin, public gBandFilter
{
public:
    enum : int
    {
        kHueSteps = 3600,     // a tenth of a degree each
        kToneSteps = 65536,   // over lightness 0 to 100
        kWeightSteps = 32768, // over lightness 0 to 100
    };

    explicit gMonoline(wxEvtHandler* owner);
    ~gMonoline() override;

    // Preview mode on frees the full-size grain; off resamples it at full size
    // for the current set (the full-resolution render). Without the lock.
    void SetPreviewMode(bool on) override;

    // Driven by the pipeline (monoline_update.cpp, monoline_filter.cpp).
    // Brings the current set and the tables up to date (Update with preview).
    void Prepare() override;
    // False while a grain resample is due with the grain stage on, a forced
    // reload waits, or the current set differs from the pending one. Asked
    // under the pipeline's lock.
    bool IsUpToDate() override;
    // Set while the chosen film's grain sample could not be read.
    const char* GetStatusNotice() override;
    // A new zoom asks for a grain resample (and shows "working" outside a pan).
    void OnViewChanged(float zoom, wxSize view) override;
    // The per-pixel pass over a Lab image, in place, without the lock. In
    // preview mode `source` is the part of the photograph the image shows.
    void Filter(gImage* lab, wxRect source) override;
    // The same pass over one band of the full-resolution render: the grain
    // rows and columns are the band's own (rect's origin in the photograph).
    void FilterBand(gImageVirtual<gLab>* band, const wxRect& rect) override;

    // Brings `current` and every table up to date with `pending`. Takes the
    // pipeline's lock, and releases it only while a newly chosen film's
    // spectral curve is computed and its grain sample read. preview: the grain
    // is resampled for the preview at the pipeline's zoom, otherwise at full
    // size for the source image.
    void Update(bool preview);

    // The parameters as the user interface sets them (monoline_parameters.cpp).
    // Each setter takes the pipeline's lock, changes the pending value only
    // when it differs, and then invalidates the pipeline (which wakes the
    // worker); the getters read under the lock too.
    // force: compute the film (with its grain) or the colour filter again
    // although the index did not change.
    void SetFilm(int film, bool force);
    void SetFilter(int film, int filter, bool force);
    void SetFilmSizeFactor(float factor);
    void SetExtraFlag1(bool on);
    void SetExtraFlag2(bool on);
    void SetExtraFlag3(bool on);
    void SetSpectralCurve(const gCurve& curve);
    void GetSpectralCurve(gCurve& out);
    void SetGrainIntensity(int percent);
    int GetGrainIntensity(); // the current (applied) value
    void SetAttenuation(double attenuation);
    double GetAttenuation(); // the current (applied) value
    bool IsGrainLoaded();
    // The next update resamples the grain (without invalidating).
    void RequestGrainResample();
    void SetSpectralEnabled(bool on);
    bool IsSpectralEnabled();
    void SetGrainEnabled(bool on);
    bool IsGrainEnabled();
    // Appends "index degrees response" lines of the current spectral curve.
    void DumpSpectralCurve(wxString& out);
    // kWeightSteps weights; read while holding the pipeline's lock.
    const double* GetGrainWeights() const
    {
        return grainWeights.data();
    }
    void SetToneCurve(const gCurve& curve);
    void GetToneCurve(gCurve& out);
    // Locks the pipeline and returns the kToneSteps tone table; every call is
    // followed by UnlockToneTable.
    const double* LockToneTable();
    void UnlockToneTable();
    void SetDynamicEnabled(bool on);
    bool IsDynamicEnabled();

    // Spectral curve and tone tables.
    // The current film's measured values, or its colour filter's when one is
    // chosen; null without a film. Locks.
    gList<double>* GetMeasuredValues();
    // How far the film puts a patch from its own lightness, per unit chroma.
    double PatchResponse(const SPRecord& patch);
    // Fits current.spectralCurve through six chart patches of `film`, rebuilds
    // the hue table and the film's default tone curve and tone table, and hands
    // both curves to the pending set (under the lock).
    void ComputeSpectralCurve(gFilmRecord* film);
    void BuildHueTable();
    // The current film's default tone curve from its grey steps; the identity
    // without a film. Locks.
    void GetDefaultToneCurve(gCurve& out);
    void BuildToneTable();

    // Film grain.
    // Reads the film's ".grain" sample; true only for a complete, terminated
    // one. A whole sample without its end byte is used all the same (false,
    // but IsGrainLoaded); a missing, short or wrongly terminated file leaves
    // the film without grain, which GetStatusNotice then tells.
    bool LoadGrain(int film);
    // Cuts the film's largest-format proportions from the sample's corner,
    // smaller by settings.filmSizeFactor, and scales it to the rectangle of
    // the film's proportions that covers the source image at `scale` (turned
    // for an upright image); the target holds only that rectangle's top-left
    // part over the image. Stores the part's mean grey value in
    // settings.grainMean and returns it; 0, target untouched, when there is
    // nothing to resample. Reads the resident sample, never the grain file.
    double ResampleGrain(gImageGray<unsigned char>& target, gRenderSettings& settings, float scale);
    // The grain-dissipation curve from the film's grey steps and the weight
    // table from it and the grain intensities.
    void ComputeGrainWeights(gFilmRecord* film);
    gImageGray<unsigned char>& GetGrainImage()
    {
        return previewMode ? previewGrain : fullGrain;
    }
    int GetGrainOffsetX();
    int GetGrainOffsetY();
    // The tables and current parameters as the per-pixel pass reads them.
    gMonolineKernel MakeKernel() const;

    // Fields in this order; the film database and the grain curve are read by
    // the main window and the grain graph.
protected:
    gRenderSettings current;
    gRenderSettings pending;

public:
    gFilmCollection films;

protected:
    std::vector<double> hueTable;  // kHueSteps responses
    std::vector<double> toneTable; // kToneSteps output lightnesses, 0 to 100
    gImageGray<unsigned char> grainSample;
    gImageGray<unsigned char> previewGrain;

public:
    gCurve grainCurve; // x: lightness / 100, y: relative grain strength; read under the lock

protected:
    bool grainResample = true;        // a grain resample is due
    std::vector<double> grainWeights; // kWeightSteps weights; the last (white) is 0
    bool previewMode = true;
    gImageGray<unsigned char> fullGrain;

    // What a full-size grain is resampled from; leaving preview mode reuses
    // fullGrain when it was made from the same (a batch update makes it just
    // before the render).
    struct gGrainSource
    {
        const gFilmRecord* film = nullptr;
        float factor = 0.0f;
        int width = 0;
        int height = 0;
        unsigned sample = 0; // grainSampleGeneration
        bool operator==(const gGrainSource& other) const
        {
            return film == other.film && factor == other.factor && width == other.width && height == other.height &&
                   sample == other.sample;
        }
    };
    gGrainSource FullGrainSourceFor(const gRenderSettings& settings);
    gGrainSource fullGrainSource;
    unsigned grainSampleGeneration = 1; // changes with every new or freed sample

    gFilmRecord* CurrentFilm()
    {
        return films.Film(current.film);
    }

    // Forced reloads asked for by SetFilm and SetFilter, taken up by the next
    // update (under the lock; the current set stays the worker's own).
    bool filmReload = false;
    bool filterReload = false;
    // The zoom the preview grain was resampled at: the pixel pass places the
    // grain with it, whatever the view has become since.
    float previewGrainZoom = 1.0f;
    // The chosen film's grain file is missing, cut short or wrongly
    // terminated, so the film shows without grain (under the lock).
    bool grainUnreadable = false;
};

// What the status line says while the chosen film has no usable grain sample.
inline constexpr const char* kGrainUnreadableNotice =
    "No grain: the grain sample of this film is incomplete or damaged";
