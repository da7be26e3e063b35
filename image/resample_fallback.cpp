#include "image/resample_fallback.h"

#include <cstddef>

#include "image/sample_position.h"

namespace
{

// Runs `sample`(column, row, pixel of the source's type) -> bool for every
// destination pixel. With equal pixel sizes the sample goes straight into the
// destination; otherwise into a temporary that is converted only when the
// sample was taken. Pairs without a conversion leave the destination as it is.
template <class Sample> void ForEachPixel(gImage& destination, gPixelFamily family, const gImage& source, Sample sample)
{
    if (!destination.IsValid() || !source.IsValid())
        return;
    const int bytes = destination.GetBytesPerPixel();
    gPixelConverter convert = nullptr;
    if (source.GetBytesPerPixel() != bytes)
    {
        convert = gFindPixelConverter(family, source.GetBytesPerPixel(), bytes);
        if (!convert)
            return;
    }
    alignas(alignof(std::max_align_t)) unsigned char temporary[32]; // the largest pixel type
    const int width = destination.GetWidth();
    const int height = destination.GetHeight();
    for (int i = 0; i < height; ++i)
    {
        unsigned char* pixel = static_cast<unsigned char*>(destination.GetPixelPtr(i, 0));
        for (int j = 0; j < width; ++j, pixel += bytes)
        {
            if (!convert)
                sample(j, i, pixel);
            else if (sample(j, i, temporary))
                convert(source, temporary, pixel);
        }
    }
}

struct gOrigin
{
    float x = 0.0f;
    float y = 0.0f;
};

gOrigin OriginOf(const wxRect* rect)
{
    gOrigin origin;
    if (rect)
    {
        origin.x = static_cast<float>(rect->x);
        origin.y = static_cast<float>(rect->y);
    }
    return origin;
}

} // namespace

void gResampleBox(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                  const wxRect* rect)
{
    if (!source)
        return;
    const gOrigin o = OriginOf(rect);
    const float fx = 1.0f / xScale;
    const float fy = 1.0f / yScale;
    ForEachPixel(destination, family, *source, [&](int j, int i, void* out) {
        const float x0 = static_cast<float>(j) * fx + o.x;
        const float y0 = static_cast<float>(i) * fy + o.y;
        const float x1 = static_cast<float>(j + 1) * fx + o.x;
        const float y1 = static_cast<float>(i + 1) * fy + o.y;
        return source->AverageArea(x0, y0, x1, y1, out);
    });
}

void gResampleBilinear(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                       const wxRect* rect)
{
    if (!source)
        return;
    const gOrigin o = OriginOf(rect);
    const float fx = 1.0f / xScale;
    const float fy = 1.0f / yScale;
    ForEachPixel(destination, family, *source, [&](int j, int i, void* out) {
        return source->SampleBilinear(static_cast<float>(j) * fx + o.x, static_cast<float>(i) * fy + o.y, out);
    });
}

void gResampleNearestConverting(gImage& destination, gPixelFamily family, const gImage* source, const wxRect& rect)
{
    if (!source || rect.width <= 0 || rect.height <= 0)
        return;
    const float fx = 1.0f / (static_cast<float>(destination.GetWidth()) / static_cast<float>(rect.width));
    const float fy = 1.0f / (static_cast<float>(destination.GetHeight()) / static_cast<float>(rect.height));
    const gOrigin o = OriginOf(&rect);
    ForEachPixel(destination, family, *source, [&](int j, int i, void* out) {
        const int sx = gFloorIndex(static_cast<float>(j) * fx + o.x);
        const int sy = gFloorIndex(static_cast<float>(i) * fy + o.y);
        if (sx < 0 || sy < 0 || sx >= source->GetWidth() || sy >= source->GetHeight())
            return false;
        source->GetPixel(sx, sy, out);
        return true;
    });
}
