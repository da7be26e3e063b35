#include "engine/memory_tuning.h"

#include <malloc.h>

namespace
{

// glibc's own ceiling for its adaptive threshold.
constexpr int kLargeBlockBytes = 32 << 20;

} // namespace

void gTuneMemoryForLargePictures()
{
    // glibc raises its threshold for mapped blocks each time one is freed,
    // and with it the free space it leaves at the top of the heap (twice the
    // threshold). Once a render had freed its band buffers, Exiv2 grew its
    // copy of a saved file through the heap before moving it to a mapped
    // block, and the heap kept the 20 MB the copy left: the save's peak. A
    // fixed threshold at glibc's ceiling keeps large blocks mapped as before
    // and the heap's top trimmed.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}
