#include "image/decoder/bounds/tiff_bounds.h"

#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/bounds/tiff_memory.h"

#include <algorithm>

namespace
{

// Decoded bytes of a chunk for each byte of it in the file, at the
// compression's best; 0 for compressions without a known best.
uint64_t BestRatio(uint16_t compression)
{
    switch (compression)
    {
    case COMPRESSION_NONE: // the bytes are the samples
        return 1;
    case COMPRESSION_LZW:
        return gLzwBestRatio;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return gDeflateBestRatio;
    case COMPRESSION_PACKBITS: // at best a run of 128 bytes in two
        return 64;
    default:
        return 0;
    }
}

} // namespace

// Rule: every strip or tile the directory places in the file, at its
// compression's best (raw, LZW, deflate or PackBits), from where it starts;
// other compressions and subsampled colour count none.
uint64_t gTiffLeastFileBytes(TIFF* tiff, uint32_t width, uint32_t height)
{
    uint16_t compression = COMPRESSION_NONE, photometric = 0, bits = 1, samples = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const uint64_t ratio = BestRatio(compression);
    // Subsampled colour stores fewer samples than the pixels have.
    if (ratio == 0 || photometric == PHOTOMETRIC_YCBCR || samples == 0)
        return 0;
    const uint64_t pixelBits = gTimes(bits, planar == PLANARCONFIG_SEPARATE ? 1 : samples);

    // Each chunk's decoded bytes; tiles are whole even where they cross the
    // picture's edge, strips end with the picture.
    uint32_t tileWidth = 0, tileLength = 0, rowsPerStrip = height;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    if (tiled)
    {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const uint64_t stripRows = std::min<uint64_t>(height, std::max<uint32_t>(rowsPerStrip, 1));
    const uint64_t stripsPerPlane = gCeilDiv(height, stripRows);
    uint64_t least = 0;
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t k = 0; k < chunks; ++k)
    {
        const uint64_t offset = TIFFGetStrileOffset(tiff, k);
        if (offset == 0) // a sparse chunk: none of it is in the file
            continue;
        uint64_t decoded = 0;
        if (tiled)
        {
            decoded = gTimes(tileLength, gRowBytes(tileWidth, pixelBits));
        }
        else
        {
            const uint64_t first = (k % stripsPerPlane) * stripRows;
            const uint64_t rows = first < height ? std::min<uint64_t>(stripRows, height - first) : 0;
            decoded = gTimes(rows, gRowBytes(width, pixelBits));
        }
        // A chunk's coded bytes lie in the file where its offset says.
        least = std::max(least, gPlus(offset, gCeilDiv(decoded, ratio)));
    }
    return least;
}

gLoadFailure gReadTiffHeader(const gTiffLibraryFacts& facts, gAnnouncedSize* size)
{
    if (!facts.sized)
        return gLoadFailure::None;
    size->known = true;
    size->width = facts.width;
    size->height = facts.height;
    size->decodedBytes = 0;
    size->leastFileBytes = facts.leastFileBytes;
    return gLoadFailure::None;
}

gLoadFailure gReadTiffHeader(const unsigned char* bytes, size_t count, gAnnouncedSize* size)
{
    gTiffLibraryReading reading(bytes, count, false);
    return gReadTiffHeader(reading.Facts(), size);
}
