#include "engine/memory_tuning.h"

#include "engine/colour_table_memory.h"

#include <malloc.h>

namespace
{

// Above the largest file a save makes of a photograph of up to about sixty
// megapixels (a 16-bit grey TIFF takes two bytes a pixel).
constexpr int kLargeBlockBytes = 128 << 20;

} // namespace

void gTuneMemoryForLargePictures()
{
    // Pictures' pixels are mapped from the system by the image buffers
    // themselves, and given back whole when freed. What remains large in the
    // heap is Exiv2's copy of a saved file, which grows a few megabytes at a
    // time: with glibc's adaptive threshold it moved to a mapped block when it
    // reached the threshold, copying everything written so far into fresh
    // pages, and each freed mapped block raised the threshold and with it the
    // free space the heap keeps at its top (twice the threshold). A fixed
    // threshold above the copy's size lets it grow in place, and keeps the
    // heap's top trimmed.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    // A profile's tables are mapped as pictures' pixels are.
    gMapLargeColourTables();
}
