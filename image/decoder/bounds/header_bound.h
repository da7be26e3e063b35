#pragma once
// What an image header announces, as the decoder's own header readers read
// it, and the arithmetic they share.

#include "image/decoder/bounds/limits.h"

#include <cstdint>

struct gAnnouncedSize
{
    bool known = false;
    uint64_t width = 0;
    uint64_t height = 0;
    // As the decoder will hold the picture; 0 when the reader leaves it to
    // the decoder's own reading of the header.
    uint64_t decodedBytes = 0;
    // The fewest bytes any file of this encoding needs for these pixels, at
    // the encoding's best compression (0: not known).
    uint64_t leastFileBytes = 0;
    // Bytes that pad the last row and that a file may lack at its end,
    // though the decoder asks for them with the row.
    uint64_t unpaddedEndBytes = 0;
};

inline uint64_t gCeilDiv(uint64_t value, uint64_t divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// Bytes of `width` samples of `bits` bits each.
inline uint64_t gRowBytes(uint64_t width, uint64_t bits)
{
    return gCeilDiv(gTimes(width, bits), 8);
}

// The announced picture: `bitsPerPixel` as the decoder holds it, in rows
// aligned as FreeImage aligns them.
inline void gAnnounce(gAnnouncedSize* size, uint64_t width, uint64_t height, uint64_t bitsPerPixel,
                      uint64_t leastFileBytes)
{
    size->known = true;
    size->width = width;
    size->height = height;
    size->decodedBytes = gTimes(height, (gRowBytes(width, bitsPerPixel) + 15) & ~uint64_t(15));
    size->leastFileBytes = leastFileBytes;
}

// The best ratios, in decoded bytes for each byte of file, of the codings that
// several formats share. Deflate codes at best a 258-byte match in two one-bit
// codes; LZW with codes of at most 12 bits at best about 4096 bytes in a code
// and a half.
constexpr uint64_t gDeflateBestRatio = 1032;
constexpr uint64_t gLzwBestRatio = 2731;
