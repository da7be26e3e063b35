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

// Where every destination column samples the source: the two source columns
// and the weights of the interpolation, worked out once for all rows.
struct gColumnPlan
{
    std::vector<int> low, high;
    std::vector<float> fraction;
    std::vector<double> rest; // 1 - fraction, as the interpolation forms it
    std::vector<char> inside; // false: the position is not a number, the pixel is left

    gColumnPlan(int width, float fx, float originX, int sourceWidth)
        : low(Size(width)), high(Size(width)), fraction(Size(width)), rest(Size(width)), inside(Size(width))
    {
        for (int j = 0; j < width; ++j)
        {
            const gSampleSpan span = SpanAt(static_cast<float>(j) * fx + originX, sourceWidth);
            low[j] = span.low;
            high[j] = span.high;
            fraction[j] = span.fraction;
            rest[j] = 1.0 - static_cast<double>(span.fraction);
            inside[j] = span.inside;
        }
    }
    static size_t Size(int width)
    {
        return static_cast<size_t>(width > 0 ? width : 0);
    }
};

// gLerpTruncated with the weights split: a (1 - t) with 1 - t formed once,
// plus b t rounded to float.
inline int LerpWithRest(float a, float b, float t, double rest)
{
    if (a == b)
        return static_cast<int>(a);
    return static_cast<int>(static_cast<double>(a) * rest + static_cast<double>(b * t));
}

// Where the interpolated channels sit in a pixel: kCount channels from
// kFirst, pixels kStride channels apart (alpha is never read or written).
template <class C, int kStride, int kFirst, int kCount> struct gChannelLayout
{
    using Channel = C;
    static constexpr int stride = kStride;
    static constexpr int first = kFirst;
    static constexpr int count = kCount;
};
using gGrey8Layout = gChannelLayout<unsigned char, 1, 0, 1>;
using gGrey16Layout = gChannelLayout<unsigned short, 1, 0, 1>;
using gARGB8Layout = gChannelLayout<unsigned char, 4, 1, 3>;
using gARGB16Layout = gChannelLayout<unsigned short, 4, 1, 3>;

// The first step of the sample, along one source row at every destination
// column; consecutive destination rows share their source rows, so the two
// rows last interpolated are kept.
template <class Layout> class gInterpolatedRows
{
public:
    using Channel = typename Layout::Channel;

    gInterpolatedRows(const gImage& source, const gColumnPlan& plan)
        : source(source), plan(plan), width(static_cast<int>(plan.low.size()))
    {
        for (Slot& slot : slots)
            slot.values.resize(static_cast<size_t>(width) * Layout::count);
    }

    // Row r interpolated (Layout::count values a column); keeps the row
    // `keep` if it is held.
    const Channel* Row(int r, int keep)
    {
        for (Slot& slot : slots)
            if (slot.row == r)
                return slot.values.data();
        Slot& slot = slots[0].row == keep ? slots[1] : slots[0];
        const Channel* pixels = static_cast<const Channel*>(source.GetPixelPtr(r, 0)) + Layout::first;
        Channel* values = slot.values.data();
        for (int j = 0; j < width; ++j)
        {
            const Channel* left = pixels + static_cast<ptrdiff_t>(plan.low[j]) * Layout::stride;
            const Channel* right = pixels + static_cast<ptrdiff_t>(plan.high[j]) * Layout::stride;
            for (int k = 0; k < Layout::count; ++k)
                values[j * Layout::count + k] =
                    static_cast<Channel>(LerpWithRest(left[k], right[k], plan.fraction[j], plan.rest[j]));
        }
        slot.row = r;
        return slot.values.data();
    }

private:
    struct Slot
    {
        int row = -1;
        std::vector<Channel> values;
    };
    const gImage& source;
    const gColumnPlan& plan;
    int width;
    Slot slots[2];
};

// The second step, between the two interpolated rows at the row's fraction.
// For 8-bit channels both weighted parts come from tables of the 256 values.
template <class Layout>
void InterpolateBetweenRows(const typename Layout::Channel* top, const typename Layout::Channel* bottom,
                            const gColumnPlan& plan, float t, typename Layout::Channel* row)
{
    using Channel = typename Layout::Channel;
    const int width = static_cast<int>(plan.low.size());
    const double rest = 1.0 - static_cast<double>(t);
    Channel* out = row + Layout::first;
    if constexpr (sizeof(Channel) == 1)
    {
        double topPart[256];
        double bottomPart[256];
        for (int v = 0; v < 256; ++v)
        {
            topPart[v] = static_cast<double>(static_cast<float>(v)) * rest;
            bottomPart[v] = static_cast<double>(static_cast<float>(v) * t);
        }
        for (int j = 0; j < width; ++j)
        {
            if (!plan.inside[static_cast<size_t>(j)])
                continue;
            for (int k = 0; k < Layout::count; ++k)
            {
                const Channel a = top[j * Layout::count + k];
                const Channel b = bottom[j * Layout::count + k];
                out[j * Layout::stride + k] =
                    a == b ? a : static_cast<Channel>(static_cast<int>(topPart[a] + bottomPart[b]));
            }
        }
    }
    else
    {
        for (int j = 0; j < width; ++j)
        {
            if (!plan.inside[static_cast<size_t>(j)])
                continue;
            for (int k = 0; k < Layout::count; ++k)
                out[j * Layout::stride + k] =
                    static_cast<Channel>(LerpWithRest(static_cast<float>(top[j * Layout::count + k]),
                                                      static_cast<float>(bottom[j * Layout::count + k]), t, rest));
        }
    }
}

// The bilinear sample of every destination pixel between images of one
// pixel type, row by row: the positions, the interpolation and its
// truncation are the per-pixel sample's (gImage::SampleBilinear).
template <class Layout>
void BilinearRows(gImage& destination, const gImage& source, float fx, float fy, gOrigin o, const gRowBands& bands)
{
    using Channel = typename Layout::Channel;
    if (!destination.IsValid() || !source.IsValid() || source.GetWidth() <= 0 || source.GetHeight() <= 0)
        return;
    const gColumnPlan plan(destination.GetWidth(), fx, o.x, source.GetWidth());
    RunRows(destination.GetHeight(), bands, [&](int firstRow, int endRow) {
        gInterpolatedRows<Layout> rows(source, plan);
        for (int i = firstRow; i < endRow; ++i)
        {
            const gSampleSpan row = SpanAt(static_cast<float>(i) * fy + o.y, source.GetHeight());
            if (!row.inside)
                continue;
            const Channel* top = rows.Row(row.low, row.high);
            const Channel* bottom = rows.Row(row.high, row.low);
            InterpolateBetweenRows<Layout>(top, bottom, plan, row.fraction,
                                           static_cast<Channel*>(destination.GetPixelPtr(i, 0)));
        }
    });
}

// The row-by-row sample for a pair of images of one integer pixel type;
// false for other pairs (they sample pixel by pixel).
bool BilinearByRows(gImage& destination, gPixelFamily family, const gImage& source, float fx, float fy, gOrigin o,
                    const gRowBands& bands)
{
    if (source.GetBytesPerPixel() != destination.GetBytesPerPixel())
        return false;
    const int bytes = destination.GetBytesPerPixel();
    if (family == gPixelFamily::Gray && bytes == 1)
        BilinearRows<gGrey8Layout>(destination, source, fx, fy, o, bands);
    else if (family == gPixelFamily::Gray && bytes == 2)
        BilinearRows<gGrey16Layout>(destination, source, fx, fy, o, bands);
    else if (family == gPixelFamily::Color && bytes == 4)
        BilinearRows<gARGB8Layout>(destination, source, fx, fy, o, bands);
    else if (family == gPixelFamily::Color && bytes == 8)
        BilinearRows<gARGB16Layout>(destination, source, fx, fy, o, bands);
    else
        return false;
    return true;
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
    if (BilinearByRows(destination, family, *source, fx, fy, o, bands))
        return;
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
