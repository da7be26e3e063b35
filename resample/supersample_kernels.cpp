#include "resample/supersample.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "resample/clamped_conversions.h"
#include "resample/work_buffers.h"

namespace
{

template <typename T> constexpr double sampleMax()
{
    return sizeof(T) == 1 ? 255.0 : 65535.0;
}

// sum x area + 0.5, truncated and clamped to the sample range; floats as
// (float)(sum x area).
template <typename T> inline T storeSample(double sum, double area)
{
    if constexpr (std::is_floating_point<T>::value)
    {
        return static_cast<T>(sum * area);
    }
    else
    {
        const double x = sum * area + 0.5;
        if (!(x >= 1.0))
            return 0;
        if (x >= sampleMax<T>())
            return static_cast<T>(sampleMax<T>());
        return static_cast<T>(static_cast<int32_t>(x));
    }
}

template <typename T> inline const T* rowAt(const T* src, int srcStep, int64_t row)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + row * static_cast<ptrdiff_t>(srcStep));
}

// ---- vertical stage ---------------------------------------------------------

// kUsed samples of each of `width` pixels, `stride` samples apart in source
// and accumulator alike.
template <typename T, typename A, int kUsed>
void sumRows(const T* src, int srcStep, int width, int rows, A* acc, int stride)
{
    if (width <= 0)
        return;
    for (int r = 0; r < rows; ++r)
    {
        const T* row = rowAt(src, srcStep, r);
        if (kUsed == stride)
        {
            const ptrdiff_t n = static_cast<ptrdiff_t>(width) * kUsed;
            for (ptrdiff_t i = 0; i < n; ++i)
                acc[i] += static_cast<A>(row[i]);
        }
        else
        {
            for (ptrdiff_t x = 0, e = 0; x < width; ++x, e += stride)
                for (int c = 0; c < kUsed; ++c)
                    acc[e + c] += static_cast<A>(row[e + c]);
        }
    }
}

// f = f + (float)((double)sample x w): the product in double precision.
template <typename T, int kUsed> void addRowWeighted(const T* row, float* acc, int width, int stride, double w)
{
    if (kUsed == stride)
    {
        const ptrdiff_t n = static_cast<ptrdiff_t>(width) * kUsed;
        for (ptrdiff_t i = 0; i < n; ++i)
            acc[i] += static_cast<float>(static_cast<double>(row[i]) * w);
    }
    else
    {
        for (ptrdiff_t x = 0, e = 0; x < width; ++x, e += stride)
            for (int c = 0; c < kUsed; ++c)
                acc[e + c] += static_cast<float>(static_cast<double>(row[e + c]) * w);
    }
}

// ---- horizontal stage -------------------------------------------------------

// A run of n one-channel values from `start` added to v: single values up to
// the next 16-byte boundary, then two four-wide partial sums over blocks of
// eight (the first starting from v), combined as (S0 + S2) + (S1 + S3), then
// the rest one by one. Short runs go one by one.
float runSumC1(const float* acc, int start, int n, float v)
{
    const int head = (4 - start % 4) % 4;
    const float* p = acc + start;
    if (n < head + 8)
    {
        for (int i = 0; i < n; ++i)
            v += p[i];
        return v;
    }
    for (int i = 0; i < head; ++i)
        v += p[i];
    p += head;
    n -= head;
    float a[4] = {v, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int blocks = n / 8;
    for (int k = 0; k < blocks; ++k, p += 8)
        for (int j = 0; j < 4; ++j)
        {
            a[j] += p[j];
            b[j] += p[4 + j];
        }
    float s[4];
    for (int j = 0; j < 4; ++j)
        s[j] = a[j] + b[j];
    v = (s[0] + s[2]) + (s[1] + s[3]);
    for (int i = 0; i < n - 8 * blocks; ++i)
        v += p[i];
    return v;
}

// Adds accumulator pixels [start, start + n) to the running values, each
// channel on its own: one-channel runs in the split order above when asked
// for, everything else left to right.
template <int kUsed> inline void addRun(const float* acc, int stride, int start, int n, bool splitOrder, float* values)
{
    if (n <= 0)
        return;
    if (kUsed == 1 && splitOrder)
    {
        values[0] = runSumC1(acc, start, n, values[0]);
        return;
    }
    const float* p = acc + static_cast<ptrdiff_t>(start) * stride;
    for (int i = 0; i < n; ++i, p += stride)
        for (int c = 0; c < kUsed; ++c)
            values[c] += p[c];
}

template <int kUsed> inline void addWeighted(const float* acc, int stride, int pixel, double w, float* values)
{
    const float* p = acc + static_cast<ptrdiff_t>(pixel) * stride;
    for (int c = 0; c < kUsed; ++c)
        values[c] += static_cast<float>(static_cast<double>(p[c]) * w);
}

template <typename T, int kUsed> inline void storePixel(T* out, const float* values, double area)
{
    for (int c = 0; c < kUsed; ++c)
        out[c] = storeSample<T>(values[c], area);
}

// ---- the kernel -------------------------------------------------------------

// The named row accumulators of a sample type and layout (mode 0).
template <typename T, int kUsed> struct RowAccumulator;
#define MZ_ROW_ACCUMULATORS(T, Tag, A)                                                                                 \
    template <> struct RowAccumulator<T, 1>                                                                            \
    {                                                                                                                  \
        static void add(const T* src, int srcStep, int width, int rows, A* acc, int)                                   \
        {                                                                                                              \
            gSumRows##Tag##C1(src, srcStep, width, rows, acc);                                                         \
        }                                                                                                              \
    };                                                                                                                 \
    template <> struct RowAccumulator<T, 4>                                                                            \
    {                                                                                                                  \
        static void add(const T* src, int srcStep, int width, int rows, A* acc, int)                                   \
        {                                                                                                              \
            gSumRows##Tag##C4(src, srcStep, width, rows, acc);                                                         \
        }                                                                                                              \
    };                                                                                                                 \
    template <> struct RowAccumulator<T, 3>                                                                            \
    {                                                                                                                  \
        static void add(const T* src, int srcStep, int width, int rows, A* acc, int stride)                            \
        {                                                                                                              \
            gSumRows##Tag##C3(src, srcStep, width, rows, acc, stride);                                                 \
        }                                                                                                              \
    };
MZ_ROW_ACCUMULATORS(uint8_t, U8, uint32_t)
MZ_ROW_ACCUMULATORS(uint16_t, U16, uint32_t)
MZ_ROW_ACCUMULATORS(float, F32, float)
#undef MZ_ROW_ACCUMULATORS

struct Footprint
{
    double sx, sy, area;
    int kx, ky;
    double fx, fy;
};

// What destination value x >= 1 of a fractional-column footprint adds: the
// rest of the shared column `first` (when any is left and it is readable),
// `count` whole columns after it, and a share of the column after those
// (while that is readable).
struct ColumnSpan
{
    int first, count;
    bool shared, next;
    double sharedWeight, nextWeight;
};

void planColumns(const Footprint& f, int width, int dstWidth, ColumnSpan* columns)
{
    int64_t p = f.kx;
    double colRest = f.fx;
    for (int x = 1; x < dstWidth; ++x)
    {
        const double w = 1.0 - colRest;
        const double v = f.sx - w;
        const int64_t n = gClampToInt(std::floor(v + kResizeEpsilon));
        const double rest = v - static_cast<double>(n);
        const int64_t runEnd = p + 1 + n < width ? p + 1 + n : width;
        ColumnSpan& span = columns[x];
        span.shared = w > kResizeEpsilon && p < width;
        span.sharedWeight = w;
        span.first = p < width ? static_cast<int>(p) : width;
        span.count = p + 1 < runEnd ? static_cast<int>(runEnd - p - 1) : 0;
        span.next = rest > kResizeEpsilon && p + n + 1 < width;
        span.nextWeight = rest;
        p += n + 1;
        colRest = rest;
    }
}

// Mode 0 on integer samples: exact 32-bit column sums of ky rows (the driver's
// footprint bound keeps them from wrapping), block sums in 64 bits.
template <typename T, int kUsed>
gResizeStatus superSampleWhole(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth, int dstHeight,
                               const Footprint& f, int stride, int sourceRows, int entries)
{
    uint32_t* acc = static_cast<uint32_t*>(gAlignedAlloc8(entries * 4));
    if (!acc)
        return ResizeErrMemory;
    int64_t row = 0;
    for (int y = 0; y < dstHeight; ++y, row += f.ky)
    {
        gZeroFill(acc, entries * 4);
        const int64_t available = sourceRows - row;
        const int rows = available <= 0 ? 0 : available < f.ky ? static_cast<int>(available) : f.ky;
        if (rows > 0)
            RowAccumulator<T, kUsed>::add(rowAt(src, srcStep, row), srcStep, width, rows, acc, stride);
        T* out = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + static_cast<ptrdiff_t>(y) * dstStep);
        for (int x = 0; x < dstWidth; ++x, out += stride)
        {
            const int64_t first = static_cast<int64_t>(x) * f.kx;
            const int64_t last = first + f.kx < width ? first + f.kx : width;
            uint64_t sums[kUsed] = {};
            for (int64_t i = first; i < last; ++i)
                for (int c = 0; c < kUsed; ++c)
                    sums[c] += acc[i * stride + c];
            for (int c = 0; c < kUsed; ++c)
                out[c] = storeSample<T>(static_cast<double>(sums[c]), f.area);
        }
    }
    gAlignedFree(acc);
    return ResizeOk;
}

// Every other case: single-precision sums with coverage weights.
template <typename T, int kUsed>
gResizeStatus superSampleWeighted(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth,
                                  int dstHeight, const Footprint& f, int stride, int mode, int sourceRows, int entries)
{
    // Fractional columns keep their column plan (below) behind the
    // accumulator row, in the same block: one allocation per call, whatever
    // the destination width.
    const int64_t accFloats = (mode & 2) ? (static_cast<int64_t>(entries) + 7) / 8 * 8 : entries;
    const int64_t planFloats =
        (mode & 2) ? (static_cast<int64_t>(dstWidth) * static_cast<int64_t>(sizeof(ColumnSpan)) + 3) / 4 : 0;
    if (accFloats + planFloats > INT_MAX / 4)
        return ResizeErrMemory;
    float* acc = static_cast<float*>(mode == 0 ? gAlignedAlloc8(entries * 4)
                                               : gAlignedAlloc32(static_cast<int>(accFloats + planFloats)));
    if (!acc)
        return ResizeErrMemory;

    // Rows outside [0, sourceRows) count as zero: only a footprint that the
    // driver raised to one pixel reaches them.
    const auto addRows = [&](int64_t first, int64_t count) {
        if (first < 0)
        {
            count += first;
            first = 0;
        }
        if (first + count > sourceRows)
            count = sourceRows - first;
        if (count <= 0)
            return;
        // Whole footprints of float samples go through the named float row
        // accumulators, as every class's kernels do with their own.
        if constexpr (std::is_same<T, float>::value)
        {
            if (mode == 0)
            {
                RowAccumulator<float, kUsed>::add(rowAt(src, srcStep, first), srcStep, width, static_cast<int>(count),
                                                  acc, stride);
                return;
            }
        }
        sumRows<T, float, kUsed>(rowAt(src, srcStep, first), srcStep, width, static_cast<int>(count), acc, stride);
    };
    const auto addRow = [&](int64_t row, double w) {
        if (row >= 0 && row < sourceRows)
            addRowWeighted<T, kUsed>(rowAt(src, srcStep, row), acc, width, stride, w);
    };

    // The columns of every destination value are the same on each row: plan
    // them once, so the row loop carries no dependency from value to value.
    ColumnSpan* columns = nullptr;
    if (mode & 2)
    {
        columns = reinterpret_cast<ColumnSpan*>(acc + accFloats);
        planColumns(f, width, dstWidth, columns);
    }

    const bool splitOrder = mode != 1;
    int64_t row = 0;
    double rowRest = f.fy;
    for (int y = 0; y < dstHeight; ++y)
    {
        gZeroFill(acc, entries * 4);
        if (!(mode & 1))
        {
            addRows(row, f.ky);
            row += f.ky;
        }
        else if (y == 0)
        {
            addRows(0, f.ky);
            row = f.ky;
            addRow(row, f.fy);
            rowRest = f.fy;
        }
        else
        {
            // The shared row first (passed without weight when the previous
            // destination row already used all of it), then whole rows, then the
            // share of the next shared row.
            const double w = 1.0 - rowRest;
            const double v = f.sy - w;
            const int64_t n = gClampToInt(std::floor(v + kResizeEpsilon));
            const double rest = v - static_cast<double>(n);
            if (w > kResizeEpsilon)
                addRow(row, w);
            row += 1;
            addRows(row, n);
            row += n;
            if (rest > kResizeEpsilon)
                addRow(row, rest);
            rowRest = rest;
        }

        T* out = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + static_cast<ptrdiff_t>(y) * dstStep);
        if (!(mode & 2))
        {
            for (int x = 0; x < dstWidth; ++x, out += stride)
            {
                const int64_t first = static_cast<int64_t>(x) * f.kx;
                const int n = first >= width ? 0 : static_cast<int>(first + f.kx < width ? f.kx : width - first);
                float values[kUsed] = {};
                addRun<kUsed>(acc, stride, static_cast<int>(first < width ? first : 0), n, splitOrder, values);
                storePixel<T, kUsed>(out, values, f.area);
            }
            continue;
        }
        if (dstWidth <= 0)
            continue;
        // Fractional columns: value 0 takes kx whole columns and a share fx of
        // the next; each later value the spans its column plan holds.
        float values[kUsed] = {};
        addRun<kUsed>(acc, stride, 0, f.kx < width ? f.kx : width, splitOrder, values);
        if (f.kx < width)
            addWeighted<kUsed>(acc, stride, f.kx, f.fx, values);
        storePixel<T, kUsed>(out, values, f.area);
        out += stride;
        for (int x = 1; x < dstWidth; ++x, out += stride)
        {
            const ColumnSpan& span = columns[x];
            float m[kUsed] = {};
            if (span.shared)
            {
                for (int c = 0; c < kUsed; ++c)
                    m[c] = static_cast<float>(
                        static_cast<double>(acc[static_cast<ptrdiff_t>(span.first) * stride + c]) * span.sharedWeight);
            }
            if (span.count > 0)
                addRun<kUsed>(acc, stride, span.first + 1, span.count, splitOrder, m);
            if (span.next)
                addWeighted<kUsed>(acc, stride, span.first + 1 + span.count, span.nextWeight, m);
            storePixel<T, kUsed>(out, m, f.area);
        }
    }
    gAlignedFree(acc);
    return ResizeOk;
}

template <typename T, int kUsed>
gResizeStatus superSampleKernel(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth, int dstHeight,
                                double sx, double sy, double area, int stride, gSuperSampleMode mode, int sourceRows)
{
    if (mode < 0 || mode > 3)
        return ResizeOk;
    const int64_t entries = static_cast<int64_t>(width) * stride;
    if (width <= 0 || entries * 4 > INT_MAX)
        return ResizeErrMemory;
    Footprint f;
    f.sx = sx;
    f.sy = sy;
    f.area = area;
    f.kx = gClampToInt(std::floor(sx));
    f.ky = gClampToInt(std::floor(sy));
    f.fx = sx - f.kx;
    f.fy = sy - f.ky;
    if constexpr (!std::is_floating_point<T>::value)
    {
        // Exact integer sums while a whole footprint of full-scale samples fits
        // in 32 bits; beyond that the sums are formed in single precision.
        const double largestSum = sampleMax<T>() * f.kx * static_cast<double>(f.ky);
        if (mode == 0 && largestSum <= 4294967295.0)
            return superSampleWhole<T, kUsed>(src, dst, srcStep, dstStep, width, dstWidth, dstHeight, f, stride,
                                              sourceRows, static_cast<int>(entries));
    }
    return superSampleWeighted<T, kUsed>(src, dst, srcStep, dstStep, width, dstWidth, dstHeight, f, stride, mode,
                                         sourceRows, static_cast<int>(entries));
}

} // namespace

#define MZ_DEFINE_SUPERSAMPLE_KERNEL(name, T, layout)                                                                  \
    gResizeStatus name(const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth, int dstHeight,      \
                       double sx, double sy, double area, gSuperSampleMode mode, int sourceRows)                       \
    {                                                                                                                  \
        return superSampleKernel<T, layout>(src, dst, srcStep, dstStep, srcWidth, dstWidth, dstHeight, sx, sy, area,   \
                                            layout, mode, sourceRows);                                                 \
    }
MZ_SUPERSAMPLE_KERNELS(MZ_DEFINE_SUPERSAMPLE_KERNEL)
#undef MZ_DEFINE_SUPERSAMPLE_KERNEL

#define MZ_DEFINE_SUPERSAMPLE_C3_KERNEL(name, T)                                                                       \
    gResizeStatus name(const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth, int dstHeight,      \
                       double sx, double sy, double area, int pixelStride, gSuperSampleMode mode, int sourceRows)      \
    {                                                                                                                  \
        return superSampleKernel<T, 3>(src, dst, srcStep, dstStep, srcWidth, dstWidth, dstHeight, sx, sy, area,        \
                                       pixelStride, mode, sourceRows);                                                 \
    }
MZ_SUPERSAMPLE_C3_KERNELS(MZ_DEFINE_SUPERSAMPLE_C3_KERNEL)
#undef MZ_DEFINE_SUPERSAMPLE_C3_KERNEL

#define MZ_DEFINE_SUM_ROWS(Tag, T, A)                                                                                  \
    void gSumRows##Tag##C1(const T* src, int srcStep, int width, int rows, A* acc)                                     \
    {                                                                                                                  \
        sumRows<T, A, 1>(src, srcStep, width, rows, acc, 1);                                                           \
    }                                                                                                                  \
    void gSumRows##Tag##C4(const T* src, int srcStep, int width, int rows, A* acc)                                     \
    {                                                                                                                  \
        sumRows<T, A, 4>(src, srcStep, width, rows, acc, 4);                                                           \
    }                                                                                                                  \
    void gSumRows##Tag##C3(const T* src, int srcStep, int width, int rows, A* acc, int pixelStride)                    \
    {                                                                                                                  \
        sumRows<T, A, 3>(src, srcStep, width, rows, acc, pixelStride);                                                 \
    }
MZ_DEFINE_SUM_ROWS(U8, uint8_t, uint32_t)
MZ_DEFINE_SUM_ROWS(U16, uint16_t, uint32_t)
MZ_DEFINE_SUM_ROWS(F32, float, float)
#undef MZ_DEFINE_SUM_ROWS
