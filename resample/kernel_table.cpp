#include "resample/kernel_table.h"

#include "resample/cubic_kernels.h"
#include "resample/linear_kernels.h"

#define MZ_TABLE_ENTRY(name, ...) gResizeKernelOf(&name),
#define MZ_NOT_BUILT(name, ...) nullptr,

// The slots follow the kernel lists in order; the nearest rows repeat the
// 16-bit kernel in the S16 slot.
const gResizeKernel gResizeKernelTable[kResizeKernelSlots] = {
    gResizeKernelOf(&gResizeNearest8C3), gResizeKernelOf(&gResizeNearest16C3),
    gResizeKernelOf(&gResizeNearest32C3), gResizeKernelOf(&gResizeNearest16C3),
    gResizeKernelOf(&gResizeNearest8C1), gResizeKernelOf(&gResizeNearest16C1),
    gResizeKernelOf(&gResizeNearest32C1), gResizeKernelOf(&gResizeNearest16C1),
    gResizeKernelOf(&gResizeNearest8C4), gResizeKernelOf(&gResizeNearest16C4),
    gResizeKernelOf(&gResizeNearest32C4), gResizeKernelOf(&gResizeNearest16C4),
    MZ_LINEAR_KERNELS(MZ_TABLE_ENTRY)
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    MZ_CUBIC_KERNELS(MZ_TABLE_ENTRY)
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

#undef MZ_TABLE_ENTRY
#undef MZ_NOT_BUILT
