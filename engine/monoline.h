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

#include "engine/film_database.h"
#include "engine/filter_plugin.h"
#include "engine/render_settings.h"
#include "image/image.h"
#include "ktl/src/curve.h"

#include <vector>

// One patch of the spectral fit: a chart patch and the film's measured value
// for it.
struct SPRecord {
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

class gMonoline : public gFilterPlugin {
 public:
  enum : int {
    kHueSteps = 3600,     // a tenth of a degree each
    kToneSteps = 65536,   // over lightness 0 to 100
    kWeightSteps = 32768, // over lightness 0 to 100
  };

  explicit gMonoline(wxEvtHandler* owner);
  ~gMonoline() override;

  // Preview mode on frees the full-size grain; off resamples it at full size
  // for the current set (the full-resolution render). Without the lock.
  void SetPreviewMode(bool on) override;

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
  // Reads the film's ".grain" sample; false when the index is invalid or the
  // file is missing, short or wrongly terminated (the film then has no grain).
  bool LoadGrain(int film);
  // Cuts the film's largest-format proportions from the sample's corner,
  // smaller by settings.filmSizeFactor, and scales it to cover the source
  // image at `scale` (turned for an upright image). Stores the mean grey
  // value in settings.grainMean and returns it; 0, target untouched, when
  // there is nothing to resample.
  double ResampleGrain(gImageGray<unsigned char>& target, gRenderSettings& settings, float scale);
  // The grain-dissipation curve from the film's grey steps and the weight
  // table from it and the grain intensities.
  void ComputeGrainWeights(gFilmRecord* film);
  gImageGray<unsigned char>& GetGrainImage() { return previewMode ? previewGrain : fullGrain; }
  int GetGrainOffsetX();
  int GetGrainOffsetY();

  // Fields in this order; the film database and the grain curve are read by
  // the main window and the grain graph.
 protected:
  gRenderSettings current;
  gRenderSettings pending;

 public:
  gFilmCollection films;

 protected:
  std::vector<double> hueTable;   // kHueSteps responses
  std::vector<double> toneTable;  // kToneSteps output lightnesses, 0 to 100
  gImageGray<unsigned char> grainSample;
  gImageGray<unsigned char> previewGrain;

 public:
  gCurve grainCurve;  // x: lightness / 100, y: relative grain strength; read under the lock

 protected:
  bool grainResample = true;         // a grain resample is due
  std::vector<double> grainWeights;  // kWeightSteps weights; the last (white) is 0
  bool previewMode = true;
  gImageGray<unsigned char> fullGrain;

  gFilmRecord* CurrentFilm() { return films.Film(current.film); }
};
