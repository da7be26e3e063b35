#pragma once
// The shared source of the processor classes' Lanczos kernels and Lanczos
// horizontal passes: included once by each class's file after
// MZ_CLASS_SUFFIX names the class. The kernels are the baseline's walk
// (resample/extra/lanczos_run.h) over the class's passes: its Lanczos
// horizontal passes, its 6-tap vertical passes and the float-row copy.
//
// A horizontal pass takes the positions in three phases: the left edge
// (margin 0: the positions on pixels 0, then 1; margin 1: those on pixel 0;
// any other margin: none), the inner run of positions below pixel L - 3,
// handed to the class's 6-tap inner pass in one call, and the right edge
// (pixels L - 3, L - 2, L - 1, with L the right extent). A position fitting
// no remaining phase ends the pass. The edge positions fold the taps beyond
// the image onto its edge pixel; every sum runs in tap order, except that
// the term of w5 comes before that of w4 where both occur in one sum (the
// baseline adds w4's first), and the folded term and the other products are
// summed apart and then added.

#include <cstddef>
#include <cstdint>

#include "resample/cpu/fill_copy.h"
#include "resample/cpu/lanczos_names.h"
#include "resample/cpu/taps6_pass_set_class.h"
#include "resample/extra/lanczos_run.h"

#define MZ_LANCZOS_CLASS_NAME(name) MZ_CLASS_CAT(name, MZ_CLASS_SUFFIX)
// The float-row copy the kernels replicate edge rows with: the class's own.
#define MZ_LANCZOS_CLASS_COPY32 MZ_LANCZOS_CLASS_NAME(gCopy32)

namespace
{

// One source row: Channels floats per position from pixels `stride` samples
// apart; the class's 6-tap inner pass computes the inner run.
template <typename T, int Channels>
void lanczosHorzClass(const T* row, int stride, const int32_t* offsets, const float* weights, float* out, int count,
                      int columnsLeft, int widthFromRegion)
{
    if (count <= 0)
        return;
    const int64_t s = stride;
    const int64_t last = widthFromRegion - 1;
    const auto pixel = [&](int64_t x, int c) { return static_cast<float>(row[x * s + c]); };
    int j = 0;
    // The positions on the pixel at entry `entry`, each by `formula`.
    const auto edge = [&](int64_t entry, auto formula) {
        for (; j < count && offsets[j] == entry; ++j)
        {
            const float* w = weights + 6 * static_cast<size_t>(j);
            float* o = out + Channels * static_cast<size_t>(j);
            for (int c = 0; c < Channels; ++c)
                o[c] = formula(w, [&](int64_t x) { return pixel(x, c); });
        }
    };
    if (columnsLeft == 0)
    {
        edge(0, [](const float* w, auto P) {
            return ((w[0] + w[1]) + w[2]) * P(0) + ((w[3] * P(1) + w[5] * P(3)) + w[4] * P(2));
        });
        edge(s, [](const float* w, auto P) {
            return (w[0] + w[1]) * P(0) + (((w[2] * P(1) + w[3] * P(2)) + w[5] * P(4)) + w[4] * P(3));
        });
    }
    else if (columnsLeft == 1)
    {
        edge(0, [](const float* w, auto P) {
            return (w[0] + w[1]) * P(-1) + (((w[2] * P(0) + w[3] * P(1)) + w[5] * P(3)) + w[4] * P(2));
        });
    }
    const int start = j;
    while (j < count && offsets[j] < s * (last - 2))
        ++j;
    if (j > start)
    {
        const int32_t* o = offsets + start;
        const float* w = weights + 6 * static_cast<size_t>(start);
        float* inner = out + Channels * static_cast<size_t>(start);
        if (Channels == 1)
            ClassTaps6Horizontal<T>::horzC1(row, o, w, inner, j - start);
        else if (Channels == 3)
            ClassTaps6Horizontal<T>::horzC3(row, stride, o, w, inner, j - start);
        else
            ClassTaps6Horizontal<T>::horzC4(row, o, w, inner, j - start);
    }
    const int64_t L = widthFromRegion;
    edge(s * (L - 3), [L](const float* w, auto P) {
        return (w[5] + w[4]) * P(L - 1) + (((w[0] * P(L - 5) + w[1] * P(L - 4)) + w[2] * P(L - 3)) + w[3] * P(L - 2));
    });
    edge(s * (L - 2), [L](const float* w, auto P) {
        return ((w[3] + w[5]) + w[4]) * P(L - 1) + ((w[0] * P(L - 4) + w[1] * P(L - 3)) + w[2] * P(L - 2));
    });
    edge(s * (L - 1), [L](const float* w, auto P) {
        return (((w[2] + w[3]) + w[5]) + w[4]) * P(L - 1) + (w[0] * P(L - 3) + w[1] * P(L - 2));
    });
}

} // namespace

#define MZ_LANCZOS_CLASS_HORZ_DEFINE(horz4, horz3, horz1, T)                                                           \
    void MZ_LANCZOS_CLASS_NAME(horz4)(const T* row, const int32_t* colOffsets, const float* colWeights, float* out,    \
                                      int width, int columnsLeft, int widthFromRegion)                                 \
    {                                                                                                                  \
        lanczosHorzClass<T, 4>(row, 4, colOffsets, colWeights, out, width, columnsLeft, widthFromRegion);              \
    }                                                                                                                  \
    void MZ_LANCZOS_CLASS_NAME(horz3)(const T* row, int samplesPerPixel, const int32_t* colOffsets,                    \
                                      const float* colWeights, float* out, int width, int columnsLeft,                 \
                                      int widthFromRegion)                                                             \
    {                                                                                                                  \
        lanczosHorzClass<T, 3>(row, samplesPerPixel, colOffsets, colWeights, out, width, columnsLeft,                  \
                               widthFromRegion);                                                                       \
    }                                                                                                                  \
    void MZ_LANCZOS_CLASS_NAME(horz1)(const T* row, const int32_t* colOffsets, const float* colWeights, float* out,    \
                                      int width, int columnsLeft, int widthFromRegion)                                 \
    {                                                                                                                  \
        lanczosHorzClass<T, 1>(row, 1, colOffsets, colWeights, out, width, columnsLeft, widthFromRegion);              \
    }
MZ_LANCZOS_HORZ_PASSES(MZ_LANCZOS_CLASS_HORZ_DEFINE)
#undef MZ_LANCZOS_CLASS_HORZ_DEFINE

namespace
{

// The class kernels' pass set.
template <typename T> struct ClassLanczosPasses;
#define MZ_LANCZOS_CLASS_PASS_SET(horz4, horz3, horz1, T)                                                              \
    template <> struct ClassLanczosPasses<T> : ClassTaps6Vertical<T>                                                   \
    {                                                                                                                  \
        static constexpr auto horzC4 = MZ_LANCZOS_CLASS_NAME(horz4);                                                   \
        static constexpr auto horzC3 = MZ_LANCZOS_CLASS_NAME(horz3);                                                   \
        static constexpr auto horzC1 = MZ_LANCZOS_CLASS_NAME(horz1);                                                   \
        static void copy(const float* from, float* to, int count)                                                      \
        {                                                                                                              \
            MZ_LANCZOS_CLASS_COPY32(from, to, count);                                                                  \
        }                                                                                                              \
    };
MZ_LANCZOS_HORZ_PASSES(MZ_LANCZOS_CLASS_PASS_SET)
#undef MZ_LANCZOS_CLASS_PASS_SET

} // namespace

#define MZ_LANCZOS_CLASS_KERNEL_DEFINE(name, T, Kernel) MZ_LANCZOS_DEFINITION(MZ_LANCZOS_CLASS_NAME(name), T, Kernel)
#define MZ_LANCZOS_PASSES ClassLanczosPasses
MZ_LANCZOS_KERNELS(MZ_LANCZOS_CLASS_KERNEL_DEFINE)
#undef MZ_LANCZOS_PASSES
#undef MZ_LANCZOS_CLASS_KERNEL_DEFINE
