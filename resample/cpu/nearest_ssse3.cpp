// The nearest kernels of processor classes 2 and 3: the baseline copy, built
// for the class's instruction set.

#include "resample/cpu/class_kernels.h"
#include "resample/nearest_kernel.h"

#define MZ_DEFINE_NEAREST_SSSE3(name, S, layout)                                                                       \
    void name##_SSSE3(const void* src, void* dst, int dstStep, int width, int height, const int32_t* rowOffsets,       \
                      const int32_t* colOffsets, int pixelStride)                                                      \
    {                                                                                                                  \
        nearestKernel<S, layout>(src, dst, dstStep, width, height, rowOffsets, colOffsets, pixelStride);               \
    }
MZ_NEAREST_KERNELS(MZ_DEFINE_NEAREST_SSSE3)
#undef MZ_DEFINE_NEAREST_SSSE3
