#pragma once

// The grain-dissipation graph's pictures, drawn into 8-bit RGB wxImages of the
// control's client size: the cached background (mid grey over a black-to-white
// ramp in the bottom rows) and, on a copy of it at every paint, the grain
// weights as a line and the grain-dissipation curve's nodes as dots.

#include "ktl/src/curve.h"
#include "ui/editor_canvas.h"

#include <vector>

class wxImage;

// The rows of the lightness ramp at the bottom of the graph.
constexpr int kGrainRampRows = 10;

// What one paint shows, copied out of the film filter under the pipeline's lock
// so that the drawing runs without it.
struct CGrainGraphData
{
    // Entries 0, 100, ..., 32600 of the grain weight table (lightness i / 32767);
    // empty when the filter has no table.
    std::vector<double> weights;
    // The grain-dissipation curve's nodes (x lightness, y strength), in order.
    std::vector<double> nodeX;
    std::vector<double> nodeY;
};

// The number of weights sampled, one every 100 entries.
constexpr int kGrainGraphSamples = 327;

// Samples the weight table (32768 entries, or null) and copies the curve's nodes.
CGrainGraphData CollectGrainGraphData(const double* weightTable, const gCurve& dissipation);

void FillGrainBackground(wxImage& image);

// The weights' polyline in an image of the given size: vertex i at
// x = i * (width / 327).
std::vector<CCanvasPoint> GrainWeightLine(const CGrainGraphData& data, int width, int height);

// The line of the weights (weight 0 on the ramp's top edge, 1 at half of the
// space above it, 2 at the top of the image) and the dots of the nodes.
void DrawGrainGraph(wxImage& image, const CGrainGraphData& data);
