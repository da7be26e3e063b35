#pragma once
// The walk of the bilinear kernels, shared by the baseline and every
// processor class: the class shows only in the pass set, which names the
// row passes the kernel calls (horzC1, horzC3, horzC4, vert, vertSkip4th,
// each taking the baseline pass's arguments). The multi-channel kernels take
// the C3 horizontal pass when channels is 3 and the C4 pass otherwise, and
// the Skip4th vertical pass when samples per pixel differs from channels.
// Internal linkage, so that a copy compiled for a newer processor never
// serves the baseline.

#include <cstddef>
#include <cstdint>

#include "resample/kernel_table.h"
#include "resample/row_window.h"

namespace
{

template <typename T, bool kOneChannel, typename Passes>
void linearKernel(const T* src, T* dst, int srcStep, int dstStep, int width, int height, const int32_t* rowOffsets,
                  const int32_t* colOffsets, const typename gLinearTraits<T>::Weight* rowWeights,
                  const typename gLinearTraits<T>::Weight* colWeights, typename gLinearTraits<T>::Buffer* buffer1,
                  typename gLinearTraits<T>::Buffer* buffer2, int samplesPerPixel, int channels)
{
    const auto horizontal = [&](int64_t offset, typename gLinearTraits<T>::Buffer* out) {
        const T* row = src + offset;
        if (kOneChannel)
            Passes::horzC1(row, width, colOffsets, colWeights, out);
        else if (channels == 3)
            Passes::horzC3(row, width, samplesPerPixel, colOffsets, colWeights, out);
        else
            Passes::horzC4(row, width, colOffsets, colWeights, out);
    };
    const bool skip4th = !kOneChannel && samplesPerPixel != channels;
    const int count = kOneChannel ? width : skip4th ? width : width * channels;

    typedef typename gLinearTraits<T>::Buffer Buffer;
    Buffer* const buffers[2] = {buffer1, buffer2};
    auto passes = makeRowPasses(horizontal, [&](int y, Buffer* const* window) {
        T* row = dst + static_cast<ptrdiff_t>(y) * dstStep;
        if (skip4th)
            Passes::vertSkip4th(row, count, rowWeights[y], window[0], window[1]);
        else
            Passes::vert(row, count, rowWeights[y], window[0], window[1]);
    });
    walkRowWindow<2>(passes, rowOffsets, height, srcStep, buffers);
}

} // namespace
