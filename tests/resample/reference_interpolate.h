#pragma once
// Plain interpolating resamplers written from the formulas: positions by
// repeated addition, offsets and weights with their edge rules, and every
// destination sample evaluated directly (no row caching) in the precision and
// order the formulas prescribe, for comparing the library bit for bit.
// Nothing here calls the library; the Lanczos weights use the processor's
// reciprocal estimate, as the formulas do.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "reference_common.h"
#include "resample/resize_types.h"

namespace pinned
{

// L(k / 100) for the Lanczos kernel with a = 3, rounded to the nearest single
// precision value, with the kernel's zeros at 1, 2 and 3 exact (the one at 1
// as -0.0, the sign the kernel takes past it, so that a fraction of 0 gives
// -0.0 weights on its neighbours) and three zeros after entry 300.
inline const std::vector<float>& lanczos3Table()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(304, 0.0f);
        const double pi = 3.14159265358979323846;
        t[0] = 1.0f;
        t[100] = -0.0f;
        for (int k = 1; k <= 300; ++k)
        {
            if (k % 100 == 0)
                continue;
            const double x = k / 100.0;
            t[k] = static_cast<float>(3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / (pi * pi * x * x));
        }
        return t;
    }();
    return table;
}

inline float approximateReciprocal(float s)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(s)));
#else
    return 1.0f / s;
#endif
}

// Six weights for the taps at -2 .. +3 around a position with fraction t.
inline void lanczosWeights(float t, float* out)
{
    const std::vector<float>& table = lanczos3Table();
    const float x0 = -2.0f - t;
    float w[6];
    for (int k = 0; k < 6; ++k)
    {
        const float x = k == 0 ? x0 : x0 + static_cast<float>(k);
        if (x > -3.0f && x < 3.0f)
        {
            const float g = static_cast<float>(std::fabs(static_cast<double>(x)) * 100.0);
            const int j = static_cast<int>(g);
            w[k] = table[j] + (table[j + 1] - table[j]) * (g - static_cast<float>(j));
        }
        else
        {
            w[k] = 0.0f;
        }
    }
    float s = w[0];
    for (int k = 1; k < 6; ++k)
        s = s + w[k];
    const float e = approximateReciprocal(s);
    const float r = 2.0f * e - (s * e) * e;
    for (int k = 0; k < 4; ++k)
        out[k] = w[k] * r;
    out[4] = w[4] / s;
    out[5] = w[5] / s;
}

struct InterpolateRequest
{
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    int samplesPerPixel, channels;
    bool planar;
    int kind;
};

// The kind that runs: small sources (judged on the whole source) lower it.
inline int effectiveKind(int kind, int srcWidth, int srcHeight)
{
    if ((srcWidth < 8 || srcHeight < 8) && kind == ResizeLanczos)
        kind = ResizeCubic;
    if ((srcWidth < 4 || srcHeight < 4) && kind == ResizeCubic)
        kind = ResizeLinear;
    if (srcWidth < 2 || srcHeight < 2)
        kind = ResizeNearest;
    return kind;
}

// The destination extent under the size rule; 0 for an empty result.
inline int interpolatedExtent(int extent, double factor, int requested)
{
    const double t = extent * factor + kEpsilon;
    const int64_t n = static_cast<int64_t>(std::trunc(t));
    if (n >= requested)
        return requested;
    if (n > 0)
        return static_cast<int>(n);
    return t < 0.5 ? 0 : 1;
}

// One direction: per destination pixel the source index relative to the
// rectangle (after the kind's edge rule) and its weight or fraction.
struct AxisTaps
{
    std::vector<int> index;
    std::vector<int> q14;       // linear, integer samples: share of tap index + 1
    std::vector<float> t;       // linear F32 share, cubic and Lanczos fraction
    std::vector<float> weights; // Lanczos: six per pixel
};

inline AxisTaps axisTaps(int kind, int extent, int origin, int whole, int count, double factor)
{
    AxisTaps a;
    double step, p;
    if (kind == ResizeNearest)
    {
        step = 1.0 / factor;
        p = 0.5 / factor;
    }
    else
    {
        const double scaled = extent * factor;
        step = scaled > 1.0 ? (extent - 1) / (scaled - 1.0) : 0.0;
        p = 0.0;
    }
    const int last = whole - 1;
    for (int d = 0; d < count; ++d, p += step)
    {
        int i = static_cast<int>(std::trunc(p + kEpsilon));
        // Only a destination raised to one pixel can map past the source.
        if (origin + i > last)
            i = last - origin;
        const int absolute = origin + i;
        if (kind == ResizeLinear)
        {
            if (absolute == last)
            {
                --i;
                a.q14.push_back(16384);
                a.t.push_back(1.0f);
            }
            else
            {
                a.q14.push_back(static_cast<int>(std::trunc((p - i) * 16384.0 + kEpsilon)));
                a.t.push_back(static_cast<float>(p - i));
            }
        }
        else if (kind == ResizeCubic)
        {
            if (absolute == last)
            {
                i -= 2;
                a.t.push_back(2.0f);
            }
            else
            {
                if (absolute == 0)
                    ++i;
                else if (absolute == last - 1)
                    --i;
                a.t.push_back(static_cast<float>(p - i));
            }
        }
        else if (kind == ResizeLanczos)
        {
            a.t.push_back(static_cast<float>(p - i));
            float w[6];
            lanczosWeights(a.t.back(), w);
            a.weights.insert(a.weights.end(), w, w + 6);
        }
        a.index.push_back(i);
    }
    return a;
}

struct CubicCoefficients
{
    float s, a, b;
    explicit CubicCoefficients(float t)
    {
        s = 1.0f + t;
        a = (s * t) * 0.5f;
        b = ((t - 1.0f) * a) / 3.0f;
    }
};

inline float cubicHorizontal(const CubicCoefficients& k, float A, float B, float C, float D)
{
    const float d1 = B - A;
    const float d2 = (C - B) - d1;
    const float d3 = ((B - C) - C + D) - d2;
    return ((A + k.b * d3) + k.a * d2) + k.s * d1;
}

inline float cubicVertical(const CubicCoefficients& k, float A, float B, float C, float D)
{
    const float d1 = B - A;
    const float d2 = (C - d1) - B;
    const float d3 = ((D - d2) - C - C) + B;
    return ((k.b * d3 + k.a * d2) + k.s * d1) + A;
}

// The samples of one plane as the kernels read them: `origin` at the
// rectangle's top-left sample, rows `step` samples apart (any sign), pixels
// `stride` samples apart.
template <typename T> struct SourceView
{
    const T* origin;
    ptrdiff_t step;
    int stride;
    T at(int64_t row, int64_t column, int c) const
    {
        return origin[row * step + column * stride + c];
    }
};

template <typename T> struct TargetView
{
    T* origin;
    ptrdiff_t step;
    int stride;
    T& at(int y, int x, int c) const
    {
        return origin[y * step + static_cast<ptrdiff_t>(x) * stride + c];
    }
};

// Bilinear on integer samples in Q14 fixed point; U8 rows hold 64 times the
// value; signed sums round toward minus infinity.
template <typename T> int64_t linearHorizontal(int w0, T p0, int w1, T p1)
{
    const int64_t sum = static_cast<int64_t>(w0) * p0 + static_cast<int64_t>(w1) * p1;
    if constexpr (std::is_same<T, uint8_t>::value)
        return (sum + 128) / 256;
    else if constexpr (std::is_same<T, uint16_t>::value)
        return (sum + 8192) / 16384;
    else
        return static_cast<int64_t>(std::floor((sum + 8192) / 16384.0));
}

template <typename T> T linearVertical(int a, int64_t upper, int64_t lower)
{
    const int64_t sum = static_cast<int64_t>(a) * lower + static_cast<int64_t>(16384 - a) * upper;
    if constexpr (std::is_same<T, uint8_t>::value)
        return static_cast<T>((sum + 524288) / 1048576);
    else if constexpr (std::is_same<T, uint16_t>::value)
        return static_cast<T>((sum + 8192) / 16384);
    else
        return static_cast<T>(static_cast<int64_t>(std::floor((sum + 8192) / 16384.0)));
}

// Horizontal Lanczos value of one source row: taps past the source's edge
// column fold onto it (their weights and the edge tap's added in tap order,
// multiplied once by the edge sample, added to the other taps' products
// summed in tap order); inside, the six products in tap order.
template <typename T>
float lanczosHorizontal(const SourceView<T>& s, int64_t row, int position, const float* w, int c, int columnsLeft,
                        int widthFromRegion)
{
    const int64_t low = -static_cast<int64_t>(columnsLeft), high = widthFromRegion - 1;
    const int64_t first = position - 2;
    const auto product = [&](int k) { return w[k] * static_cast<float>(s.at(row, first + k, c)); };
    if (first >= low && first + 5 <= high)
    {
        float sum = product(0);
        for (int k = 1; k < 6; ++k)
            sum = sum + product(k);
        return sum;
    }
    if (first < low)
    {
        const int folded = static_cast<int>(low - first + 1);
        float edge = w[0];
        for (int k = 1; k < folded; ++k)
            edge = edge + w[k];
        float rest = product(folded);
        for (int k = folded + 1; k < 6; ++k)
            rest = rest + product(k);
        return edge * static_cast<float>(s.at(row, low, c)) + rest;
    }
    const int onEdge = static_cast<int>(high - first);
    float edge = w[onEdge];
    for (int k = onEdge + 1; k < 6; ++k)
        edge = edge + w[k];
    float rest = product(0);
    for (int k = 1; k < onEdge; ++k)
        rest = rest + product(k);
    return rest + edge * static_cast<float>(s.at(row, high, c));
}

// Resamples one plane (or the interleaved image) into `dst`, writing exactly
// the samples the driver's kernel writes. `used` samples of each pixel are
// resampled; source pixels lie `stride` samples apart, destination pixels
// `dst.stride` apart. Returns false for an empty result.
template <typename T>
bool interpolateReference(const InterpolateRequest& q, const SourceView<T>& src, const TargetView<T>& dst, int used)
{
    const int kind = effectiveKind(q.kind, q.srcWidth, q.srcHeight);
    const gResizeRect& r = q.rect;
    const int w = r.width < q.srcWidth - r.x ? r.width : q.srcWidth - r.x;
    const int h = r.height < q.srcHeight - r.y ? r.height : q.srcHeight - r.y;
    const int width = interpolatedExtent(w, q.xFactor, q.dstSize.width);
    if (width == 0)
        return false;
    const int height = interpolatedExtent(h, q.yFactor, q.dstSize.height);
    if (height == 0)
        return false;
    constexpr bool kFloat = std::is_floating_point<T>::value;
    const AxisTaps xs = axisTaps(kind, w, r.x, q.srcWidth, width, q.xFactor);
    const AxisTaps ys = axisTaps(kind, h, r.y, q.srcHeight, height, q.yFactor);

    for (int y = 0; y < height; ++y)
    {
        const int row = ys.index[y];
        for (int x = 0; x < width; ++x)
        {
            const int col = xs.index[x];
            for (int c = 0; c < used; ++c)
            {
                T& out = dst.at(y, x, c);
                if (kind == ResizeNearest)
                {
                    out = src.at(row, col, c);
                }
                else if (kind == ResizeLinear)
                {
                    if constexpr (kFloat)
                    {
                        const float t = xs.t[x];
                        const auto horizontal = [&](int64_t rr) {
                            const float p0 = src.at(rr, col, c), p1 = src.at(rr, col + 1, c);
                            return p0 + (p1 - p0) * t;
                        };
                        const float u = horizontal(row), l = horizontal(row + 1);
                        const float rest = 1.0f - ys.t[y];
                        out = u * rest + l * ys.t[y];
                    }
                    else
                    {
                        const int w1 = xs.q14[x], w0 = 16384 - w1;
                        const auto horizontal = [&](int64_t rr) {
                            return linearHorizontal<T>(w0, src.at(rr, col, c), w1, src.at(rr, col + 1, c));
                        };
                        out = linearVertical<T>(ys.q14[y], horizontal(row), horizontal(row + 1));
                    }
                }
                else if (kind == ResizeCubic)
                {
                    const CubicCoefficients kx(xs.t[x]), ky(ys.t[y]);
                    float v[4];
                    for (int m = 0; m < 4; ++m)
                    {
                        const int64_t rr = row - 1 + m;
                        v[m] = cubicHorizontal(
                            kx, static_cast<float>(src.at(rr, col - 1, c)), static_cast<float>(src.at(rr, col, c)),
                            static_cast<float>(src.at(rr, col + 1, c)), static_cast<float>(src.at(rr, col + 2, c)));
                    }
                    out = roundedStore<T>(cubicVertical(ky, v[0], v[1], v[2], v[3]));
                }
                else
                {
                    const int rowsAbove = r.y, heightFromRegion = q.srcHeight - r.y;
                    const float* rw = &ys.weights[6 * static_cast<size_t>(y)];
                    const float* cw = &xs.weights[6 * static_cast<size_t>(x)];
                    float sum = 0.0f;
                    for (int m = 0; m < 6; ++m)
                    {
                        int64_t rr = row - 2 + m;
                        rr = rr < -rowsAbove ? -rowsAbove : rr > heightFromRegion - 1 ? heightFromRegion - 1 : rr;
                        const float hv = lanczosHorizontal(src, rr, col, cw, c, r.x, q.srcWidth - r.x);
                        sum = m == 0 ? rw[0] * hv : sum + rw[m] * hv;
                    }
                    out = roundedStore<T>(sum);
                }
            }
        }
    }
    return true;
}

} // namespace pinned
