#pragma once
// The row passes shared by the Lanczos and weight-record kernels, written once
// over sample type, tap count and layout. The named passes (row_passes.h) and
// the kernels are instances of these templates.
//
// Every sum is formed in single precision in a fixed order, because that order
// is part of the result: multi-channel horizontal passes add their taps first
// to last, the one-channel weight-record passes last to first, and the
// vertical passes first row to last.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace resample_extra
{

// A vertical sum stored as a sample: floats as computed; integers rounded by
// adding 0.5000001 in double precision, truncated toward zero and clamped to
// the type's range. The clamp happens in double precision, so a sum beyond the
// 32-bit range still saturates (never wraps to black) and NaN gives the
// type's minimum.
template <typename T> inline T storeSample(float sum)
{
    constexpr double lo = std::numeric_limits<T>::min();
    constexpr double hi = std::numeric_limits<T>::max();
    const double v = static_cast<double>(sum) + 0.5000001;
    if (!(v > lo))
        return std::numeric_limits<T>::min();
    if (v >= hi)
        return std::numeric_limits<T>::max();
    return static_cast<T>(static_cast<int32_t>(v));
}
template <> inline float storeSample<float>(float sum)
{
    return sum;
}

// First tap's position relative to a pixel or row position.
template <int Taps> constexpr int firstTap()
{
    return Taps == 4 ? -1 : -2;
}

// One destination value of a horizontal pass: the Taps samples at
// p[stride * (first .. last tap)], weighted and summed in tap order (or in
// reverse tap order).
template <int Taps, bool Reverse, typename T> inline float weightedTaps(const T* p, int stride, const float* w)
{
    constexpr int first = firstTap<Taps>();
    if (Reverse)
    {
        float sum = w[Taps - 1] * static_cast<float>(p[stride * (first + Taps - 1)]);
        for (int i = Taps - 2; i >= 0; --i)
            sum = sum + w[i] * static_cast<float>(p[stride * (first + i)]);
        return sum;
    }
    float sum = w[0] * static_cast<float>(p[stride * first]);
    for (int i = 1; i < Taps; ++i)
        sum = sum + w[i] * static_cast<float>(p[stride * (first + i)]);
    return sum;
}

// Horizontal pass of the weight-record kernels: for destination column j,
// Channels floats out[Channels * j + k] from the source pixel at
// row[offsets[j] + k] and its neighbours `stride` samples apart. No edge
// handling: every tap must lie inside the row.
template <typename T, int Taps, int Channels, bool Reverse>
void tapsHorz(const T* row, int stride, const int32_t* offsets, const float* weights, float* out, int width)
{
    for (int j = 0; j < width; ++j)
    {
        const T* p = row + offsets[j];
        const float* w = weights + Taps * j;
        for (int k = 0; k < Channels; ++k)
            out[Channels * j + k] = weightedTaps<Taps, Reverse>(p + k, stride, w);
    }
}

// Vertical pass: dst[i] = store(sum over m of w[m] * rows[m][i]). With
// Skip4th, count is in pixels: three floats per pixel become samples 0 to 2 of
// a four-sample destination pixel, whose sample 3 is left alone.
template <typename T, int Taps, bool Skip4th> void tapsVert(T* dst, int count, const float* w, const float* const* rows)
{
    const auto blend = [&](int i) {
        float sum = w[0] * rows[0][i];
        for (int m = 1; m < Taps; ++m)
            sum = sum + w[m] * rows[m][i];
        return storeSample<T>(sum);
    };
    if constexpr (Skip4th)
    {
        for (int p = 0; p < count; ++p)
            for (int k = 0; k < 3; ++k)
                dst[4 * p + k] = blend(3 * p + k);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            dst[i] = blend(i);
    }
}

// Horizontal Lanczos pass over one source row. Positions are offsets / stride,
// counted from the region's first column; the source has `columnsLeft`
// columns left of it and `widthFromRegion` from it on. Taps beyond either edge
// fall on the edge column: their weights (with the weight of the tap on the
// edge column itself) are added in tap order and multiplied once by the edge
// sample, and the other taps' products, summed in tap order, are added to that.
template <typename T, int Channels>
void lanczosHorz(const T* row, int stride, const int32_t* offsets, const float* weights, float* out, int width,
                 int columnsLeft, int widthFromRegion)
{
    const int64_t lowEdge = -static_cast<int64_t>(columnsLeft);
    const int64_t highEdge = static_cast<int64_t>(widthFromRegion) - 1;
    // Offsets whose six taps all lie inside the source.
    const int64_t interiorFirst = (lowEdge + 2) * stride;
    const int64_t interiorLast = (highEdge - 3) * stride;
    for (int j = 0; j < width; ++j)
    {
        const int32_t offset = offsets[j];
        const float* w = weights + 6 * j;
        float* o = out + Channels * j;
        if (offset >= interiorFirst && offset <= interiorLast)
        {
            for (int k = 0; k < Channels; ++k)
                o[k] = weightedTaps<6, false>(row + offset + k, stride, w);
            continue;
        }
        const int64_t first = offset / stride - 2; // column of tap 0
        const bool foldLow = first < lowEdge;
        const bool foldHigh = first + 5 > highEdge;
        float lowWeight = 0.0f, highWeight = 0.0f;
        int inner = 0, innerEnd = 6; // taps [inner, innerEnd) are read where they are
        if (foldLow)
        {
            inner = static_cast<int>(lowEdge - first + 1 < 6 ? lowEdge - first + 1 : 6);
            lowWeight = w[0];
            for (int i = 1; i < inner; ++i)
                lowWeight = lowWeight + w[i];
        }
        if (foldHigh)
        {
            const int64_t firstFolded = highEdge - first;
            innerEnd = static_cast<int>(firstFolded > inner ? firstFolded : inner);
            if (innerEnd < 6)
            {
                highWeight = w[innerEnd];
                for (int i = innerEnd + 1; i < 6; ++i)
                    highWeight = highWeight + w[i];
            }
        }
        for (int k = 0; k < Channels; ++k)
        {
            const T* p = row + k;
            float sum = 0.0f;
            bool any = false;
            if (foldLow)
            {
                sum = lowWeight * static_cast<float>(p[lowEdge * stride]);
                any = true;
            }
            if (inner < innerEnd)
            {
                float rest = w[inner] * static_cast<float>(p[(first + inner) * stride]);
                for (int i = inner + 1; i < innerEnd; ++i)
                    rest = rest + w[i] * static_cast<float>(p[(first + i) * stride]);
                sum = any ? sum + rest : rest;
                any = true;
            }
            if (foldHigh && innerEnd < 6)
            {
                const float high = highWeight * static_cast<float>(p[highEdge * stride]);
                sum = any ? high + sum : high;
            }
            o[k] = sum;
        }
    }
}

} // namespace resample_extra
