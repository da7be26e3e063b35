/*
 * Samples the grain weights and the curve's nodes, then draws them over a background that depends
 * only on the image's size. CollectGrainGraphData copies all it needs into a CGrainGraphData, so
 * the drawing steps touch neither the table nor the curve. The rows above the ramp are the plot
 * area, and the line and the dots both measure upwards from its bottom edge.
 */
#include "ui/grain_histogram_render.h"

#include "ui/editor_canvas.h"

#include <wx/image.h>

#include <algorithm>
#include <cstring>

CGrainGraphData CollectGrainGraphData(const double* weightTable, const gCurve& dissipation)
{
    CGrainGraphData data;
    if (weightTable)
    {
        data.weights.resize(kGrainGraphSamples);
        for (int i = 0; i < kGrainGraphSamples; ++i)
            data.weights[i] = weightTable[i * 100];
    }
    for (int i = 0; i < dissipation.GetCount(); ++i)
    {
        data.nodeX.push_back(dissipation.GetX(i));
        data.nodeY.push_back(dissipation.GetY(i));
    }
    return data;
}

void FillGrainBackground(wxImage& image)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    unsigned char* pixels = image.GetData();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // An image of fewer than 10 rows is all ramp, and the memset below then writes nothing. At
    // width 510 the step is 0.5, so column 300 gets grey 150.
    const int rampTop = std::max(0, height - kGrainRampRows);

    std::memset(pixels, 192, rowBytes * rampTop);
    // Single precision, as the ramp has always been drawn: at most 254 at the right.
    const float step = 255.0f / static_cast<float>(width);
    for (int c = 0; c < width; ++c)
    {
        const unsigned char grey = static_cast<unsigned char>(static_cast<float>(c) * step);
        for (int r = rampTop; r < height; ++r)
            std::memset(pixels + r * rowBytes + c * 3, grey, 3);
    }
}

std::vector<CCanvasPoint> GrainWeightLine(const CGrainGraphData& data, int width, int height)
{
    // Rows count downwards, so weights are subtracted: at height 210 the base is 200, and weight
    // 0.5 lies at 200 - 0.5 * 200 * 0.5 = 150.
    const double base = height - kGrainRampRows;
    const double step = static_cast<double>(width) / kGrainGraphSamples;
    std::vector<CCanvasPoint> line;
    line.reserve(data.weights.size());
    for (size_t i = 0; i < data.weights.size(); ++i)
        line.push_back({i * step, base - data.weights[i] * base * 0.5});
    return line;
}

void DrawGrainGraph(wxImage& image, const CGrainGraphData& data)
{
    // Without a table the nodes are not drawn either.
    if (data.weights.empty())
        return;
    CImageCanvas canvas(image);
    const double w = image.GetWidth();
    const double base = image.GetHeight() - kGrainRampRows;
    canvas.StrokePolyline(GrainWeightLine(data, image.GetWidth(), image.GetHeight()), 2.25,
                          agg::rgba8(agg::rgba(0.75, 1.0, 0.65, 0.75)));

    const agg::rgba8 dot(agg::rgba(0.125, 0.75, 0.125, 1.0));
    for (size_t i = 0; i < data.nodeX.size(); ++i)
    {
        const int x = gCanvasPixel(data.nodeX[i] * w, image.GetWidth());
        const int y = static_cast<int>(base) - gCanvasPixel(data.nodeY[i] * base * 0.5, image.GetHeight());
        canvas.FillCircle(x, y, 4.0, 10, dot);
    }
}
