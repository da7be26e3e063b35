#pragma once
// The walk of the weight-record kernels, shared by the baseline and every
// processor class: the window of resample/row_window.h over 4 or 6 float
// rows, the pass choice by layout, and nothing at all for a width or height
// of 0 or less (the passes then have nothing to do, and the processor
// classes' six-tap passes need a count of at least 1). A kernel supplies its
// pass set: horzC4(row, offsets, weights, out, width), horzC3(row, stride,
// offsets, weights, out, width), horzC1 like horzC4, and vert and
// vertSkip4th under the window signature (gTapsVertical in row_passes.h).
// Internal linkage, so that a copy compiled for a newer processor never
// serves the baseline.

#include <cstddef>
#include <cstdint>

#include "resample/row_window.h"

namespace
{

template <typename T, int Taps> struct TapsCall
{
    const T* src;
    T* dst;
    int srcStep, dstStep, width, height;
    const int32_t* rowOffsets;
    const int32_t* colOffsets;
    const float* rowWeights;
    const float* colWeights;
    float* rows[Taps];
};

template <typename Passes, typename T, int Taps, int Channels, bool Skip4th>
void tapsRun(const TapsCall<T, Taps>& c, int stride)
{
    if (c.width <= 0 || c.height <= 0)
        return;
    auto filter = [&](int64_t offset, float* out) {
        const T* row = c.src + static_cast<ptrdiff_t>(offset);
        if (Channels == 1)
            Passes::horzC1(row, c.colOffsets, c.colWeights, out, c.width);
        else if (Channels == 3)
            Passes::horzC3(row, stride, c.colOffsets, c.colWeights, out, c.width);
        else
            Passes::horzC4(row, c.colOffsets, c.colWeights, out, c.width);
    };
    const int count = Skip4th ? c.width : c.width * Channels;
    auto passes = makeRowPasses(filter, [&](int y, float* const* window) {
        T* row = c.dst + static_cast<ptrdiff_t>(y) * c.dstStep;
        if (Skip4th)
            Passes::vertSkip4th(row, count, c.rowWeights + static_cast<ptrdiff_t>(Taps) * y, window);
        else
            Passes::vert(row, count, c.rowWeights + static_cast<ptrdiff_t>(Taps) * y, window);
    });
    walkRowWindow<Taps>(passes, c.rowOffsets, c.height, c.srcStep, c.rows);
}

template <typename Passes, typename T, int Taps>
void tapsMulti(const TapsCall<T, Taps>& call, int samplesPerPixel, int channels)
{
    if (channels == 4 && samplesPerPixel == 4)
        tapsRun<Passes, T, Taps, 4, false>(call, 4);
    else if (channels == 3 && samplesPerPixel == 3)
        tapsRun<Passes, T, Taps, 3, false>(call, 3);
    else if (channels == 3 && samplesPerPixel == 4)
        tapsRun<Passes, T, Taps, 3, true>(call, 4);
    // Any other layout has no kernel and writes nothing.
}

template <typename Passes, typename T, int Taps> void tapsSingle(const TapsCall<T, Taps>& call)
{
    tapsRun<Passes, T, Taps, 1, false>(call, 1);
}

} // namespace

// One named kernel from a kernel list (resample/extra/extra_kernels.h), over
// the pass set template <T, Taps> that MZ_TAPS_PASS_SET names: the kernel
// type names the window rows and whether the layout arguments follow.
#define MZ_TAPS_DEFINITION(name, T, Kernel)                                                                            \
    void name(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets,        \
              const int32_t* colOffsets, const float* rowWeights, const float* colWeights, MZ_TAPS_ROWS_##Kernel)      \
    {                                                                                                                  \
        MZ_TAPS_RUN_##Kernel(T);                                                                                       \
    }
#define MZ_TAPS_ROWS_gTaps4KernelCn float *r0, float *r1, float *r2, float *r3, int samplesPerPixel, int channels
#define MZ_TAPS_ROWS_gTaps4KernelC1 float *r0, float *r1, float *r2, float *r3
#define MZ_TAPS_ROWS_gTaps6KernelCn                                                                                    \
    float *r0, float *r1, float *r2, float *r3, float *r4, float *r5, int samplesPerPixel, int channels
#define MZ_TAPS_ROWS_gTaps6KernelC1 float *r0, float *r1, float *r2, float *r3, float *r4, float *r5
#define MZ_TAPS_ARGS src, dst, srcStep, dstStep, width, height, rowOffsets, colOffsets, rowWeights, colWeights
#define MZ_TAPS_RUN_gTaps4KernelCn(T)                                                                                  \
    tapsMulti<MZ_TAPS_PASS_SET<T, 4>>(TapsCall<T, 4>{MZ_TAPS_ARGS, {r0, r1, r2, r3}}, samplesPerPixel, channels)
#define MZ_TAPS_RUN_gTaps4KernelC1(T) tapsSingle<MZ_TAPS_PASS_SET<T, 4>>(TapsCall<T, 4>{MZ_TAPS_ARGS, {r0, r1, r2, r3}})
#define MZ_TAPS_RUN_gTaps6KernelCn(T)                                                                                  \
    tapsMulti<MZ_TAPS_PASS_SET<T, 6>>(TapsCall<T, 6>{MZ_TAPS_ARGS, {r0, r1, r2, r3, r4, r5}}, samplesPerPixel, channels)
#define MZ_TAPS_RUN_gTaps6KernelC1(T)                                                                                  \
    tapsSingle<MZ_TAPS_PASS_SET<T, 6>>(TapsCall<T, 6>{MZ_TAPS_ARGS, {r0, r1, r2, r3, r4, r5}})
