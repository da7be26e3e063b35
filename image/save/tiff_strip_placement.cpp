/*
 * Plans where each strip of an uncompressed picture goes, and turns that plan into the two
 * directory entries that describe it. gPlanTiffStrips fills a gTiffStrips, which gTiffStripEntries
 * then relies on without checking it again. The rows per strip can come from
 * gDefaultTiffRowsPerStrip, which asks the TIFF library through a file made of stub callbacks.
 */
#include "image/save/tiff_strip_placement.h"

#include "image/tiff/tiff_bytes.h"

#include <tiffio.h>

#include <algorithm>

namespace
{

// A classic TIFF's offsets are 32 bits: no byte of the file may lie past them.
constexpr uint64_t kLargestClassicTiff = 0xFFFFFFFFu;

uint64_t RoundUpTo4(uint64_t at)
{
    return (at + 3) & ~uint64_t(3);
}

// A TIFF that the library writes nowhere, to ask it what it would write.
tmsize_t WriteNowhere(thandle_t, void*, tmsize_t size)
{
    // Claiming the full size makes the library take its header as written; a short count would
    // fail the open.
    return size;
}
tmsize_t ReadNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}
toff_t SeekNowhere(thandle_t, toff_t offset, int)
{
    return offset;
}
int CloseNothing(thandle_t)
{
    return 0;
}
toff_t SizeOfNothing(thandle_t)
{
    return 0;
}
int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}
void UnmapNothing(thandle_t, void*, toff_t)
{
}

} // namespace

bool gPlanTiffStrips(uint64_t fileBytes, const gTiffHole& hole, uint32_t width, uint32_t height, uint32_t rowBytes,
                     uint32_t rowsPerStrip, gTiffStrips* strips)
{
    if (width == 0 || height == 0 || rowBytes == 0 || rowsPerStrip == 0)
        return false;
    // Built aside, so a refused plan leaves the caller's `strips` untouched.
    gTiffStrips planned;
    planned.width = width;
    planned.height = height;
    planned.rowBytes = rowBytes;
    planned.rowsPerStrip = rowsPerStrip;
    // Rounds up in 64 bits, so the sum cannot wrap: 10 rows at 4 a strip give 13 / 4 = 3 strips.
    planned.count = static_cast<uint32_t>((uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip);
    const uint64_t pictureBytes = uint64_t(rowBytes) * height;
    if (hole.bytes != 0)
    {
        planned.holeAt = RoundUpTo4(hole.at);
        const uint64_t room = hole.End() > planned.holeAt ? hole.End() - planned.holeAt : 0;
        const uint64_t stripBytes = uint64_t(rowBytes) * rowsPerStrip;
        // Only whole strips count, except that a short last strip may complete the picture. With
        // 100-byte rows, 4 a strip, 900 bytes of room hold 900 / 400 = 2 strips, 8 rows; 1000
        // bytes hold all 10 rows of a 10-row picture.
        planned.holeRows = room >= pictureBytes
                               ? height
                               : static_cast<uint32_t>(std::min<uint64_t>(height, room / stripBytes * rowsPerStrip));
    }
    // Four bytes of offset and four of size per strip; a single strip's values sit in the entries
    // themselves.
    const uint64_t arrayBytes = planned.count > 1 ? uint64_t(planned.count) * 8 : 0;
    const uint64_t afterRows = RoundUpTo4(planned.holeAt + pictureBytes);
    if (planned.holeRows == height && arrayBytes != 0 && afterRows + arrayBytes <= hole.End())
    {
        // The arrays too fit in the hole, after the rows.
        planned.arraysAt = afterRows;
        planned.pixelsAt = planned.end = fileBytes;
    }
    else
    {
        planned.arraysAt = RoundUpTo4(fileBytes);
        planned.pixelsAt = planned.arraysAt + arrayBytes;
        planned.end = planned.pixelsAt + uint64_t(rowBytes) * (height - planned.holeRows);
    }
    // `end` is one past the last byte, so a file of exactly 2^32 bytes still passes.
    if (planned.end > kLargestClassicTiff + 1)
        return false;
    *strips = planned;
    return true;
}

void gTiffStripEntries(const gTiffStrips& strips, bool little, uint32_t* offsets, uint32_t* byteCounts,
                       std::vector<unsigned char>* arrays)
{
    // Needs a count of at least 1. For 10 rows in 3 strips of 4, the last has 10 - 8 = 2.
    const uint64_t lastRows = strips.height - uint64_t(strips.count - 1) * strips.rowsPerStrip;
    const uint64_t stripBytes = uint64_t(strips.rowsPerStrip) * strips.rowBytes;
    // The product is a row below `height`, so it cannot wrap; the plan's size limit keeps the
    // offset within 32 bits.
    const auto offsetOf = [&](uint32_t i) { return static_cast<uint32_t>(strips.RowAt(i * strips.rowsPerStrip)); };
    const auto bytesOf = [&](uint32_t i) {
        return static_cast<uint32_t>(i + 1 < strips.count ? stripBytes : lastRows * strips.rowBytes);
    };
    arrays->clear();
    if (strips.count == 1)
    {
        *offsets = offsetOf(0);
        *byteCounts = bytesOf(0);
        return;
    }
    arrays->resize(size_t(strips.count) * 8);
    gWritableTiffBytes out(arrays->data(), arrays->size(), little);
    for (uint32_t i = 0; i < strips.count; ++i)
    {
        // With 3 strips, the offsets go to bytes 0, 4 and 8, the sizes to 12, 16 and 20.
        out.PutU32(size_t(i) * 4, offsetOf(i));
        out.PutU32(size_t(strips.count + i) * 4, bytesOf(i));
    }
    *offsets = static_cast<uint32_t>(strips.arraysAt);
    *byteCounts = static_cast<uint32_t>(strips.arraysAt + uint64_t(strips.count) * 4);
}

uint32_t gDefaultTiffRowsPerStrip(uint32_t width, uint32_t bitsPerSample)
{
    TIFF* tiff = TIFFClientOpen("rows per strip", "wm", nullptr, ReadNothing, WriteNowhere, SeekNowhere, CloseNothing,
                                SizeOfNothing, MapNothing, UnmapNothing);
    if (!tiff)
        return 0;
    uint32_t rows = 0;
    // The default follows from the bytes in a row, so these fields come first; if one is refused,
    // `rows` stays 0.
    if (TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bitsPerSample) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG))
        rows = TIFFDefaultStripSize(tiff, static_cast<uint32_t>(-1));
    // Nothing is written: the directory is let go unflushed.
    TIFFCleanup(tiff);
    return rows;
}
