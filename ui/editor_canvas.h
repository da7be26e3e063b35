#pragma once

// Anti-aliased drawing into the RGB data of a wxImage, for the custom controls
// that paint from cached pictures (the curve editors and the grain graph).
//
// Coordinates are pixels with the origin at the image's top-left corner and y
// growing downwards; a pixel's centre lies at (x + 0.5, y + 0.5). Colours carry
// their own alpha and are blended over what the image already holds.

#include <agg_color_rgba.h>

#include <memory>
#include <vector>

class wxImage;

// Coordinates far outside an image are clamped to its extent widened by this
// many pixels on each side before they are drawn or converted to integers:
// nothing drawn that far out shows, and the rasteriser's fixed-point
// arithmetic (and any integer pixel) stays in range. A curve or table that
// comes from a broken file can put a point anywhere.
constexpr double kCanvasSlack = 64.0;

// value clamped to [-kCanvasSlack, extent + kCanvasSlack]; NaN gives the low
// end.
double gClampToCanvas(double value, int extent);

// The same, truncated toward zero: the pixel a drawing position falls on.
int gCanvasPixel(double value, int extent);

struct CCanvasPoint
{
    double x;
    double y;
};

class CImageCanvas
{
public:
    // The image must be valid and stay alive, unresized, while the canvas is used.
    explicit CImageCanvas(wxImage& image);
    ~CImageCanvas();

    CImageCanvas(const CImageCanvas&) = delete;
    CImageCanvas& operator=(const CImageCanvas&) = delete;

    int GetWidth() const
    {
        return m_width;
    }
    int GetHeight() const
    {
        return m_height;
    }

    // Every shape's coordinates are clamped with gClampToCanvas.

    // An open polyline through the points (fewer than two draw nothing).
    void StrokePolyline(const std::vector<CCanvasPoint>& points, double width, const agg::rgba8& colour);
    void StrokeLine(double x1, double y1, double x2, double y2, double width, const agg::rgba8& colour);

    // The closed outline of a rounded rectangle from (x1, y1) to (x2, y2).
    void StrokeRoundedRect(double x1, double y1, double x2, double y2, double radius, double width,
                           const agg::rgba8& colour);

    // A filled circle approximated by a polygon of the given number of corners.
    void FillCircle(double x, double y, double radius, int segments, const agg::rgba8& colour);

    // Text in the 12-pixel embedded raster font; (x, y) is the left end of the
    // baseline.
    void DrawSmallText(double x, double y, const char* text, const agg::rgba8& colour);

private:
    double X(double x) const
    {
        return gClampToCanvas(x, m_width);
    }
    double Y(double y) const
    {
        return gClampToCanvas(y, m_height);
    }

    struct Renderer;
    std::unique_ptr<Renderer> m_renderer;
    int m_width;
    int m_height;
};
