#include "image/decoder/jpeg_scans.h"

#include <bitset>
#include <vector>

namespace
{

constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;

bool IsRestart(unsigned char marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Start-of-frame markers: 0xC0 to 0xCF, except the table markers 0xC4
// (Huffman), 0xC8 (reserved) and 0xCC (arithmetic conditioning).
bool IsFrame(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsProgressiveFrame(unsigned char marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

struct gFrame
{
    bool progressive = false;
    std::vector<int> ids;               // component identifiers
    std::vector<std::bitset<64>> whole; // coefficients decoded at full precision
};

// Reads a frame header's components; false when the header is malformed.
bool ReadFrame(unsigned char marker, const unsigned char* s, size_t n, gFrame* frame)
{
    if (n < 6)
        return false;
    const size_t count = s[5];
    if (count == 0 || n < 6 + 3 * count)
        return false;
    frame->progressive = IsProgressiveFrame(marker);
    frame->ids.clear();
    for (size_t k = 0; k < count; ++k)
        frame->ids.push_back(s[6 + 3 * k]);
    frame->whole.assign(count, std::bitset<64>());
    return true;
}

// Marks what one scan header brings; false when it is malformed.
bool ReadScan(const unsigned char* s, size_t n, gFrame* frame)
{
    if (n < 1)
        return false;
    const size_t count = s[0];
    if (count == 0 || n < 4 + 2 * count)
        return false;
    int first = s[1 + 2 * count];
    int last = s[2 + 2 * count];
    int bit = s[3 + 2 * count] & 0x0F;
    if (!frame->progressive)
    {
        first = 0;
        last = 63;
        bit = 0;
    }
    if (bit != 0)
        return true;
    for (size_t k = 0; k < count; ++k)
        for (size_t c = 0; c < frame->ids.size(); ++c)
            if (frame->ids[c] == s[1 + 2 * k])
                for (int coefficient = first; coefficient <= last && coefficient < 64; ++coefficient)
                    frame->whole[c].set(static_cast<size_t>(coefficient));
    return true;
}

// The position of the marker that ends the entropy-coded data starting at i
// (a 0xFF followed by neither a stuffed zero nor a restart marker), or size.
size_t EndOfEntropyData(const unsigned char* bytes, size_t size, size_t i)
{
    for (; i + 1 < size; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] != 0x00 && !IsRestart(bytes[i + 1]))
            return i;
    return size;
}

// Reads the frame and the scans from the stream's start to the end of the
// bytes (or its end marker); false when they cannot be read. Bytes between
// segments are passed over as the JPEG library passes over them when
// `strayBytes` says so; otherwise they end the reading as unreadable.
bool ReadScans(const unsigned char* bytes, size_t size, bool strayBytes, gFrame* frame)
{
    if (!bytes || size < 2 || bytes[0] != 0xFF || bytes[1] != kStartOfImage)
        return false;
    size_t i = 2;
    while (i < size)
    {
        if (bytes[i] != 0xFF)
        {
            if (!strayBytes)
                return false; // only markers stand between segments
            ++i;
            continue;
        }
        while (i < size && bytes[i] == 0xFF) // fill bytes
            ++i;
        if (i >= size)
            break;
        const unsigned char marker = bytes[i++];
        if (marker == kEndOfImage)
            break;
        if (marker == 0x01 || IsRestart(marker)) // markers without a segment
            continue;
        if (size - i < 2)
            break;
        const size_t length = static_cast<size_t>(bytes[i]) << 8 | bytes[i + 1];
        if (length < 2 || size - i < length)
            break; // the bytes end inside this segment
        const unsigned char* segment = bytes + i + 2;
        if (IsFrame(marker) && !ReadFrame(marker, segment, length - 2, frame))
            return false;
        if (marker == kStartOfScan)
        {
            if (frame->ids.empty() || !ReadScan(segment, length - 2, frame))
                return false;
            i = EndOfEntropyData(bytes, size, i + length);
            continue;
        }
        i += length;
    }
    return !frame->ids.empty();
}

} // namespace

bool gJpegScansComplete(const unsigned char* bytes, size_t size)
{
    gFrame frame;
    if (!ReadScans(bytes, size, false, &frame))
        return false;
    for (const std::bitset<64>& whole : frame.whole)
        if (!whole.all())
            return false;
    return true;
}

bool gJpegCodesEveryComponent(const unsigned char* bytes, size_t size)
{
    gFrame frame;
    if (!ReadScans(bytes, size, true, &frame) || frame.progressive)
        return true;
    for (const std::bitset<64>& whole : frame.whole)
        if (whole.none())
            return false;
    return true;
}
