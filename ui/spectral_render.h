#pragma once

// The spectral-response editor's pictures, drawn into 8-bit RGB wxImages of
// the control's client size: the cached background (hue from left to right,
// light at the top to dark at the bottom, with its decorations) and the curve
// layer drawn on a copy of it at every paint.

#include "ktl/src/curve.h"

#include <lcms2.h>

class wxImage;

// A marked point of the response; drawn only when its hue is 0 or more and its
// strength above 0.05.
struct CSpectralProbe
{
    double hue = -1.0;
    double strength = 0.0;
    double level = 0.0;
};

// HSV to RGB in single precision, every value 0 to 1 (h once around the circle).
void gHSVToRGB(float h, float s, float v, float& r, float& g, float& b);

// The hue in degrees shown in a column of a background width pixels wide: 0 left
// of the plot, 359.999 from its right margin on, rising in between.
double SpectralBackgroundHue(int column, int width);

// Fills every pixel with its LCh colour (lightness 90 at the top row down to
// about 5 at the bottom, chroma 100, the column's hue) through the transform
// from Lab in doubles to 8-bit RGB. Without a transform the rows show that
// lightness as neutral grey.
void FillSpectralBackground(wxImage& image, cmsHTRANSFORM labToDisplay);

// Layer 0: the +50 %, 0 and -50 % lines, the plot's frame and the two labels.
void DrawSpectralDecorations(wxImage& image);

// Layer 1: the curve over the plot and its nodes (the selected one larger),
// and the probe.
void DrawSpectralCurve(wxImage& image, gCurve& curve, int selected, const CSpectralProbe& probe);
