// Weight-record kernels: separable filters whose tap weights and source
// offsets the caller computed beforehand. The last T horizontally filtered
// source rows stay in a window of T float rows, so a run of destination rows
// filters each source row it needs once; the window moves by exchanging
// pointers. There is no edge handling: every tap must lie inside the source.

#include <cstddef>
#include <cstdint>

#include "resample/extra/extra_kernels.h"
#include "resample/extra/row_passes.h"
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
            Passes::vertSkip4th(row, count, c.rowWeights + Taps * y, window);
        else
            Passes::vert(row, count, c.rowWeights + Taps * y, window);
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

// The baseline kernels reach their row passes by name, under one signature
// per kind of pass.
template <typename T, int Taps> struct TapsPasses;
#define MZ_TAPS_PASS_SET(T, Tag)                                                                                       \
    template <> struct TapsPasses<T, 4> : gTapsVertical<T, 4>                                                          \
    {                                                                                                                  \
        static void horzC4(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            gTaps4Horz##Tag##C4(row, width, o, w, out);                                                                \
        }                                                                                                              \
        static void horzC3(const T* row, int stride, const int32_t* o, const float* w, float* out, int width)          \
        {                                                                                                              \
            gTaps4Horz##Tag##C3(row, width, stride, o, w, out);                                                        \
        }                                                                                                              \
        static void horzC1(const T* row, const int32_t* o, const float* w, float* out, int width)                      \
        {                                                                                                              \
            gTaps4Horz##Tag##C1(row, width, o, w, out);                                                                \
        }                                                                                                              \
    };                                                                                                                 \
    template <> struct TapsPasses<T, 6> : gTapsVertical<T, 6>                                                          \
    {                                                                                                                  \
        static constexpr auto horzC4 = gTaps6Horz##Tag##C4;                                                            \
        static constexpr auto horzC3 = gTaps6Horz##Tag##C3;                                                            \
        static constexpr auto horzC1 = gTaps6Horz##Tag##C1;                                                            \
    };
MZ_TAPS_PASS_SET(uint8_t, U8)
MZ_TAPS_PASS_SET(uint16_t, U16)
MZ_TAPS_PASS_SET(float, F32)
MZ_TAPS_PASS_SET(int16_t, S16)
#undef MZ_TAPS_PASS_SET

} // namespace

// The named kernels, generated from the kernel lists: the kernel type names
// the window rows and whether the layout arguments follow.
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
    tapsMulti<TapsPasses<T, 4>>(TapsCall<T, 4>{MZ_TAPS_ARGS, {r0, r1, r2, r3}}, samplesPerPixel, channels)
#define MZ_TAPS_RUN_gTaps4KernelC1(T) tapsSingle<TapsPasses<T, 4>>(TapsCall<T, 4>{MZ_TAPS_ARGS, {r0, r1, r2, r3}})
#define MZ_TAPS_RUN_gTaps6KernelCn(T)                                                                                  \
    tapsMulti<TapsPasses<T, 6>>(TapsCall<T, 6>{MZ_TAPS_ARGS, {r0, r1, r2, r3, r4, r5}}, samplesPerPixel, channels)
#define MZ_TAPS_RUN_gTaps6KernelC1(T)                                                                                  \
    tapsSingle<TapsPasses<T, 6>>(TapsCall<T, 6>{MZ_TAPS_ARGS, {r0, r1, r2, r3, r4, r5}})
MZ_TAPS4_KERNELS(MZ_TAPS_DEFINITION)
MZ_TAPS6_KERNELS(MZ_TAPS_DEFINITION)
