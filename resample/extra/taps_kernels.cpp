// Weight-record kernels: separable filters whose tap weights and source
// offsets the caller computed beforehand. The last T horizontally filtered
// source rows stay in a window of T float rows, so a run of destination rows
// filters each source row it needs once; the window moves by exchanging
// pointers. There is no edge handling: every tap must lie inside the source.

#include <cstddef>
#include <cstdint>

#include "resample/extra/extra_kernels.h"
#include "resample/extra/tap_pass_templates.h"
#include "resample/row_window.h"

using namespace resample_extra;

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

template <typename T, int Taps, int Channels, bool Skip4th, bool Reverse>
void tapsRun(const TapsCall<T, Taps>& c, int stride)
{
    if (c.width <= 0 || c.height <= 0)
        return;
    auto filter = [&](int64_t offset, float* out) {
        tapsHorz<T, Taps, Channels, Reverse>(c.src + static_cast<ptrdiff_t>(offset), stride, c.colOffsets, c.colWeights,
                                             out, c.width);
    };

    const int count = Skip4th ? c.width : c.width * Channels;
    auto passes = makeRowPasses(filter, [&](int y, float* const* window) {
        const float* rows[Taps];
        for (int m = 0; m < Taps; ++m)
            rows[m] = window[m];
        tapsVert<T, Taps, Skip4th>(c.dst + static_cast<ptrdiff_t>(y) * c.dstStep, count, c.rowWeights + Taps * y, rows);
    });
    walkRowWindow<Taps>(passes, c.rowOffsets, c.height, c.srcStep, c.rows);
}

template <typename T, int Taps> void tapsMulti(const TapsCall<T, Taps>& call, int samplesPerPixel, int channels)
{
    if (channels == 4 && samplesPerPixel == 4)
        tapsRun<T, Taps, 4, false, false>(call, 4);
    else if (channels == 3 && samplesPerPixel == 3)
        tapsRun<T, Taps, 3, false, false>(call, 3);
    else if (channels == 3 && samplesPerPixel == 4)
        tapsRun<T, Taps, 3, true, false>(call, 4);
    // Any other layout has no kernel and writes nothing.
}

template <typename T, int Taps> void tapsSingle(const TapsCall<T, Taps>& call)
{
    tapsRun<T, Taps, 1, false, true>(call, 1);
}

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
    tapsMulti(TapsCall<T, 4>{MZ_TAPS_ARGS, {r0, r1, r2, r3}}, samplesPerPixel, channels)
#define MZ_TAPS_RUN_gTaps4KernelC1(T) tapsSingle(TapsCall<T, 4>{MZ_TAPS_ARGS, {r0, r1, r2, r3}})
#define MZ_TAPS_RUN_gTaps6KernelCn(T)                                                                                  \
    tapsMulti(TapsCall<T, 6>{MZ_TAPS_ARGS, {r0, r1, r2, r3, r4, r5}}, samplesPerPixel, channels)
#define MZ_TAPS_RUN_gTaps6KernelC1(T) tapsSingle(TapsCall<T, 6>{MZ_TAPS_ARGS, {r0, r1, r2, r3, r4, r5}})
MZ_TAPS4_KERNELS(MZ_TAPS_DEFINITION)
MZ_TAPS6_KERNELS(MZ_TAPS_DEFINITION)
