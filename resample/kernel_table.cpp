#include "resample/kernel_table.h"

#include "resample/cubic_kernels.h"
#include "resample/extra/extra_kernels.h"
#include "resample/linear_kernels.h"

#define MZ_TABLE_ENTRY(name, ...) gResizeKernelOf(&name),

// The slots follow the kernel lists in order; the nearest rows repeat the
// 16-bit kernel in the S16 slot.
const gResizeKernel gResizeKernelTable[kResizeKernelSlots] = {
    gResizeKernelOf(&gResizeNearest8C3),
    gResizeKernelOf(&gResizeNearest16C3),
    gResizeKernelOf(&gResizeNearest32C3),
    gResizeKernelOf(&gResizeNearest16C3),
    gResizeKernelOf(&gResizeNearest8C1),
    gResizeKernelOf(&gResizeNearest16C1),
    gResizeKernelOf(&gResizeNearest32C1),
    gResizeKernelOf(&gResizeNearest16C1),
    gResizeKernelOf(&gResizeNearest8C4),
    gResizeKernelOf(&gResizeNearest16C4),
    gResizeKernelOf(&gResizeNearest32C4),
    gResizeKernelOf(&gResizeNearest16C4),
    MZ_LINEAR_KERNELS(MZ_TABLE_ENTRY) MZ_TAPS4_KERNELS(MZ_TABLE_ENTRY) MZ_TAPS6_KERNELS(MZ_TABLE_ENTRY)
        MZ_CUBIC_KERNELS(MZ_TABLE_ENTRY) MZ_LANCZOS_KERNELS(MZ_TABLE_ENTRY)};

#define MZ_COUNT_ENTRY(...) +1
static_assert(12 MZ_LINEAR_KERNELS(MZ_COUNT_ENTRY) MZ_TAPS4_KERNELS(MZ_COUNT_ENTRY) MZ_TAPS6_KERNELS(MZ_COUNT_ENTRY)
                      MZ_CUBIC_KERNELS(MZ_COUNT_ENTRY) MZ_LANCZOS_KERNELS(MZ_COUNT_ENTRY) == kResizeKernelSlots,
              "every slot of the kernel table is listed");

#undef MZ_COUNT_ENTRY
#undef MZ_TABLE_ENTRY
