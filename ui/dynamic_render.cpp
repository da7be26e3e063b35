/*
 * Paints the tone-curve graph and its grey ramps into images the caller supplies. The grid and the
 * curve go through CImageCanvas, while the ramps write the pixel bytes directly. The margin comes
 * from CCurvePlot, so the line, the nodes and the mouse mapping share one geometry. Nothing is
 * kept between calls.
 */
#include "ui/dynamic_render.h"

#include "ui/editor_canvas.h"
#include "ui/editor_curve_model.h"

#include <wx/image.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int kMargin = CCurvePlot::Margin;

const agg::rgba8 kGridColour(113, 175, 91, 192);
const agg::rgba8 kCurveColour(113, 175, 91, 255);

unsigned char RampGrey(double lightness)
{
    // Truncated, so that 100 gives 254: 100 * 2.55 lies just below 255. Far
    // out of range (or NaN) the level is clamped before it becomes an integer.
    const double level = lightness * 2.55;
    if (!(level > 0.0))
        return 0;
    return level >= 255.0 ? 255 : static_cast<unsigned char>(level);
}
} // namespace

void DrawToneGrid(wxImage& image)
{
    CImageCanvas canvas(image);
    const double w = image.GetWidth();
    const double h = image.GetHeight();
    constexpr double width = 0.75;

    for (double y : {h / 2, h / 4, h / 2 + h / 4})
        canvas.StrokeLine(kMargin, y, w - kMargin, y, width, kGridColour);
    for (double x : {w / 4, w / 2, w / 2 + w / 4})
        canvas.StrokeLine(x, kMargin, x, h - kMargin, width, kGridColour);
    canvas.StrokeRoundedRect(kMargin, kMargin, w - kMargin, h - kMargin, 1.0, width, kGridColour);
}

std::vector<CCanvasPoint> ToneCurveLine(gCurve& curve, int width, int height)
{
    // At a width of 12 or less this is zero or negative, but the loop below then never runs, so
    // nothing is divided by it.
    const double spanX = width - 2 * kMargin;
    const double spanY = height - 2 * kMargin;
    std::vector<CCanvasPoint> line;
    for (int k = 0; k < width - 2 * kMargin; ++k)
    {
        const double v = std::min(1.0, std::max(0.0, curve.Evaluate(k / spanX)));
        // Image rows grow downwards, so y is taken from the height: at height 112 spanY is 100,
        // and v = 0.25 gives 112 - (6 + 25) = 81.
        line.push_back({static_cast<double>(kMargin + k), height - (kMargin + v * spanY)});
    }
    return line;
}

void DrawToneCurve(wxImage& image, gCurve& curve, int selected)
{
    if (curve.GetCount() < 2)
        return;
    CImageCanvas canvas(image);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // The line goes first so that the node dots lie on top of it.
    canvas.StrokePolyline(ToneCurveLine(curve, width, height), 1.25, kCurveColour);

    CCurvePlot plot;
    plot.SetSize(width, height);
    for (int i = 0; i < curve.GetCount(); ++i)
    {
        const wxPoint at = plot.ToPixel(curve.GetX(i), curve.GetY(i));
        if (i == selected)
            canvas.FillCircle(at.x, at.y, 5.0, 12, kCurveColour);
        else
            canvas.FillCircle(at.x, at.y, 4.0, 10, kCurveColour);
    }
}

void FillToneRamp(wxImage& image, const double* toneTable)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    unsigned char* pixels = image.GetData();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (!toneTable)
    {
        std::memset(pixels, 128, rowBytes * height);
        return;
    }

    constexpr int last = kToneTableSize - 1;
    if (width > height)
    {
        // At width 256 the step is about 255.996, so column 255 reads entry 65279: the ramp stops
        // one step short of the table's end.
        const double step = static_cast<double>(last) / width;
        for (int c = 0; c < width; ++c)
        {
            const unsigned char grey = RampGrey(toneTable[std::min(last, static_cast<int>(c * step))]);
            for (int r = 0; r < height; ++r)
                std::memset(pixels + r * rowBytes + c * 3, grey, 3);
        }
    }
    else
    {
        const double step = static_cast<double>(last) / height;
        for (int r = 0; r < height; ++r)
        {
            // Rows run downwards while lightness rises upwards, so the index is mirrored: row 0
            // reads the last entry, 65535.
            const unsigned char grey = RampGrey(toneTable[last - std::min(last, static_cast<int>(r * step))]);
            std::memset(pixels + r * rowBytes, grey, rowBytes);
        }
    }
}
