#include "image/decoder/tiff_bounds.h"

#include "image/decoder/limits.h"

#include <algorithm>
#include <vector>

namespace
{

enum gTiffTag : uint32_t
{
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kPlanarConfiguration = 284,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
};

// The TIFF library refuses a directory of more entries as no directory at all.
constexpr uint64_t kMostEntries = 4096;
constexpr uint32_t kPhotometricYCbCr = 6;
constexpr uint32_t kPlanarSeparate = 2;

// Decoded bytes of a chunk for each byte of it in the file, at the
// compression's best; 0 for compressions without a known best.
uint64_t BestRatio(uint32_t compression)
{
    switch (compression)
    {
    case 1: // none: the bytes are the samples
        return 1;
    case 5: // LZW
        return gLzwBestRatio;
    case 8:
    case 32946: // Deflate
        return gDeflateBestRatio;
    case 32773: // PackBits: at best a run of 128 bytes in two
        return 64;
    default:
        return 0;
    }
}

// A directory's entries, read with every offset checked against the file.
class gTiffReader
{
public:
    gTiffReader(const unsigned char* bytes, size_t size) : m_bytes(bytes), m_size(size)
    {
    }

    // Finds the first directory; false when the header is not a TIFF's.
    bool Open()
    {
        if (m_size < 8)
            return false;
        if (m_bytes[0] == 'I' && m_bytes[1] == 'I')
            m_bigEndian = false;
        else if (m_bytes[0] == 'M' && m_bytes[1] == 'M')
            m_bigEndian = true;
        else
            return false;
        const uint64_t version = Unsigned(2, 2);
        if (version == 42)
        {
            m_directory = Unsigned(4, 4);
            return Has(m_directory, 2);
        }
        if (version == 43 && Has(4, 12) && Unsigned(4, 2) == 8)
        {
            m_bigTiff = true;
            m_directory = Unsigned(8, 8);
            return Has(m_directory, 8);
        }
        return false;
    }

    // The values of `tag` in the first directory; empty when it is absent,
    // not of an integer type, or its values lie outside the file.
    std::vector<uint64_t> Values(uint32_t tag) const
    {
        const uint64_t countBytes = m_bigTiff ? 8 : 2;
        const uint64_t entryBytes = m_bigTiff ? 20 : 12;
        const uint64_t fieldBytes = m_bigTiff ? 8 : 4;
        const uint64_t entries = Unsigned(m_directory, countBytes);
        if (entries > kMostEntries)
            return {};
        for (uint64_t e = 0; e < entries; ++e)
        {
            const uint64_t at = m_directory + countBytes + e * entryBytes;
            if (!Has(at, entryBytes))
                return {};
            if (Unsigned(at, 2) != tag)
                continue;
            const uint64_t type = Unsigned(at + 2, 2);
            const uint64_t width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
            const uint64_t count = Unsigned(at + 4, fieldBytes);
            if (width == 0 || count == 0 || count > m_size / width)
                return {};
            // The values stand in the entry when they fit, else where it points.
            const uint64_t field = at + 4 + fieldBytes;
            const uint64_t values = count * width <= fieldBytes ? field : Unsigned(field, fieldBytes);
            if (!Has(values, count * width))
                return {};
            std::vector<uint64_t> result(count);
            for (uint64_t k = 0; k < count; ++k)
                result[k] = Unsigned(values + k * width, width);
            return result;
        }
        return {};
    }

    // The one value of `tag`, or `absent` when the directory has none.
    uint64_t Value(uint32_t tag, uint64_t absent) const
    {
        const std::vector<uint64_t> values = Values(tag);
        return values.empty() ? absent : values.front();
    }

private:
    bool Has(uint64_t at, uint64_t count) const
    {
        return at <= m_size && count <= m_size - at;
    }
    uint64_t Unsigned(uint64_t at, uint64_t width) const
    {
        if (!Has(at, width))
            return 0;
        uint64_t value = 0;
        for (uint64_t k = 0; k < width; ++k)
            value |= uint64_t(m_bytes[at + (m_bigEndian ? width - 1 - k : k)]) << (8 * k);
        return value;
    }

    const unsigned char* m_bytes;
    uint64_t m_size;
    bool m_bigEndian = false;
    bool m_bigTiff = false;
    uint64_t m_directory = 0;
};

uint64_t CeilDiv(uint64_t value, uint64_t divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

} // namespace

gHeaderBound gTiffBound(const unsigned char* bytes, size_t size)
{
    gHeaderBound bound;
    gTiffReader tiff(bytes, size);
    if (!bytes || !tiff.Open())
        return bound;
    const uint64_t width = tiff.Value(kImageWidth, 0);
    const uint64_t height = tiff.Value(kImageLength, 0);
    bound.width = width;
    bound.height = height;
    const std::vector<uint64_t> bits = tiff.Values(kBitsPerSample);
    const uint64_t samples = tiff.Value(kSamplesPerPixel, 1);
    const uint64_t ratio = BestRatio(static_cast<uint32_t>(tiff.Value(kCompression, 1)));
    // Subsampled colour stores fewer samples than the pixels have.
    if (width == 0 || height == 0 || samples == 0 || ratio == 0 || tiff.Value(kPhotometric, 0) == kPhotometricYCbCr)
        return bound;
    const uint64_t sampleBits = bits.empty() ? 1 : *std::min_element(bits.begin(), bits.end());
    const bool separate = tiff.Value(kPlanarConfiguration, 1) == kPlanarSeparate;
    const uint64_t pixelBits = gTimes(sampleBits, separate ? 1 : samples);

    // Each chunk's decoded bytes; tiles are whole even where they cross the
    // picture's edge, strips end with the picture.
    const uint64_t tileWidth = tiff.Value(kTileWidth, 0);
    const uint64_t tileLength = tiff.Value(kTileLength, 0);
    const bool tiled = tileWidth != 0 && tileLength != 0;
    const std::vector<uint64_t> offsets = tiff.Values(tiled ? kTileOffsets : kStripOffsets);
    const uint64_t rowsPerStrip = std::min(height, std::max<uint64_t>(tiff.Value(kRowsPerStrip, height), 1));
    const uint64_t stripsPerPlane = CeilDiv(height, rowsPerStrip);
    uint64_t& least = bound.leastFileBytes;
    for (uint64_t k = 0; k < offsets.size(); ++k)
    {
        if (offsets[k] == 0) // a sparse chunk: none of it is in the file
            continue;
        uint64_t decoded = 0;
        if (tiled)
        {
            decoded = gTimes(tileLength, CeilDiv(gTimes(tileWidth, pixelBits), 8));
        }
        else
        {
            const uint64_t first = (k % stripsPerPlane) * rowsPerStrip;
            const uint64_t rows = first < height ? std::min(rowsPerStrip, height - first) : 0;
            decoded = gTimes(rows, CeilDiv(gTimes(width, pixelBits), 8));
        }
        // A chunk's coded bytes lie in the file where its offset says.
        least = std::max(least, gPlus(offsets[k], CeilDiv(decoded, ratio)));
    }
    return bound;
}
