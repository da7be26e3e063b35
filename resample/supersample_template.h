#pragma once
// The supersampling kernel, written once for every processor class. A class
// hands it a pass set, a type with these static members:
//
//   zeroFill(void* block, int bytes)         clears the accumulator row;
//   floorOf(double v)                        the floor of a share count;
//   blockSum(const float* p, int blocks, float v)
//       the eight-wide middle of a long one-channel run: two four-wide
//       partial sums over `blocks` blocks of eight values (the first starting
//       from v, p on a 16-byte boundary), then their four elements combined;
//   sumRows(src, srcStep, width, rows, acc, pixelStride, gSumRowsLayout<k>)
//       the row accumulator of mode 0 for 8-, 16-bit (32-bit integer sums)
//       and float samples, one, four or three samples of pixelStride: it
//       leaves every written entry holding the sum of its `rows` samples.
//
// Only blockSum's final combination can change a value: everything else is
// the same operations in the same order in every class. Internal linkage, so
// a copy compiled for a newer processor never serves the baseline.

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "resample/clamped_conversions.h"
#include "resample/supersample.h"
#include "resample/work_buffers.h"

// Selects a pass set's row accumulator by the samples it sums per pixel.
template <int kUsed> using gSumRowsLayout = std::integral_constant<int, kUsed>;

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
// and accumulator alike, added row by row.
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
// the next 16-byte boundary, then the pass set's eight-wide block sum, then
// the rest one by one. Short runs go one by one.
template <typename Passes> float runSumC1(const float* acc, int start, int n, float v)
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
    const int blocks = n / 8;
    v = Passes::blockSum(p, blocks, v);
    p += 8 * blocks;
    for (int i = 0; i < n - 8 * blocks; ++i)
        v += p[i];
    return v;
}

// Adds accumulator pixels [start, start + n) to the running values, each
// channel on its own: one-channel runs in the split order above when asked
// for, everything else left to right.
template <typename Passes, int kUsed>
inline void addRun(const float* acc, int stride, int start, int n, bool splitOrder, float* values)
{
    if (n <= 0)
        return;
    if (kUsed == 1 && splitOrder)
    {
        values[0] = runSumC1<Passes>(acc, start, n, values[0]);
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

template <typename Passes> void planColumns(const Footprint& f, int width, int dstWidth, ColumnSpan* columns)
{
    int64_t p = f.kx;
    double colRest = f.fx;
    for (int x = 1; x < dstWidth; ++x)
    {
        const double w = 1.0 - colRest;
        const double v = f.sx - w;
        const int64_t n = gClampToInt(Passes::floorOf(v + kResizeEpsilon));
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
template <typename Passes, typename T, int kUsed>
gResizeStatus superSampleWhole(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth, int firstRow,
                               int endRow, const Footprint& f, int stride, int sourceRows, int entries)
{
    uint32_t* acc = static_cast<uint32_t*>(gAlignedAlloc8(entries * 4));
    if (!acc)
        return ResizeErrMemory;
    int64_t row = static_cast<int64_t>(firstRow) * f.ky;
    for (int y = firstRow; y < endRow; ++y, row += f.ky)
    {
        Passes::zeroFill(acc, entries * 4);
        const int64_t available = sourceRows - row;
        const int rows = available <= 0 ? 0 : available < f.ky ? static_cast<int>(available) : f.ky;
        if (rows > 0)
            Passes::sumRows(rowAt(src, srcStep, row), srcStep, width, rows, acc, stride, gSumRowsLayout<kUsed>());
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
template <typename Passes, typename T, int kUsed>
gResizeStatus superSampleWeighted(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth, int firstRow,
                                  int endRow, const Footprint& f, int stride, int mode, int sourceRows, int entries)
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
        // accumulators.
        if constexpr (std::is_same<T, float>::value)
        {
            if (mode == 0)
            {
                Passes::sumRows(rowAt(src, srcStep, first), srcStep, width, static_cast<int>(count), acc, stride,
                                gSumRowsLayout<kUsed>());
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
        planColumns<Passes>(f, width, dstWidth, columns);
    }

    const bool splitOrder = mode != 1;
    int64_t row = 0;
    double rowRest = f.fy;
    if (firstRow > 0)
    {
        // Where the rows before firstRow leave the walk down the source,
        // replayed with the very operations the row loop below performs, so a
        // range starts exactly where a whole-image call passes through.
        if (!(mode & 1))
        {
            row = static_cast<int64_t>(firstRow) * f.ky;
        }
        else
        {
            row = f.ky;
            for (int y = 1; y < firstRow; ++y)
            {
                const double w = 1.0 - rowRest;
                const double v = f.sy - w;
                const int64_t n = gClampToInt(Passes::floorOf(v + kResizeEpsilon));
                row += 1 + n;
                rowRest = v - static_cast<double>(n);
            }
        }
    }
    for (int y = firstRow; y < endRow; ++y)
    {
        Passes::zeroFill(acc, entries * 4);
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
            const int64_t n = gClampToInt(Passes::floorOf(v + kResizeEpsilon));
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
                addRun<Passes, kUsed>(acc, stride, static_cast<int>(first < width ? first : 0), n, splitOrder, values);
                storePixel<T, kUsed>(out, values, f.area);
            }
            continue;
        }
        if (dstWidth <= 0)
            continue;
        // Fractional columns: value 0 takes kx whole columns and a share fx of
        // the next; each later value the spans its column plan holds.
        float values[kUsed] = {};
        addRun<Passes, kUsed>(acc, stride, 0, f.kx < width ? f.kx : width, splitOrder, values);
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
                addRun<Passes, kUsed>(acc, stride, span.first + 1, span.count, splitOrder, m);
            if (span.next)
                addWeighted<kUsed>(acc, stride, span.first + 1 + span.count, span.nextWeight, m);
            storePixel<T, kUsed>(out, m, f.area);
        }
    }
    gAlignedFree(acc);
    return ResizeOk;
}

// The kernel behind every supersampling name: arguments as the kernels of
// resample/supersample.h take them, the C3 stride (or the layout itself) as
// `stride`.
//
// superSampleKernelRows writes only the destination rows [firstRow, endRow)
// (dst still at row 0), each byte for byte what the whole call writes there,
// so that disjoint ranges can run on different threads.
template <typename Passes, typename T, int kUsed>
gResizeStatus superSampleKernelRows(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth,
                                    int firstRow, int endRow, double sx, double sy, double area, int stride,
                                    gSuperSampleMode mode, int sourceRows)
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
    f.kx = gClampToInt(Passes::floorOf(sx));
    f.ky = gClampToInt(Passes::floorOf(sy));
    f.fx = sx - f.kx;
    f.fy = sy - f.ky;
    if constexpr (!std::is_floating_point<T>::value)
    {
        // Exact integer sums while a whole footprint of full-scale samples fits
        // in 32 bits; beyond that the sums are formed in single precision.
        const double largestSum = sampleMax<T>() * f.kx * static_cast<double>(f.ky);
        if (mode == 0 && largestSum <= 4294967295.0)
            return superSampleWhole<Passes, T, kUsed>(src, dst, srcStep, dstStep, width, dstWidth, firstRow, endRow, f,
                                                      stride, sourceRows, static_cast<int>(entries));
    }
    return superSampleWeighted<Passes, T, kUsed>(src, dst, srcStep, dstStep, width, dstWidth, firstRow, endRow, f,
                                                 stride, mode, sourceRows, static_cast<int>(entries));
}

template <typename Passes, typename T, int kUsed>
gResizeStatus superSampleKernel(const T* src, T* dst, int srcStep, int dstStep, int width, int dstWidth, int dstHeight,
                                double sx, double sy, double area, int stride, gSuperSampleMode mode, int sourceRows)
{
    return superSampleKernelRows<Passes, T, kUsed>(src, dst, srcStep, dstStep, width, dstWidth, 0, dstHeight, sx, sy,
                                                   area, stride, mode, sourceRows);
}

} // namespace

// A pass set's three sumRows members for one sample type T with sums of type
// A, calling the row accumulators c1, c4 and c3 with the accumulator passed
// through `convert` (which may be empty).
#define MZ_SUPERSAMPLE_PASS_SUM_ROWS(T, A, c1, c4, c3, convert)                                                        \
    static void sumRows(const T* src, int srcStep, int width, int rows, A* acc, int, gSumRowsLayout<1>)                \
    {                                                                                                                  \
        c1(src, srcStep, width, rows, convert(acc));                                                                   \
    }                                                                                                                  \
    static void sumRows(const T* src, int srcStep, int width, int rows, A* acc, int, gSumRowsLayout<4>)                \
    {                                                                                                                  \
        c4(src, srcStep, width, rows, convert(acc));                                                                   \
    }                                                                                                                  \
    static void sumRows(const T* src, int srcStep, int width, int rows, A* acc, int stride, gSumRowsLayout<3>)         \
    {                                                                                                                  \
        c3(src, srcStep, width, rows, convert(acc), stride);                                                           \
    }

// The supersampling names of the lists in resample/supersample.h, each the
// list's name followed by MZ_SUPERSAMPLE_SUFFIX (empty for the baseline) and
// running the kernel with the pass set MZ_SUPERSAMPLE_PASSES:
//   MZ_SUPERSAMPLE_KERNELS(MZ_DEFINE_SUPERSAMPLE_KERNEL)
//   MZ_SUPERSAMPLE_C3_KERNELS(MZ_DEFINE_SUPERSAMPLE_C3_KERNEL)
#define MZ_SUPERSAMPLE_CAT_(a, b) a##b
#define MZ_SUPERSAMPLE_CAT(a, b) MZ_SUPERSAMPLE_CAT_(a, b)
#define MZ_DEFINE_SUPERSAMPLE_KERNEL(name, T, layout)                                                                  \
    gResizeStatus MZ_SUPERSAMPLE_CAT(name, MZ_SUPERSAMPLE_SUFFIX)(                                                     \
        const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth, int dstHeight, double sx,          \
        double sy, double area, gSuperSampleMode mode, int sourceRows)                                                 \
    {                                                                                                                  \
        return superSampleKernel<MZ_SUPERSAMPLE_PASSES, T, layout>(src, dst, srcStep, dstStep, srcWidth, dstWidth,     \
                                                                   dstHeight, sx, sy, area, layout, mode, sourceRows); \
    }
#define MZ_DEFINE_SUPERSAMPLE_C3_KERNEL(name, T)                                                                       \
    gResizeStatus MZ_SUPERSAMPLE_CAT(name, MZ_SUPERSAMPLE_SUFFIX)(                                                     \
        const T* src, T* dst, int srcStep, int dstStep, int srcWidth, int dstWidth, int dstHeight, double sx,          \
        double sy, double area, int pixelStride, gSuperSampleMode mode, int sourceRows)                                \
    {                                                                                                                  \
        return superSampleKernel<MZ_SUPERSAMPLE_PASSES, T, 3>(src, dst, srcStep, dstStep, srcWidth, dstWidth,          \
                                                              dstHeight, sx, sy, area, pixelStride, mode, sourceRows); \
    }
