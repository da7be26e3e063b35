#pragma once
// The walk of the six-tap Lanczos kernels, shared by the baseline and every
// processor class: each source row the destination needs is filtered
// horizontally once into a float row, six such rows (source rows V - 2 ...
// V + 3 around the current destination row's position V, clamped to the
// source) form a window, and each destination row is blended from it. The
// window moves by reordering its six pointers; rows are copied only where the
// source's first or last row is replicated.
//
// A kernel supplies its pass set: the Lanczos horizontal passes horzC4,
// horzC3 and horzC1, the 6-tap vertical passes vert and vertSkip4th under the
// window signature (gTapsVertical in row_passes.h), and copy(from, to, count)
// for float rows. Internal linkage, so that a copy compiled for a newer
// processor never serves the baseline.

#include <cstddef>
#include <cstdint>

#include "resample/extra/taps_run.h"

namespace
{

// The six-tap call with the region's edges, which the Lanczos walk clamps
// rows and folds columns to.
template <typename T> struct LanczosCall : TapsCall<T, 6>
{
    int columnsLeft, rowsAbove, widthFromRegion, heightFromRegion, singleStep;
};

// Channels floats per destination pixel, read `stride` samples apart; with
// Skip4th the destination pixels have a fourth sample that is left alone.
template <typename T, int Channels, bool Skip4th, typename Passes> class LanczosRun
{
public:
    LanczosRun(const LanczosCall<T>& call, int stride) : c_(call), stride_(stride)
    {
    }

    void run()
    {
        const int lastRow = c_.heightFromRegion - 1;
        float* const* b = c_.rows;
        // The window as if the previous destination row had stood at -1: buffer 1
        // is its unneeded oldest row, buffers 2 to 6 hold rows -2 ... 2.
        filter(0, b[3]);
        if (lastRow == 0)
        {
            copy(b[3], b[4]);
            copy(b[3], b[5]);
        }
        else if (lastRow == 1)
        {
            filter(1, b[4]);
            copy(b[4], b[5]);
        }
        else
        {
            filter(1, b[4]);
            filter(2, b[5]);
        }
        if (c_.rowsAbove == 0)
        {
            copy(b[3], b[1]);
            copy(b[3], b[2]);
        }
        else if (c_.rowsAbove == 1)
        {
            filter(-1, b[2]);
            copy(b[2], b[1]);
        }
        else
        {
            filter(-2, b[1]);
            filter(-1, b[2]);
        }
        float* window[6] = {b[0], b[1], b[2], b[3], b[4], b[5]};

        int64_t previous = -1;
        for (int i = 0; i < c_.height; ++i)
        {
            const int64_t position = c_.srcStep != 0 ? static_cast<int64_t>(c_.rowOffsets[i]) / c_.srcStep : 0;
            if (position != previous)
            {
                if (c_.singleStep != 0 && position == previous + 1)
                    stepOne(window, position);
                else
                    move(window, previous, position);
                previous = position;
            }
            T* out = c_.dst + static_cast<ptrdiff_t>(i) * c_.dstStep;
            const int count = Skip4th ? c_.width : c_.width * Channels;
            if (Skip4th)
                Passes::vertSkip4th(out, count, c_.rowWeights + 6 * i, window);
            else
                Passes::vert(out, count, c_.rowWeights + 6 * i, window);
        }
    }

private:
    int64_t clampRow(int64_t row) const
    {
        if (row < -static_cast<int64_t>(c_.rowsAbove))
            return -static_cast<int64_t>(c_.rowsAbove);
        if (row > c_.heightFromRegion - 1)
            return c_.heightFromRegion - 1;
        return row;
    }

    void filter(int64_t row, float* out) const
    {
        const T* source = c_.src + static_cast<ptrdiff_t>(clampRow(row)) * c_.srcStep;
        if (Channels == 1)
            Passes::horzC1(source, c_.colOffsets, c_.colWeights, out, c_.width, c_.columnsLeft, c_.widthFromRegion);
        else if (Channels == 3)
            Passes::horzC3(source, stride_, c_.colOffsets, c_.colWeights, out, c_.width, c_.columnsLeft,
                           c_.widthFromRegion);
        else
            Passes::horzC4(source, c_.colOffsets, c_.colWeights, out, c_.width, c_.columnsLeft, c_.widthFromRegion);
    }

    void copy(const float* from, float* to) const
    {
        Passes::copy(from, to, c_.width * Channels);
    }

    // Enlargement: the oldest row leaves and takes the new row V + 3; past the
    // source's last row that is a copy of the newest row, which already holds it.
    void stepOne(float** window, int64_t position) const
    {
        float* freed = window[0];
        if (position + 3 <= c_.heightFromRegion - 1)
            filter(position + 3, freed);
        else
            copy(window[5], freed);
        for (int m = 0; m < 5; ++m)
            window[m] = window[m + 1];
        window[5] = freed;
    }

    // Any other move: rows shared by the old and the new window keep their
    // buffers, the others are filtered (newest first) into the buffers that
    // leave. A move backwards shares nothing.
    void move(float** window, int64_t previous, int64_t position) const
    {
        const int64_t distance = position - previous;
        const int shift = distance > 0 && distance < 6 ? static_cast<int>(distance) : 6;
        float* next[6];
        for (int m = 0; m + shift < 6; ++m)
            next[m] = window[m + shift];
        for (int m = 0; m < shift; ++m)
            next[6 - shift + m] = window[m];
        for (int m = 5; m >= 6 - shift; --m)
            filter(position - 2 + m, next[m]);
        for (int m = 0; m < 6; ++m)
            window[m] = next[m];
    }

    const LanczosCall<T> c_;
    const int stride_;
};

template <template <typename> class Passes, typename T>
void lanczosMulti(const LanczosCall<T>& call, int samplesPerPixel, int channels)
{
    if (call.width <= 0 || call.height <= 0)
        return;
    if (channels == 4 && samplesPerPixel == 4)
        LanczosRun<T, 4, false, Passes<T>>(call, 4).run();
    else if (channels == 3 && samplesPerPixel == 3)
        LanczosRun<T, 3, false, Passes<T>>(call, 3).run();
    else if (channels == 3 && samplesPerPixel == 4)
        LanczosRun<T, 3, true, Passes<T>>(call, 4).run();
    // Any other layout has no kernel and writes nothing.
}

template <template <typename> class Passes, typename T> void lanczosSingle(const LanczosCall<T>& call)
{
    if (call.width <= 0 || call.height <= 0)
        return;
    LanczosRun<T, 1, false, Passes<T>>(call, 1).run();
}

} // namespace

// A named kernel over the pass set MZ_LANCZOS_PASSES<T> (a template over
// the sample type); the one-channel
// kernels take the full argument list and ignore the layout arguments.
// Used with a kernel list: MZ_LANCZOS_KERNELS(MZ_LANCZOS_DEFINITION).
#define MZ_LANCZOS_DEFINITION(name, T, Kernel)                                                                         \
    void name(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets,        \
              const int32_t* colOffsets, const float* rowWeights, const float* colWeights, float* b1, float* b2,       \
              float* b3, float* b4, float* b5, float* b6, int columnsLeft, int rowsAbove, int widthFromRegion,         \
              int heightFromRegion, int singleStep, int samplesPerPixel, int channels)                                 \
    {                                                                                                                  \
        const LanczosCall<T> call{{MZ_TAPS_ARGS, {b1, b2, b3, b4, b5, b6}},                                            \
                                  columnsLeft,                                                                         \
                                  rowsAbove,                                                                           \
                                  widthFromRegion,                                                                     \
                                  heightFromRegion,                                                                    \
                                  singleStep};                                                                         \
        (void)samplesPerPixel; /* unused by the one-channel kernels */                                                 \
        (void)channels;                                                                                                \
        MZ_LANCZOS_RUN_##Kernel;                                                                                       \
    }
#define MZ_LANCZOS_RUN_gLanczosKernelCn lanczosMulti<MZ_LANCZOS_PASSES>(call, samplesPerPixel, channels)
#define MZ_LANCZOS_RUN_gLanczosKernelC1 lanczosSingle<MZ_LANCZOS_PASSES>(call)
