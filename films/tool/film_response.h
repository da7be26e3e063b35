#pragma once
// How a sample film renders a chart patch: its spectral sensitivity (through
// an optional colour filter) gives the patch's lightness on the film, and the
// film's characteristic curve shapes it. All lightnesses are fractions, 1 =
// white, the scale of a description's measured values.

#include "chart.h"
#include "film_source.h"

#include <cstdint>

struct MeasuredSample
{
    double L;  // the film's lightness of the patch
    double mx; // lightest grain excursion measured on the patch
    double mn; // darkest grain excursion
};

// The reference lightness of the six grey steps, lightest first: the program
// reads a film's grey steps against these values, so a film with a straight
// characteristic curve gives a straight default tone curve.
extern const double kReferenceGreys[6];

// `filter` may be null (the film without a filter). `index` is the patch's
// position in the chart; the grey steps are patches 18 to 23.
MeasuredSample MeasurePatch(const FilmSource& film, const FilterSource* filter, const ChartPatch& patch, int index);

// A deterministic seed from a text (FNV-1a).
uint64_t SeedFromText(const std::string& text);
