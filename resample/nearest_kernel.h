#pragma once
// The nearest-neighbour copy behind the baseline nearest kernels and their
// processor-class copies: each sample is read and written one at a time, as a
// bit pattern of its width. Internal linkage, so that a copy compiled for a
// newer processor never serves the baseline.

#include <cstddef>
#include <cstdint>

namespace
{

template <typename S, int Layout>
void nearestKernel(const void* src, void* dst, int dstStep, int width, int height, const int32_t* rowOffsets,
                   const int32_t* colOffsets, int pixelStride)
{
    constexpr int kCopied = Layout == 1 ? 1 : Layout == 3 ? 3 : 4;
    const ptrdiff_t dstPixel = Layout == 1 ? 1 : Layout == 3 ? pixelStride : 4;
    const S* origin = static_cast<const S*>(src);
    S* dstRow = static_cast<S*>(dst);
    for (int y = 0; y < height; ++y, dstRow += dstStep)
    {
        const S* srcRow = origin + rowOffsets[y];
        S* out = dstRow;
        for (int x = 0; x < width; ++x, out += dstPixel)
        {
            const S* in = srcRow + colOffsets[x];
            for (int k = 0; k < kCopied; ++k)
                out[k] = in[k];
        }
    }
}

} // namespace
