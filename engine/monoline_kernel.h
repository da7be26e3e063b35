#pragma once
// The film filter's per-pixel work on one row of Lab pixels: tone curve,
// spectral response and grain, each a lookup in a table built from the
// current parameters. A pure function of its inputs, so rows may run on any
// thread in any order.

#include "image/pixel_types.h"

enum : int
{
    gHueTableSize = 3600,     // a tenth of a degree per entry
    gToneTableSize = 65536,   // input lightness 0..100 in steps of 100/65535
    gGrainWeightSize = 32768, // lightness 0..100 in steps of 100/32767
};

// What one pass reads: the tables and the current parameters.
struct gMonolineKernel
{
    const double* toneTable = nullptr;    // gToneTableSize output lightnesses
    const double* hueTable = nullptr;     // gHueTableSize responses
    const double* grainWeights = nullptr; // gGrainWeightSize weights
    bool toneEnabled = false;
    bool spectralEnabled = false;
    bool grainEnabled = false;
    double attenuation = 0.0; // share of the input lightness kept against the tone
    double grainMean = 127.0; // grain values are used as their offset from it
};

// Index into a table of last + 1 entries for value: truncated toward zero after
// clamping to 0..last in double precision; NaN gives 0.
int gClampedTableIndex(double value, int last);

// The hue table's index for the colour (a, b): its hue angle in tenths of a
// degree, 0 up to 360, clamped by gClampedTableIndex, exactly as from the
// library's arc tangent.
int gHueTableIndex(double a, double b);

// Filters the first `width` pixels of row in place. grainRow is the grain
// image's row for this image row (null: no grain on this row); the pixel in
// column j takes grain column grainX0 + j when that lies in 0..grainWidth-1.
void gMonolineFilterRow(const gMonolineKernel& kernel, gLab* row, int width, const unsigned char* grainRow, int grainX0,
                        int grainWidth);
