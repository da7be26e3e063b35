/*
 * Paints the spectral editor into the pixels of a wxImage in layers. FillSpectralBackground
 * overwrites every pixel, so the decorations have to follow it, and DrawSpectralCurve then adds
 * the line, the nodes and the probe in that order, later ones covering earlier ones. The functions
 * keep nothing between calls; the image, curve and colour transform belong to the caller.
 */
#include "ui/spectral_render.h"

#include "ui/editor_canvas.h"
#include "ui/editor_curve_model.h"

#include <wx/image.h>

#include <algorithm>
#include <vector>

namespace
{
// Shared with CCurvePlot, so the line computed here and the nodes placed by ToPixel use the same
// margin.
constexpr int kMargin = CCurvePlot::Margin;
constexpr double kLineWidth = 1.25;
constexpr double kMaxHue = 359.999;

const agg::rgba8 kWhite(255, 255, 255, 255);

agg::rgba8 Colour(double r, double g, double b, double a)
{
    return agg::rgba8(agg::rgba(r, g, b, a));
}

double Lightness(int row, int height)
{
    // Linear in the row: 90 at row 0 and 47.5 halfway down.
    return 100.0 * (static_cast<double>(height - row) / height * 0.85 + 0.05);
}

void FillNode(CImageCanvas& canvas, wxPoint at, bool selected)
{
    if (selected)
        canvas.FillCircle(at.x, at.y, 5.0, 12, kWhite);
    else
        canvas.FillCircle(at.x, at.y, 4.0, 10, kWhite);
}
} // namespace

// Each sixth of the circle holds one channel at 1 and one at 0 while the third ramps; the last
// lines then mix in white by 1 - s and scale by v. For h = 0.25, s = 0.25, v = 1 the pure colour
// (0.5, 1, 0) becomes (0.875, 1, 0.75). The final branch also takes any h outside 0 to 1, where g
// would leave its range, so callers must pass h within it.
void gHSVToRGB(float h, float s, float v, float& r, float& g, float& b)
{
    const float sixth = 1.0f / 6.0f;
    if (h > sixth && h <= 2 * sixth)
    {
        g = 1;
        r = (2 * sixth - h) * 6;
        b = 0;
    }
    else if (h > 2 * sixth && h <= 3 * sixth)
    {
        g = 1;
        b = (h - 2 * sixth) * 6;
        r = 0;
    }
    else if (h > 3 * sixth && h <= 4 * sixth)
    {
        b = 1;
        g = (4 * sixth - h) * 6;
        r = 0;
    }
    else if (h > 4 * sixth && h <= 5 * sixth)
    {
        b = 1;
        r = (h - 4 * sixth) * 6;
        g = 0;
    }
    else if (h > 5 * sixth && h <= 1)
    {
        r = 1;
        b = (1 - h) * 6;
        g = 0;
    }
    else
    {
        r = 1;
        g = h * 6;
        b = 0;
    }
    r = (s * r + 1 - s) * v;
    g = (s * g + 1 - s) * v;
    b = (s * b + 1 - s) * v;
}

double SpectralBackgroundHue(int column, int width)
{
    if (column < kMargin)
        return 0.0;
    // A column that passes this check is less than width - kMargin, so the divisor below is above
    // zero even in a very narrow image.
    if (column >= width - kMargin)
        return kMaxHue;
    // The step and its multiple are single precision, as the hue ramp has always
    // been drawn.
    const float step = 255.0f / static_cast<float>(width - kMargin);
    const float position = static_cast<float>(column - kMargin) * step;
    return position / 255.0 * kMaxHue;
}

void FillSpectralBackground(wxImage& image, cmsHTRANSFORM labToDisplay)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    unsigned char* pixels = image.GetData();

    // The hue depends on the column alone, so it is worked out once and reused for every row.
    std::vector<double> hues(width);
    for (int c = 0; c < width; ++c)
        hues[c] = SpectralBackgroundHue(c, width);

    std::vector<cmsCIELab> row(width);
    for (int r = 0; r < height; ++r)
    {
        // wxImage stores three bytes per pixel with no padding between rows; the cast makes the
        // offset a size_t product instead of an int one.
        unsigned char* out = pixels + static_cast<size_t>(r) * width * 3;
        const double lightness = Lightness(r, height);
        if (!labToDisplay)
        {
            // Scales 0..100 to 0..255, dropping the fraction: lightness 47.5 gives 121.
            const int grey = std::min(255, std::max(0, static_cast<int>(lightness * 2.55)));
            std::fill(out, out + width * 3, static_cast<unsigned char>(grey));
            continue;
        }
        for (int c = 0; c < width; ++c)
        {
            const cmsCIELCh lch = {lightness, 100.0, hues[c]};
            cmsLCh2Lab(&row[c], &lch);
        }
        // One call converts the whole row, reading width Lab triples of doubles and writing width
        // * 3 bytes, so the transform's formats must match exactly.
        cmsDoTransform(labToDisplay, row.data(), out, static_cast<cmsUInt32Number>(width));
    }
}

void DrawSpectralDecorations(wxImage& image)
{
    CImageCanvas canvas(image);
    const double w = image.GetWidth();
    const double h = image.GetHeight();

    const agg::rgba8 grid = Colour(1.0, 1.0, 1.0, 0.5);
    for (double y : {h / 2, h / 4, h / 2 + h / 4})
        canvas.StrokeLine(kMargin, y, w - kMargin, y, kLineWidth, grid);
    canvas.StrokeRoundedRect(kMargin, kMargin, w - kMargin, h - kMargin, 6.0, kLineWidth, kWhite);

    // 13: the font's height and one pixel.
    const agg::rgba8 label = Colour(0.75, 0.75, 0.75, 0.75);
    canvas.DrawSmallText(10, h / 4 + 13, "+50%", label);
    canvas.DrawSmallText(10, h / 2 + h / 4 + 13, "-50%", label);
}

void DrawSpectralCurve(wxImage& image, gCurve& curve, int selected, const CSpectralProbe& probe)
{
    CImageCanvas canvas(image);
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const double spanX = width - 2 * kMargin;
    const double spanY = height - 2 * kMargin;

    std::vector<CCanvasPoint> line;
    // The lower bound keeps a negative width from turning into a huge size_t.
    line.reserve(static_cast<size_t>(std::max(1, width)));
    line.push_back({kMargin + curve.GetX(0) * spanX, height - (kMargin + curve.GetY(0) * spanY)});
    // One point per pixel column. If the margins leave no plot width the loop does not run, so
    // spanX is never a zero divisor.
    for (int k = 1; k < width - 2 * kMargin; ++k)
    {
        // Keeps the line inside the plot where the evaluated curve goes beyond 0 or 1.
        const double v = std::min(1.0, std::max(0.0, curve.Evaluate(k / spanX)));
        line.push_back({static_cast<double>(kMargin + k), height - (kMargin + v * spanY)});
    }
    canvas.StrokePolyline(line, kLineWidth, kWhite);

    CCurvePlot plot;
    plot.SetSize(width, height);
    for (int i = 0; i < curve.GetCount(); ++i)
        FillNode(canvas, plot.ToPixel(curve.GetX(i), curve.GetY(i)), i == selected);

    if (probe.hue >= 0.0 && probe.strength > 0.05)
    {
        float r, g, b;
        // The probe's hue runs from 0 to 1, not in degrees. Its brightness falls as the level
        // rises, from 1 at level 0 to 0.125 at level 1.
        gHSVToRGB(static_cast<float>(probe.hue), 0.25f, static_cast<float>(0.125 + 0.875 * (1.0 - probe.level)), r, g,
                  b);
        const wxPoint at = plot.ToPixel(probe.hue, probe.level);
        canvas.FillCircle(at.x, at.y, 6.0, 12, Colour(r, g, b, 1.0));
    }
}
