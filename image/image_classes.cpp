// The grey and colour image classes: grey value, area average and bilinear
// sample per pixel type; their resampling and resizing go through the shared
// drivers of image/resample_fallback.h.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "image/bilinear_sample.h"
#include "image/image.h"
#include "image/resample_fallback.h"
#include "image/sample_position.h"

namespace
{

// The channels that sampling reads and writes: the grey value, or red, green
// and blue (alpha is never touched).
template <class T, class = void> struct gChannels
{
    using Channel = decltype(T::red);
    static constexpr int count = 3;
    static Channel& at(T& p, int k)
    {
        return k == 0 ? p.red : k == 1 ? p.green : p.blue;
    }
    static Channel at(const T& p, int k)
    {
        return k == 0 ? p.red : k == 1 ? p.green : p.blue;
    }
};

// A plain number is its own single channel and the index is ignored, so the loops over count below
// serve grey and colour alike.
template <class T> struct gChannels<T, std::enable_if_t<std::is_arithmetic_v<T>>>
{
    using Channel = T;
    static constexpr int count = 1;
    static Channel& at(T& p, int)
    {
        return p;
    }
    static Channel at(const T& p, int)
    {
        return p;
    }
};

// Integer channels add up exactly: 16-bit values leave room for 2^48 pixels in 64 bits. Floating
// channels add up in double to lose less precision.
template <class Channel> using gChannelSum = std::conditional_t<std::is_floating_point_v<Channel>, double, uint64_t>;

// Integer channels keep the family's truncating interpolation; floating
// channels keep their fraction.
template <class Channel> Channel LerpChannel(double a, double b, float t)
{
    if constexpr (std::is_floating_point_v<Channel>)
        return static_cast<Channel>(a + (b - a) * t);
    else
        return static_cast<Channel>(gLerpTruncated(static_cast<float>(a), static_cast<float>(b), t));
}

// Averages the pixels the rectangle touches, each with full weight however little of it is
// covered: x0 = 1.2 and x1 = 3.5 take columns 1, 2 and 3. Returns false and leaves *out alone when
// there is nothing to average.
template <class T> bool AverageAreaOf(const gImageBuffer<T>& image, float x0, float y0, float x1, float y1, T* out)
{
    using C = gChannels<T>;
    using Channel = typename C::Channel;
    if (!image.IsValid() || std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1))
        return false;
    const int columnStart = std::max(0, gFloorIndex(x0));
    const int rowStart = std::max(0, gFloorIndex(y0));
    const int columnEnd = std::min(image.GetWidth(), gCeilIndex(x1));
    const int rowEnd = std::min(image.GetHeight(), gCeilIndex(y1));
    // An inverted rectangle or one wholly outside the image ends here, which also keeps the
    // divisor below from being zero.
    if (columnEnd <= columnStart || rowEnd <= rowStart)
        return false;

    gChannelSum<Channel> sums[C::count] = {};
    for (int row = rowStart; row < rowEnd; ++row)
    {
        const T* pixels = image.GetRow(row);
        for (int column = columnStart; column < columnEnd; ++column)
            for (int k = 0; k < C::count; ++k)
                sums[k] += C::at(pixels[column], k);
    }
    // Widened before multiplying, since 50000 by 50000 pixels would overflow a 32-bit int.
    const int64_t area = static_cast<int64_t>(columnEnd - columnStart) * (rowEnd - rowStart);
    // For integer channels this division drops the remainder: 10 and 11 average to 10.
    for (int k = 0; k < C::count; ++k)
        C::at(*out, k) = static_cast<Channel>(sums[k] / static_cast<gChannelSum<Channel>>(area));
    return true;
}

// Blends along x on the two neighbouring rows, then blends those two results along y. On false
// *out is left as it was.
template <class T> bool SampleBilinearOf(const gImageBuffer<T>& image, float x, float y, T* out)
{
    using C = gChannels<T>;
    using Channel = typename C::Channel;
    if (!image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0 || std::isnan(x) || std::isnan(y))
        return false;
    int x0, x1, y0, y1;
    float fx, fy;
    // The indexes from gBracket are used below without another check, so they have to lie inside
    // the image; that needs the size of at least 1 tested above.
    gBracket(x, image.GetWidth(), &x0, &x1, &fx);
    gBracket(y, image.GetHeight(), &y0, &y1, &fy);
    const T* upper = image.GetRow(y0);
    const T* lower = image.GetRow(y1);
    for (int k = 0; k < C::count; ++k)
    {
        // Each step is stored as a Channel, so integer pixels truncate twice: 10 and 11 above 11
        // and 11, with both fractions 0.5, give 10 and 11, then 10, where the exact value is
        // 10.75.
        const Channel top = LerpChannel<Channel>(C::at(upper[x0], k), C::at(upper[x1], k), fx);
        const Channel bottom = LerpChannel<Channel>(C::at(lower[x0], k), C::at(lower[x1], k), fx);
        C::at(*out, k) = LerpChannel<Channel>(top, bottom, fy);
    }
    return true;
}

} // namespace

// ---- sampling and resampling, the same for grey and colour

template <class T, gPixelFamily Family>
bool gImageResampled<T, Family>::AverageArea(float x0, float y0, float x1, float y1, void* out) const
{
    // The cast is unchecked: out must point to a T, the pixel type of this image.
    return AverageAreaOf<T>(*this, x0, y0, x1, y1, static_cast<T*>(out));
}

template <class T, gPixelFamily Family>
bool gImageResampled<T, Family>::SampleBilinear(float x, float y, void* out) const
{
    return SampleBilinearOf<T>(*this, x, y, static_cast<T*>(out));
}

template <class T, gPixelFamily Family>
void gImageResampled<T, Family>::ResampleBox(const gImage* source, float xScale, float yScale, const wxRect* rect)
{
    gResampleBox(*this, Family, source, xScale, yScale, rect);
}

template <class T, gPixelFamily Family>
void gImageResampled<T, Family>::ResampleBilinear(const gImage* source, float xScale, float yScale, const wxRect* rect)
{
    gResampleBilinear(*this, Family, source, xScale, yScale, rect);
}

template <class T, gPixelFamily Family>
bool gImageResampled<T, Family>::ResizeFrom(const gImage* source, const wxRect* rect)
{
    return gResizeWithFallback(*this, Family, source, rect);
}

template <class T, gPixelFamily Family>
bool gImageResampled<T, Family>::ResizeCubicFrom(const gImage* source, const wxRect* rect)
{
    return gResizeCubicWithFallback(*this, Family, source, rect);
}

// ---- grey values

template <class T> int gImageGray<T>::GetGray(const void* pixel) const
{
    // The stored value is not scaled, so 16-bit grey reaches 65535 where 8-bit grey stops at 255.
    return *static_cast<const T*>(pixel);
}

template <class T> int gImageColor<T>::GetGray(const void* pixel) const
{
    // Decided at compile time: the other colour types answer 0 whatever the pixel holds.
    if constexpr (std::is_same_v<T, gARGB8> || std::is_same_v<T, gARGB16>)
    {
        const T* p = static_cast<const T*>(pixel);
        // The weights add up to 1, so the result stays on the channel's own scale. Red 100, green
        // 200 and blue 50 give 29 + 120 + 5.5 = 154.5, cut to 154.
        const double grey = static_cast<double>(static_cast<float>(p->red)) * 0.29 +
                            static_cast<double>(static_cast<float>(p->green)) * 0.6 +
                            static_cast<double>(static_cast<float>(p->blue)) * 0.11;
        return static_cast<int>(grey);
    }
    else
    {
        return 0;
    }
}

// The member templates above are defined in this source file, so other sources can link only to
// the pixel types instantiated here; a new type needs its own lines.
template class gImageResampled<unsigned char, gPixelFamily::Gray>;
template class gImageResampled<unsigned short, gPixelFamily::Gray>;
template class gImageResampled<gRGB8, gPixelFamily::Color>;
template class gImageResampled<gARGB8, gPixelFamily::Color>;
template class gImageResampled<gARGB16, gPixelFamily::Color>;
template class gImageResampled<gARGB32, gPixelFamily::Color>;
template class gImageResampled<gARGB64, gPixelFamily::Color>;
template class gImageGray<unsigned char>;
template class gImageGray<unsigned short>;
template class gImageColor<gRGB8>;
template class gImageColor<gARGB8>;
template class gImageColor<gARGB16>;
template class gImageColor<gARGB32>;
template class gImageColor<gARGB64>;
template class gImageVirtual<gLab>;

namespace
{

// One image of each kind lives from static initialisation until exit: the
// first of them initialises FreeImage and the last one leaves it, so images
// made and destroyed while the program runs never restart the library.
gImageGray<unsigned char> gKeepGray8;
// Objects of one source file are built in the order written and destroyed in reverse, so of these
// gKeepGray8 comes first and goes last.
gImageGray<unsigned short> gKeepGray16;
gImageColor<gRGB8> gKeepRGB8;
gImageColor<gARGB8> gKeepARGB8;
gImageColor<gARGB16> gKeepARGB16;
gImageColor<gARGB32> gKeepARGB32;
gImageColor<gARGB64> gKeepARGB64;
gImageVirtual<gLab> gKeepLab;

} // namespace
