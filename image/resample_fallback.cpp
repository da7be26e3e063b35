#include "image/resample_fallback.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "image/bilinear_sample.h"
#include "image/sample_position.h"

namespace
{

void RunRows(int rows, const gRowBands& bands, const std::function<void(int, int)>& body)
{
    if (rows <= 0)
        return;
    if (bands)
        bands(rows, body);
    else
        body(0, rows);
}

// Runs `sample`(column, row, pixel of the source's type) -> bool for every
// destination pixel. With equal pixel sizes the sample goes straight into the
// destination; otherwise into a temporary that is converted only when the
// sample was taken. Pairs without a conversion leave the destination as it is.
template <class Sample>
void ForEachPixel(gImage& destination, gPixelFamily family, const gImage& source, const gRowBands& bands, Sample sample)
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
    const int width = destination.GetWidth();
    RunRows(destination.GetHeight(), bands, [&](int firstRow, int endRow) {
        alignas(alignof(std::max_align_t)) unsigned char temporary[32]; // the largest pixel type
        for (int i = firstRow; i < endRow; ++i)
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
    });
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

// Where one destination column or row samples the source.
struct gSampleSpan
{
    int low = 0;
    int high = 0;
    float fraction = 0.0f;
    bool inside = false; // false: the position is not a number, the pixel is left
};

gSampleSpan SpanAt(float position, int size)
{
    gSampleSpan span;
    if (std::isnan(position))
        return span;
    gBracket(position, size, &span.low, &span.high, &span.fraction);
    span.inside = true;
    return span;
}

// The bilinear sample of every destination pixel between grey images of one
// channel type, row by row: each column's source position is worked out
// once, and the channels are read straight from the rows. The positions,
// the interpolation and its truncation are the per-pixel sample's.
template <class Channel>
void BilinearGreyRows(gImage& destination, const gImage& source, float fx, float fy, gOrigin o, const gRowBands& bands)
{
    if (!destination.IsValid() || !source.IsValid() || source.GetWidth() <= 0 || source.GetHeight() <= 0)
        return;
    const int width = destination.GetWidth();
    std::vector<gSampleSpan> columns(static_cast<size_t>(width > 0 ? width : 0));
    for (int j = 0; j < width; ++j)
        columns[static_cast<size_t>(j)] = SpanAt(static_cast<float>(j) * fx + o.x, source.GetWidth());

    RunRows(destination.GetHeight(), bands, [&](int firstRow, int endRow) {
        for (int i = firstRow; i < endRow; ++i)
        {
            const gSampleSpan row = SpanAt(static_cast<float>(i) * fy + o.y, source.GetHeight());
            if (!row.inside)
                continue;
            const Channel* upper = static_cast<const Channel*>(source.GetPixelPtr(row.low, 0));
            const Channel* lower = static_cast<const Channel*>(source.GetPixelPtr(row.high, 0));
            Channel* out = static_cast<Channel*>(destination.GetPixelPtr(i, 0));
            for (int j = 0; j < width; ++j)
            {
                const gSampleSpan& c = columns[static_cast<size_t>(j)];
                if (!c.inside)
                    continue;
                const Channel top = static_cast<Channel>(gLerpTruncated(upper[c.low], upper[c.high], c.fraction));
                const Channel bottom = static_cast<Channel>(gLerpTruncated(lower[c.low], lower[c.high], c.fraction));
                out[j] = static_cast<Channel>(
                    gLerpTruncated(static_cast<float>(top), static_cast<float>(bottom), row.fraction));
            }
        }
    });
}

} // namespace

void gResampleBox(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                  const wxRect* rect, const gRowBands& bands)
{
    if (!source)
        return;
    const gOrigin o = OriginOf(rect);
    const float fx = 1.0f / xScale;
    const float fy = 1.0f / yScale;
    ForEachPixel(destination, family, *source, bands, [&](int j, int i, void* out) {
        const float x0 = static_cast<float>(j) * fx + o.x;
        const float y0 = static_cast<float>(i) * fy + o.y;
        const float x1 = static_cast<float>(j + 1) * fx + o.x;
        const float y1 = static_cast<float>(i + 1) * fy + o.y;
        return source->AverageArea(x0, y0, x1, y1, out);
    });
}

void gResampleBilinear(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                       const wxRect* rect, const gRowBands& bands)
{
    if (!source)
        return;
    const gOrigin o = OriginOf(rect);
    const float fx = 1.0f / xScale;
    const float fy = 1.0f / yScale;
    if (family == gPixelFamily::Gray && source->GetBytesPerPixel() == destination.GetBytesPerPixel())
    {
        if (destination.GetBytesPerPixel() == 1)
            return BilinearGreyRows<unsigned char>(destination, *source, fx, fy, o, bands);
        if (destination.GetBytesPerPixel() == 2)
            return BilinearGreyRows<unsigned short>(destination, *source, fx, fy, o, bands);
    }
    ForEachPixel(destination, family, *source, bands, [&](int j, int i, void* out) {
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
    ForEachPixel(destination, family, *source, nullptr, [&](int j, int i, void* out) {
        const int sx = gFloorIndex(static_cast<float>(j) * fx + o.x);
        const int sy = gFloorIndex(static_cast<float>(i) * fy + o.y);
        if (sx < 0 || sy < 0 || sx >= source->GetWidth() || sy >= source->GetHeight())
            return false;
        source->GetPixel(sx, sy, out);
        return true;
    });
}
