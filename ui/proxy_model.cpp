/*
 * Works out where the preview image lies in its window and paints the box behind the "WORKING"
 * notice with AGG. The box and the notice's text both take their height from gProxyWorkingLine,
 * which keeps them together.
 */
#include "ui/proxy_model.h"

#include <wx/image.h>

#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_p.h>

namespace
{
int CentredEvenOffset(int client, int image)
{
    // Arithmetic shift on purpose: a wider image starts left of the area and is
    // then pinned at 0.
    int offset = (client - image) >> 1;
    if (offset < 0)
        offset = 0;
    // Clears the lowest bit: client 500 and image 393 give 107 >> 1 = 53, then 52.
    return offset & ~1;
}

using PixelFormat = agg::pixfmt_rgb24;
using BaseRenderer = agg::renderer_base<PixelFormat>;
using SolidRenderer = agg::renderer_scanline_aa_solid<BaseRenderer>;

void FillRoundedRect(SolidRenderer& renderer, double x1, double y1, double x2, double y2, const agg::rgba& colour)
{
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_p8 scanline;
    agg::rounded_rect shape(x1, y1, x2, y2, 6.0);
    // Shrinks the corner radius of 6 if the box is too small for it.
    shape.normalize_radius();
    rasterizer.add_path(shape);
    renderer.color(agg::rgba8(colour));
    agg::render_scanlines(rasterizer, scanline, renderer);
}
} // namespace

wxPoint gProxyImageOffset(const wxSize& clientSize, const wxSize& imageSize)
{
    return wxPoint(CentredEvenOffset(clientSize.GetWidth(), imageSize.GetWidth()),
                   CentredEvenOffset(clientSize.GetHeight(), imageSize.GetHeight()));
}

int gProxyWorkingLine(int imageHeight)
{
    return imageHeight - 60;
}

void gDrawWorkingBoxes(wxImage& image)
{
    if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return;

    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // wxImage keeps three bytes per pixel without row padding, hence the stride. AGG writes
    // straight into that buffer, which plainly assigned wxImage objects would share.
    agg::rendering_buffer buffer(image.GetData(), width, height, width * 3);
    PixelFormat pixels(buffer);
    BaseRenderer base(pixels);
    SolidRenderer renderer(base);

    const double cx = width >> 1;
    const double by = gProxyWorkingLine(height);
    // The shadow goes first so that the box covers it. For a 400 by 300 image the box spans 150 to
    // 250 across and 220 to 260 down, the shadow 4 pixels further right and down.
    FillRoundedRect(renderer, cx - 46, by - 16, cx + 54, by + 24, agg::rgba(0, 0, 0, 0.5));
    FillRoundedRect(renderer, cx - 50, by - 20, cx + 50, by + 20, agg::rgba(0.75, 0.75, 0.75, 1.0));
}
