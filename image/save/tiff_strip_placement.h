#pragma once
// Where the strips of a whole picture go in the saved file: after its
// directories, or in the hole its camera data leave where the photograph's
// picture lay. The save writes everything but the pixels first, its strips'
// entries among them (gLaidOutTiff::SetStrips), then the rows each at its
// place, as they are rendered.

#include "image/tiff/tiff_bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the strips of an uncompressed picture go in a file of `fileBytes`
// (its hole counted) that has a hole (tiff_bytes.h): as many whole strips
// as the hole holds, from its first 4-byte boundary, then the
// StripOffsets and StripByteCounts arrays (when there is more than one
// strip) behind the file, then the other strips one after the other, both
// on a 4-byte boundary. The rows of each run follow one another. When the
// hole holds every row and the arrays after them, the arrays go there too.
struct gTiffStrips
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t count = 0; // strips
    uint64_t holeAt = 0;
    uint32_t holeRows = 0; // the first rows, which lie in the hole
    uint64_t arraysAt = 0;
    uint64_t pixelsAt = 0; // where row holeRows starts
    uint64_t end = 0;      // the finished file's size

    uint64_t RowAt(uint32_t y) const
    {
        return y < holeRows ? holeAt + uint64_t(rowBytes) * y : pixelsAt + uint64_t(rowBytes) * (y - holeRows);
    }
};

// The strips of a `width` x `height` picture of `rowBytes` a row
// (`rowsPerStrip` rows a strip, the last one shorter) in a file of
// `fileBytes` with `hole`; false when a side or a number is 0, or when the
// file would be too large for a classic TIFF's 32-bit offsets.
bool gPlanTiffStrips(uint64_t fileBytes, const gTiffHole& hole, uint32_t width, uint32_t height, uint32_t rowBytes,
                     uint32_t rowsPerStrip, gTiffStrips* strips);

// The values of the StripOffsets and StripByteCounts entries (LONG) for
// `strips`, in the byte order `little`: the single strip's own offset and
// size, or where their arrays lie (the sizes' after the offsets', from
// strips.arraysAt). The arrays' bytes (none for a single strip), to be
// written at strips.arraysAt, go to `arrays`. Throws only std::bad_alloc.
void gTiffStripEntries(const gTiffStrips& strips, bool little, uint32_t* offsets, uint32_t* byteCounts,
                       std::vector<unsigned char>* arrays);

// The rows a strip of an uncompressed picture of `width` samples of
// `bitsPerSample` a row holds by the TIFF library's default (about 8 KB a
// strip, at least one row), which the file's writer gives a whole picture;
// 0 when the library cannot tell.
uint32_t gDefaultTiffRowsPerStrip(uint32_t width, uint32_t bitsPerSample);
