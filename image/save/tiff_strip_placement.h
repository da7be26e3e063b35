#pragma once
// Giving a small TIFF the strips of a whole picture written after it. The
// save has the file's writers make everything but the pixels (a one-pixel
// picture with the resolution, the profile and the camera data), then sets
// the real size and strips in its first directory and writes the rows
// behind it, each at its place, as they are rendered.

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the strips of an uncompressed picture go behind a file of
// `fileBytes`: the StripOffsets and StripByteCounts arrays (when there is
// more than one strip), then the strips one after the other, so that row y
// starts at pixelsAt + y * rowBytes. Both start on a 4-byte boundary.
struct gTiffStrips
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t count = 0; // strips
    uint64_t arraysAt = 0;
    uint64_t pixelsAt = 0;
    uint64_t end = 0; // the finished file's size
};

// The strips of a `width` x `height` picture of `rowBytes` a row
// (`rowsPerStrip` rows a strip, the last one shorter) behind a file of
// `fileBytes`; false when a side or a number is 0, or when the file would be
// too large for a classic TIFF's 32-bit offsets.
bool gPlanTiffStrips(uint64_t fileBytes, uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t rowsPerStrip,
                     gTiffStrips* strips);

// Rewrites the entries ImageWidth, ImageLength, RowsPerStrip, StripOffsets
// and StripByteCounts of the first directory of the classic TIFF `tiff` (of
// `size` bytes) as LONG values for `strips`, in the file's byte order: a
// single value in the entry itself, more as the offset of their array. The
// arrays' bytes (none for a single strip), to be written at
// strips.arraysAt, go to `arrays`. The directory keeps its other entries
// and their order. False, with nothing changed, when the file has no sound
// first directory holding all five entries.
bool gPlaceTiffStrips(unsigned char* tiff, size_t size, const gTiffStrips& strips, std::vector<unsigned char>* arrays);

// The rows a strip of an uncompressed picture of `width` samples of
// `bitsPerSample` a row holds by the TIFF library's default (about 8 KB a
// strip, at least one row), which the file's writer gives a whole picture;
// 0 when the library cannot tell.
uint32_t gDefaultTiffRowsPerStrip(uint32_t width, uint32_t bitsPerSample);
