#pragma once
// A plain area-average reduction written from the formulas, operation for
// operation in the precision and order they prescribe, for comparing the
// library's supersampling bit for bit. Nothing here calls the library.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "reference_common.h"
#include "resample/resize_types.h"

namespace pinned
{

struct SuperGeometry
{
    int rw = 0, rh = 0;    // clipped rectangle
    int dw = 0, dh = 0;    // destination written
    int srcWidth = 0;      // columns the kernel may read
    double sx = 0, sy = 0; // source pixels per destination pixel
    double area = 0;       // x factor times y factor
    int kx = 0, ky = 0;    // whole columns and rows of a footprint
    double fx = 0, fy = 0; // their fractions
    int mode = 0;          // bit 0 rows, bit 1 columns fractional
};

// The destination extent `extent` source pixels cover at `factor`, at most
// `requested`; 0 for an empty result.
inline int coveredExtent(int extent, double factor, int requested)
{
    const double t = extent * factor + kEpsilon;
    const int64_t c = static_cast<int64_t>(t);
    if (c >= 1)
        return c < requested ? static_cast<int>(c) : requested;
    return t < 0.5 ? 0 : 1;
}

// False for an empty result. Arguments are taken as valid (the driver's
// checks are tested on their own).
inline bool superGeometry(int srcWidth, int srcHeight, const gResizeRect& r, gResizeSize dst, double xFactor,
                          double yFactor, SuperGeometry& g)
{
    g.rw = r.width < srcWidth - r.x ? r.width : srcWidth - r.x;
    g.rh = r.height < srcHeight - r.y ? r.height : srcHeight - r.y;
    g.dw = coveredExtent(g.rw, xFactor, dst.width);
    if (g.dw == 0)
        return false;
    g.dh = coveredExtent(g.rh, yFactor, dst.height);
    if (g.dh == 0)
        return false;
    g.sx = 1.0 / xFactor;
    g.sy = 1.0 / yFactor;
    g.area = xFactor * yFactor;
    // dw + 1 goes through single precision before the product.
    const int64_t reach = static_cast<int64_t>(static_cast<double>(static_cast<float>(g.dw + 1)) * g.sx) + 1;
    g.srcWidth = reach < g.rw ? static_cast<int>(reach) : g.rw;
    const double xFraction = g.sx - std::trunc(g.sx);
    const double yFraction = g.sy - std::trunc(g.sy);
    g.mode = (yFraction >= kEpsilon ? 1 : 0) | (xFraction >= kEpsilon ? 2 : 0);
    g.kx = static_cast<int>(std::floor(g.sx));
    g.ky = static_cast<int>(std::floor(g.sy));
    g.fx = g.sx - g.kx;
    g.fy = g.sy - g.ky;
    return true;
}

// A run of one-channel accumulator values x[s0] .. x[s0 + len - 1] added onto
// `initial`: in order when short, else the values up to the next 16-byte
// boundary in order, eight partial sums over blocks of eight combined as
// (M0 + M2) + (M1 + M3), and the rest in order.
inline float splitSum(const float* x, int s0, int len, float initial)
{
    const int a = (4 - s0 % 4) % 4;
    const float* p = x + s0;
    if (len < a + 8)
    {
        float v = initial;
        for (int i = 0; i < len; ++i)
            v = v + p[i];
        return v;
    }
    const int m = len - (len - a) % 8;
    float s = initial;
    for (int i = 0; i < a; ++i)
        s = s + p[i];
    float low[4] = {s, 0.0f, 0.0f, 0.0f};
    float high[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = a; i <= m - 8; i += 8)
        for (int k = 0; k < 4; ++k)
        {
            low[k] = low[k] + p[i + k];
            high[k] = high[k] + p[i + 4 + k];
        }
    float mk[4];
    for (int k = 0; k < 4; ++k)
        mk[k] = low[k] + high[k];
    float r = (mk[0] + mk[2]) + (mk[1] + mk[3]);
    for (int i = m; i < len; ++i)
        r = r + p[i];
    return r;
}

template <typename T> T superStore(double value, double area)
{
    if constexpr (std::is_floating_point<T>::value)
    {
        return static_cast<T>(value * area);
    }
    else
    {
        // The low bits of the truncated value; inside the limits nothing is cut.
        return static_cast<T>(static_cast<int64_t>(value * area + 0.5));
    }
}

// One kernel run: `src` at the clipped rectangle's top-left sample, `step`
// samples per row (any sign), `used` samples resampled of pixels `stride`
// samples apart. Writes only the samples the kernel writes. Returns false
// where the formulas leave the outcome to the implementer (a remainder of at
// most 1e-7, or a column walk that ends before the last destination value).
template <typename T>
bool superSampleReference(const T* src, ptrdiff_t step, const SuperGeometry& g, int used, int stride, T* dst,
                          ptrdiff_t dstStep)
{
    const int n = g.srcWidth;
    const size_t entries = static_cast<size_t>(n) * stride;
    const auto sample = [&](int64_t row, int x, int c) {
        return src[row * step + static_cast<ptrdiff_t>(x) * stride + c];
    };
    const auto out = [&](int y, int x, int c) -> T& {
        return dst[y * dstStep + static_cast<ptrdiff_t>(x) * stride + c];
    };

    bool integerSums = false;
    if constexpr (!std::is_floating_point<T>::value)
    {
        const double largest = (sizeof(T) == 1 ? 255.0 : 65535.0) * g.kx * static_cast<double>(g.ky);
        integerSums = g.mode == 0 && largest <= 4294967295.0;
    }

    if (integerSums)
    {
        std::vector<uint32_t> acc(entries);
        int64_t row = 0;
        for (int y = 0; y < g.dh; ++y, row += g.ky)
        {
            std::fill(acc.begin(), acc.end(), 0u);
            for (int64_t q = row; q < row + g.ky && q < g.rh; ++q)
                for (int x = 0; x < n; ++x)
                    for (int c = 0; c < used; ++c)
                        acc[static_cast<size_t>(x) * stride + c] += static_cast<uint32_t>(sample(q, x, c));
            for (int x = 0; x < g.dw; ++x)
                for (int c = 0; c < used; ++c)
                {
                    uint32_t sum = 0;
                    for (int64_t i = static_cast<int64_t>(x) * g.kx; i < static_cast<int64_t>(x + 1) * g.kx && i < n;
                         ++i)
                        sum += acc[static_cast<size_t>(i) * stride + c];
                    out(y, x, c) = superStore<T>(static_cast<double>(sum), g.area);
                }
        }
        return true;
    }

    std::vector<float> acc(entries);
    const auto a = [&](int x, int c) { return acc[static_cast<size_t>(x) * stride + c]; };
    const auto addRow = [&](int64_t row) {
        if (row < 0 || row >= g.rh)
            return;
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < used; ++c)
                acc[static_cast<size_t>(x) * stride + c] += static_cast<float>(sample(row, x, c));
    };
    const auto addRowWeighted = [&](int64_t row, double w) {
        if (row < 0 || row >= g.rh)
            return;
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < used; ++c)
                acc[static_cast<size_t>(x) * stride + c] +=
                    static_cast<float>(static_cast<double>(sample(row, x, c)) * w);
    };
    // One-channel runs take the split order, except in mode 1.
    const bool split = used == 1 && g.mode != 1;
    const auto run = [&](int start, int len, int c, float initial) {
        if (split)
            return splitSum(acc.data(), start, len, initial);
        float v = initial;
        for (int i = 0; i < len; ++i)
            v = v + a(start + i, c);
        return v;
    };
    const auto weighted = [&](int x, int c, double w) { return static_cast<float>(static_cast<double>(a(x, c)) * w); };

    int64_t row = 0;
    double ry = g.fy;
    std::vector<float> values(static_cast<size_t>(g.dw) * used);
    for (int y = 0; y < g.dh; ++y)
    {
        std::fill(acc.begin(), acc.end(), 0.0f);
        if (!(g.mode & 1))
        {
            for (int k = 0; k < g.ky; ++k)
                addRow(row + k);
            row += g.ky;
        }
        else if (y == 0)
        {
            for (int k = 0; k < g.ky; ++k)
                addRow(k);
            row = g.ky;
            addRowWeighted(row, g.fy);
            ry = g.fy;
        }
        else
        {
            const double w = 1.0 - ry;
            const double v = g.sy - w;
            const double whole = std::floor(v + kEpsilon);
            ry = v - whole;
            if (!(w > kEpsilon))
                return false;
            addRowWeighted(row, w);
            row += 1;
            for (int64_t k = 0; k < static_cast<int64_t>(whole); ++k)
                addRow(row + k);
            row += static_cast<int64_t>(whole);
            if (ry > kEpsilon)
                addRowWeighted(row, ry);
        }

        if (!(g.mode & 2))
        {
            for (int x = 0; x < g.dw; ++x)
            {
                const int64_t first = static_cast<int64_t>(x) * g.kx;
                const int len = first >= n ? 0 : static_cast<int>(first + g.kx < n ? g.kx : n - first);
                for (int c = 0; c < used; ++c)
                    values[static_cast<size_t>(x) * used + c] =
                        run(first < n ? static_cast<int>(first) : 0, len, c, 0.0f);
            }
        }
        else
        {
            for (int c = 0; c < used; ++c)
            {
                float v = run(0, g.kx < n ? g.kx : n, c, 0.0f);
                if (g.kx < n)
                    v = v + weighted(g.kx, c, g.fx);
                values[c] = v;
            }
            int64_t k = g.kx;
            double rx = g.fx;
            const int64_t limit = n - g.kx;
            for (int x = 1; x < g.dw; ++x)
            {
                if (k >= limit)
                    return false;
                const double w = 1.0 - rx;
                const double v = g.sx - w;
                const int64_t whole = static_cast<int64_t>(std::floor(v + kEpsilon));
                rx = v - static_cast<double>(whole);
                if (!(w > kEpsilon) || k + whole >= n)
                    return false;
                for (int c = 0; c < used; ++c)
                {
                    float s = weighted(static_cast<int>(k), c, w);
                    s = run(static_cast<int>(k + 1), static_cast<int>(whole), c, s);
                    if (rx > kEpsilon && k + 1 + whole < n)
                        s = s + weighted(static_cast<int>(k + 1 + whole), c, rx);
                    values[static_cast<size_t>(x) * used + c] = s;
                }
                k += whole + 1;
            }
        }
        for (int x = 0; x < g.dw; ++x)
            for (int c = 0; c < used; ++c)
                out(y, x, c) = superStore<T>(static_cast<double>(values[static_cast<size_t>(x) * used + c]), g.area);
    }
    return true;
}

} // namespace pinned
