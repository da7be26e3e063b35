/*
 * Expands the kernel lists twice, into the table's function pointers and into a compile-time
 * count.
 */
#include "resample/kernel_table.h"

#include "resample/cubic_kernels.h"
#include "resample/extra/extra_kernels.h"
#include "resample/linear_kernels.h"

// The trailing comma lets the lists follow one another without separators.
#define MZ_TABLE_ENTRY(name, ...) gResizeKernelOf(&name),

// The slots follow the kernel lists in order.
const gResizeKernel gResizeKernelTable[kResizeKernelSlots] = {
    MZ_NEAREST_SLOTS(MZ_TABLE_ENTRY) MZ_LINEAR_KERNELS(MZ_TABLE_ENTRY) MZ_TAPS4_KERNELS(MZ_TABLE_ENTRY)
        MZ_TAPS6_KERNELS(MZ_TABLE_ENTRY) MZ_CUBIC_KERNELS(MZ_TABLE_ENTRY) MZ_LANCZOS_KERNELS(MZ_TABLE_ENTRY)};

#define MZ_COUNT_ENTRY(...) +1
// Each entry adds 1 to the leading 0. Without this check, a missing entry would shift later
// kernels down and leave a null last slot.
static_assert(0 MZ_NEAREST_SLOTS(MZ_COUNT_ENTRY) MZ_LINEAR_KERNELS(MZ_COUNT_ENTRY) MZ_TAPS4_KERNELS(MZ_COUNT_ENTRY)
                      MZ_TAPS6_KERNELS(MZ_COUNT_ENTRY) MZ_CUBIC_KERNELS(MZ_COUNT_ENTRY)
                          MZ_LANCZOS_KERNELS(MZ_COUNT_ENTRY) == kResizeKernelSlots,
              "every slot of the kernel table is listed");

#undef MZ_COUNT_ENTRY
#undef MZ_TABLE_ENTRY
