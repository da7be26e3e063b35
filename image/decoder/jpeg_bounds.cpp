#include "image/decoder/jpeg_bounds.h"

#include "image/decoder/limits.h"

#include <algorithm>

namespace
{

// Huffman-coded DCT frames: baseline, extended sequential and progressive.
constexpr unsigned char kBaseline = 0xC0;
constexpr unsigned char kExtendedSequential = 0xC1;
constexpr unsigned char kProgressive = 0xC2;

// A sequential scan codes each block of a component with a DC difference and
// then its AC coefficients, which end with an end-of-block code unless the
// last one is not zero (and then coded, in a code and a bit at least): two
// Huffman codes of at least one bit each.
constexpr uint64_t kSequentialBitsPerBlock = 2;
// A progressive picture codes every block's DC difference in a first DC scan
// before any AC scan of its component, a Huffman code of at least one bit;
// the AC scans may then cover thousands of blocks in one end-of-band run.
constexpr uint64_t kProgressiveBitsPerBlock = 1;

bool IsFrame(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsStandalone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

uint64_t CeilDiv(uint64_t value, uint64_t divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// The least scan data for the frame header `s` of `n` bytes, in bits; 0 when
// the header is malformed or announces no height.
uint64_t LeastScanBits(unsigned char marker, const unsigned char* s, size_t n)
{
    if (n < 6)
        return 0;
    const uint64_t height = uint64_t(s[1]) << 8 | s[2];
    const uint64_t width = uint64_t(s[3]) << 8 | s[4];
    const size_t count = s[5];
    if (height == 0 || width == 0 || count == 0 || n < 6 + 3 * count)
        return 0;
    unsigned maxH = 0, maxV = 0;
    for (size_t k = 0; k < count; ++k)
    {
        const unsigned h = s[7 + 3 * k] >> 4, v = s[7 + 3 * k] & 0x0F;
        if (h == 0 || v == 0)
            return 0;
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
    }
    // Blocks of each component at its own sampling, without the padding of
    // interleaved scans (which only adds blocks).
    uint64_t allBlocks = 0, fewestBlocks = UINT64_MAX;
    for (size_t k = 0; k < count; ++k)
    {
        const unsigned h = s[7 + 3 * k] >> 4, v = s[7 + 3 * k] & 0x0F;
        const uint64_t blocks = CeilDiv(CeilDiv(width * h, maxH), 8) * CeilDiv(CeilDiv(height * v, maxV), 8);
        allBlocks += blocks;
        fewestBlocks = std::min(fewestBlocks, blocks);
    }
    // A sequential frame codes every component in one of its scans; of a
    // progressive one, at least one component is coded.
    if (marker == kProgressive)
        return gTimes(fewestBlocks, kProgressiveBitsPerBlock);
    return gTimes(allBlocks, kSequentialBitsPerBlock);
}

} // namespace

gHeaderBound gJpegBound(const unsigned char* bytes, size_t size)
{
    gHeaderBound bound;
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return bound;
    size_t i = 2;
    while (i < size && bytes[i] == 0xFF)
    {
        while (i < size && bytes[i] == 0xFF) // fill bytes
            ++i;
        if (i >= size)
            return bound;
        const unsigned char marker = bytes[i++];
        if (IsStandalone(marker))
            continue;
        if (marker == 0xD9 || marker == 0xDA) // the end or a scan before any frame
            return bound;
        if (size - i < 2)
            return bound;
        const size_t length = size_t(bytes[i]) << 8 | bytes[i + 1];
        if (length < 2 || size - i < length)
            return bound;
        if (IsFrame(marker))
        {
            if (length < 7)
                return bound;
            bound.height = uint64_t(bytes[i + 3]) << 8 | bytes[i + 4];
            bound.width = uint64_t(bytes[i + 5]) << 8 | bytes[i + 6];
            const bool huffmanDct = marker == kBaseline || marker == kExtendedSequential || marker == kProgressive;
            const uint64_t bits = huffmanDct ? LeastScanBits(marker, bytes + i + 2, length - 2) : 0;
            if (bits > 0)
                bound.leastFileBytes = gPlus(i + length, CeilDiv(bits, 8));
            return bound;
        }
        i += length;
    }
    return bound;
}
