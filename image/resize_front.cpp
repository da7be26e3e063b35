// The resize front ends: the resampling kernels first, then the image
// family's own resampling. Every fallback scales each axis by its own factor
// (destination size over rectangle size).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/resample_fallback.h"
#include "image/sample_position.h"

namespace
{

// A null rectangle stands for the whole source. A given one is returned unclipped, so it may reach
// outside the image. The source is dereferenced, so callers test it for null first.
wxRect WholeOr(const gImage& source, const wxRect* rect)
{
    return rect ? *rect : wxRect(0, 0, source.GetWidth(), source.GetHeight());
}

struct gScales
{
    float x;
    float y;
};

// An empty or negative rectangle gives false and leaves `scales` unwritten, which also keeps the
// divisions from a zero divisor. A destination 200 wide from a rectangle 100 wide gives x = 2.
bool ScalesOf(const gImage& destination, const wxRect& rect, gScales* scales)
{
    if (rect.width <= 0 || rect.height <= 0)
        return false;
    scales->x = static_cast<float>(destination.GetWidth()) / static_cast<float>(rect.width);
    scales->y = static_cast<float>(destination.GetHeight()) / static_cast<float>(rect.height);
    return true;
}

} // namespace

namespace
{
enum class gScaleFallback
{
    None,
    Box,
    Bilinear
};

// One method serves both axes, chosen by the larger factor: 0.5 by 3 interpolates, 0.5 by 1
// averages.
gScaleFallback FallbackFor(float xScale, float yScale)
{
    // Tested first because std::max with a NaN depends on the order of its arguments and could
    // hide it.
    if (std::isnan(xScale) || std::isnan(yScale))
        return gScaleFallback::None;
    // Enlargements below 1 % still take the area average, which copies whole
    // pixels; larger ones interpolate.
    const double larger = std::max(xScale, yScale);
    if (larger < 1.01)
        return gScaleFallback::Box;
    if (larger > 1.0)
        return gScaleFallback::Bilinear;
    return gScaleFallback::None;
}
} // namespace

void gImage::ResampleByScale(const gImage* source, const wxRect* rect, float xScale, float yScale)
{
    switch (FallbackFor(xScale, yScale))
    {
    case gScaleFallback::Box:
        ResampleBox(source, xScale, yScale, rect);
        break;
    case gScaleFallback::Bilinear:
        ResampleBilinear(source, xScale, yScale, rect);
        break;
    case gScaleFallback::None:
        break;
    }
}

// False means a null source or a different pixel size. Invalid images and an empty rectangle
// answer true with nothing copied. Destination pixels whose position falls outside the source keep
// their old values.
bool gImage::NearestFrom(const gImage* source, const wxRect* rect)
{
    if (!source || source->GetBytesPerPixel() != GetBytesPerPixel())
        return false;
    const wxRect r = WholeOr(*source, rect);
    gScales scales;
    if (!IsValid() || !source->IsValid() || !ScalesOf(*this, r, &scales))
        return true;

    const size_t bytes = static_cast<size_t>(GetBytesPerPixel());
    const int sourceWidth = source->GetWidth();
    const int sourceHeight = source->GetHeight();
    // Equal sizes divide to exactly 1.0f, so the exact comparison is enough.
    if (scales.x == 1.0f && scales.y == 1.0f)
    {
        // Whole rows, clipped to the source on the left and on the right.
        const int skipped = std::max(0, -r.x);
        // With r.x = -3 and both images 10 wide, 3 columns are skipped, the copy starts at source
        // column 0 and 7 pixels fit. With r.x = 4 nothing is skipped and 6 pixels remain.
        const int firstColumn = r.x + skipped;
        const int count = std::min(m_width - skipped, sourceWidth - firstColumn);
        // A rectangle wholly beside the source gives a count of zero or less, which must not reach
        // memcpy, where it would convert to a huge size.
        if (count <= 0)
            return true;
        for (int i = 0; i < m_height; ++i)
        {
            const int sy = r.y + i;
            if (sy < 0 || sy >= sourceHeight)
                continue;
            unsigned char* to = static_cast<unsigned char*>(GetPixelPtr(i, 0)) + skipped * bytes;
            std::memcpy(to, source->GetPixelPtr(sy, firstColumn), count * bytes);
        }
        return true;
    }

    // The inverse factors lead from a destination index back to the source: 4 pixels from a
    // rectangle 8 wide at x = 10 give fx = 2, so j = 3 reads column 16.
    const float fx = 1.0f / scales.x;
    const float fy = 1.0f / scales.y;
    const float rx = static_cast<float>(r.x);
    const float ry = static_cast<float>(r.y);
    for (int i = 0; i < m_height; ++i)
    {
        // Rounding down keeps -0.5 at row -1, which is skipped; truncation would turn it into row
        // 0.
        const int sy = gFloorIndex(static_cast<float>(i) * fy + ry);
        if (sy < 0 || sy >= sourceHeight)
            continue;
        unsigned char* to = static_cast<unsigned char*>(GetPixelPtr(i, 0));
        const unsigned char* from = static_cast<const unsigned char*>(source->GetPixelPtr(sy, 0));
        for (int j = 0; j < m_width; ++j)
        {
            const int sx = gFloorIndex(static_cast<float>(j) * fx + rx);
            if (sx >= 0 && sx < sourceWidth)
                std::memcpy(to + j * bytes, from + sx * bytes, bytes);
        }
    }
    return true;
}

bool gResizeWithFallback(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect)
{
    return gResizeWithFallbackInBands(destination, family, source, rect, nullptr);
}

// True means that ResizeFast did the work. False follows a null source or an empty rectangle, but
// also a finished fallback, so it does not show that the destination is unchanged.
bool gResizeWithFallbackInBands(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect,
                                const gRowBands& bands)
{
    if (!source)
        return false;
    if (destination.ResizeFast(source, false, rect))
        return true;
    const wxRect r = WholeOr(*source, rect);
    gScales scales;
    if (!ScalesOf(destination, r, &scales))
        return false;
    // Colour images copy at scale 1 by sampling at whole positions.
    gScaleFallback fallback = FallbackFor(scales.x, scales.y);
    if (family == gPixelFamily::Color && scales.x == 1.0f && scales.y == 1.0f)
        fallback = gScaleFallback::Bilinear;
    if (fallback == gScaleFallback::Box)
        gResampleBox(destination, family, source, scales.x, scales.y, &r, bands);
    else if (fallback == gScaleFallback::Bilinear)
        gResampleBilinear(destination, family, source, scales.x, scales.y, &r, bands);
    return false;
}

// Tries the fast cubic path, then plain nearest sampling, then nearest sampling with conversion.
// Only the last of these ends in false with pixels handled.
bool gResizeCubicWithFallback(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect)
{
    if (!source)
        return false;
    if (destination.ResizeFast(source, true, rect))
        return true;
    const wxRect r = WholeOr(*source, rect);
    // The source is not null here, so false can only mean that the pixel sizes differ.
    if (destination.NearestFrom(source, &r))
        return true;
    gResampleNearestConverting(destination, family, source, r);
    return false;
}
