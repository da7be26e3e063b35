/*
 * Draws anti-aliased shapes and small text straight into a wxImage's RGB bytes through AGG. Shapes
 * become AGG paths with clamped coordinates, strokes are turned into outlines, and both end in one
 * fill routine that blends the colour over the image. Text bypasses that route and goes to the
 * base renderer through a raster font.
 */
#include "ui/editor_canvas.h"

// AGG's rasteriser trips a false maybe-uninitialized warning in g++ 12.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_embedded_raster_fonts.h>
#include <agg_glyph_raster_bin.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_raster_text.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_p.h>
#pragma GCC diagnostic pop

#include <wx/image.h>

double gClampToCanvas(double value, int extent)
{
    const double low = -kCanvasSlack;
    const double high = static_cast<double>(extent) + kCanvasSlack;
    if (!(value > low))
        return low; // also NaN
    return value < high ? value : high;
}

int gCanvasPixel(double value, int extent)
{
    // Clamping comes before the cast because converting a double outside int's range is undefined.
    // With an extent of 100, 1e9 gives 164 and -0.5 gives 0.
    return static_cast<int>(gClampToCanvas(value, extent));
}

// Holds AGG's chain over the image's own memory, without a copy. The data pointer is taken once,
// at construction, so an image that reallocates its pixels would leave it dangling.
struct CImageCanvas::Renderer
{
    explicit Renderer(wxImage& image)
        : buffer(image.GetData(), image.GetWidth(), image.GetHeight(), image.GetWidth() * 3), pixels(buffer),
          base(pixels)
    {
    }

    template <class VertexSource> void Fill(VertexSource& shape, const agg::rgba8& colour)
    {
        rasterizer.reset();
        rasterizer.add_path(shape);
        agg::render_scanlines_aa_solid(rasterizer, scanline, base, colour);
    }

    template <class VertexSource> void Stroke(VertexSource& shape, double width, const agg::rgba8& colour)
    {
        agg::conv_stroke<VertexSource> outline(shape);
        outline.width(width);
        Fill(outline, colour);
    }

    // The pixel format refers to the buffer and the base renderer to the pixel format, so this
    // declaration order, which is also the construction order, must stay.
    agg::rendering_buffer buffer;
    agg::pixfmt_rgb24 pixels;
    agg::renderer_base<agg::pixfmt_rgb24> base;
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_p8 scanline;
};

CImageCanvas::CImageCanvas(wxImage& image)
    : m_renderer(new Renderer(image)), m_width(image.GetWidth()), m_height(image.GetHeight())
{
}

// Defined here because unique_ptr can delete a Renderer only where that type is complete.
CImageCanvas::~CImageCanvas() = default;

void CImageCanvas::StrokePolyline(const std::vector<CCanvasPoint>& points, double width, const agg::rgba8& colour)
{
    if (points.size() < 2)
        return;
    agg::path_storage path;
    path.move_to(X(points[0].x), Y(points[0].y));
    for (size_t i = 1; i < points.size(); ++i)
        path.line_to(X(points[i].x), Y(points[i].y));
    m_renderer->Stroke(path, width, colour);
}

void CImageCanvas::StrokeLine(double x1, double y1, double x2, double y2, double width, const agg::rgba8& colour)
{
    agg::path_storage path;
    path.move_to(X(x1), Y(y1));
    path.line_to(X(x2), Y(y2));
    m_renderer->Stroke(path, width, colour);
}

void CImageCanvas::StrokeRoundedRect(double x1, double y1, double x2, double y2, double radius, double width,
                                     const agg::rgba8& colour)
{
    agg::rounded_rect frame(X(x1), Y(y1), X(x2), Y(y2), radius);
    frame.normalize_radius();
    m_renderer->Stroke(frame, width, colour);
}

void CImageCanvas::FillCircle(double x, double y, double radius, int segments, const agg::rgba8& colour)
{
    // Only the centre is clamped. At 64 pixels outside the image, a dot of radius 5 still touches
    // no visible pixel.
    agg::ellipse circle(X(x), Y(y), radius, radius, segments);
    m_renderer->Fill(circle, colour);
}

void CImageCanvas::DrawSmallText(double x, double y, const char* text, const agg::rgba8& colour)
{
    agg::glyph_raster_bin<agg::rgba8> glyphs(agg::verdana12);
    agg::renderer_raster_htext_solid<agg::renderer_base<agg::pixfmt_rgb24>, agg::glyph_raster_bin<agg::rgba8>> writer(
        m_renderer->base, glyphs);
    writer.color(colour);
    // The image's rows run top-down, the font's bottom-up.
    writer.render_text(x, y, text, true);
}
