#pragma once

// The tone-curve editor's pictures, drawn into 8-bit RGB wxImages of the
// controls' client sizes: the graph's cached grid, its curve layer drawn on a
// copy of the grid at every paint, and the grey ramps that show the film
// filter's tone table.

#include "ktl/src/curve.h"
#include "ui/editor_canvas.h"

#include <vector>

class wxImage;

// The tone table's length: entry i is the output lightness (0 to 100) for the
// input lightness i / 65535.
constexpr int kToneTableSize = 65536;

// Layer 0 of the graph: the quarter lines and the plot's frame.
void DrawToneGrid(wxImage& image);

// The curve layer's polyline: one vertex per plot column, from x = 6 up to
// W - 7, at the curve's value clamped to [0, 1].
std::vector<CCanvasPoint> ToneCurveLine(gCurve& curve, int width, int height);

// Layer 2 of the graph: the curve over the plot and its nodes (the selected
// one larger); nothing with fewer than two nodes.
void DrawToneCurve(wxImage& image, gCurve& curve, int selected);

// A ramp of the tone table's greys: a ramp wider than tall runs from input 0 at
// the left to input 1 at the right, any other from input 1 at the top to input
// 0 at the bottom. Without a table the ramp is grey 128.
void FillToneRamp(wxImage& image, const double* toneTable);
