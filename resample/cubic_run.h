#pragma once
// The scalar cubic and the walk of the cubic kernels, shared by the baseline
// and every processor class. The scalar cubic is the Newton form through
// taps -1 .. +2 in the baseline's operation orders. The walk: each source row
// the destination needs is interpolated horizontally once into a float row,
// four such rows (base - 1 .. base + 2) form the window of
// resample/row_window.h, and each destination row is blended from
// it. A kernel supplies its pass set: horzC1, horzC3 and horzC4 with the
// named passes' arguments, and vert and vertSkip4th taking the row's
// fraction by pointer (rowFractions + y). Internal linkage, so that a copy
// compiled for a newer processor never serves the baseline.

#include <cstddef>
#include <cstdint>

#include "resample/row_window.h"

namespace
{

// Newton-form coefficients of one fraction, formed once per row or column.
struct CubicCoefficients
{
    float s, a, b;
    explicit CubicCoefficients(float t) : s(1.0f + t), a((s * t) * 0.5f), b(((t - 1.0f) * a) / 3.0f)
    {
    }
};

// The order of operations fixes the last bits of the float results.
inline float cubicHorzValue(const CubicCoefficients& k, float A, float B, float C, float D)
{
    const float d1 = B - A;
    const float d2 = (C - B) - d1;
    const float d3 = ((B - C) - C + D) - d2;
    return ((A + k.b * d3) + k.a * d2) + k.s * d1;
}

inline float cubicVertValue(const CubicCoefficients& k, float A, float B, float C, float D)
{
    const float d1 = B - A;
    const float d2 = (C - d1) - B;
    const float d3 = ((D - d2) - C - C) + B;
    return ((k.b * d3 + k.a * d2) + k.s * d1) + A;
}

template <typename T, bool kOneChannel, typename Passes>
void cubicKernel(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets,
                 const int32_t* colOffsets, const float* rowFractions, const float* colFractions, float* buffer1,
                 float* buffer2, float* buffer3, float* buffer4, int samplesPerPixel, int channels)
{
    const auto horizontal = [&](int64_t offset, float* out) {
        const T* row = src + static_cast<ptrdiff_t>(offset);
        if (kOneChannel)
            Passes::horzC1(row, width, colOffsets, colFractions, out);
        else if (channels == 3)
            Passes::horzC3(row, width, samplesPerPixel, colOffsets, colFractions, out);
        else
            Passes::horzC4(row, width, colOffsets, colFractions, out);
    };
    const bool skip4th = !kOneChannel && samplesPerPixel != channels;
    const int count = kOneChannel || skip4th ? width : width * channels;

    float* const buffers[4] = {buffer1, buffer2, buffer3, buffer4};
    auto passes = makeRowPasses(horizontal, [&](int y, float* const* window) {
        T* row = dst + static_cast<ptrdiff_t>(y) * dstStep;
        if (skip4th)
            Passes::vertSkip4th(row, count, rowFractions + y, window[0], window[1], window[2], window[3]);
        else
            Passes::vert(row, count, rowFractions + y, window[0], window[1], window[2], window[3]);
    });
    walkRowWindow<4>(passes, rowOffsets, height, srcStep, buffers);
}

} // namespace

// One named kernel from a kernel list (resample/cubic_kernels.h), over the
// pass set template that MZ_CUBIC_PASS_SET names:
// MZ_CUBIC_KERNELS(MZ_CUBIC_DEFINITION).
#define MZ_CUBIC_DEFINITION(name, T, oneChannel)                                                                       \
    void name(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets,        \
              const int32_t* colOffsets, const float* rowFractions, const float* colFractions, float* buffer1,         \
              float* buffer2, float* buffer3, float* buffer4, int samplesPerPixel, int channels)                       \
    {                                                                                                                  \
        cubicKernel<T, oneChannel, MZ_CUBIC_PASS_SET<T>>(src, dst, srcStep, dstStep, width, height, rowOffsets,        \
                                                         colOffsets, rowFractions, colFractions, buffer1, buffer2,     \
                                                         buffer3, buffer4, samplesPerPixel, channels);                 \
    }
