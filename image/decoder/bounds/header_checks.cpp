#include "image/decoder/bounds/header_checks.h"

#include "image/decoder/bounds/jpeg_bounds.h"
#include "image/decoder/bounds/pnm_header.h"
#include "image/decoder/bounds/text_number.h"
#include "image/decoder/bounds/tiff_bounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

// Where an XBM's #define lines are looked for.
constexpr uint64_t kXbmHeaderBytes = 65536;

// A header's fields, read with every offset checked against the file.
class gHeaderBytes
{
public:
    gHeaderBytes(const unsigned char* bytes, uint64_t size) : m_bytes(bytes), m_size(size)
    {
    }
    bool Has(uint64_t offset, uint64_t count) const
    {
        return m_bytes && offset <= m_size && count <= m_size - offset;
    }
    unsigned Byte(uint64_t at) const
    {
        return m_bytes[at];
    }
    uint32_t Little16(uint64_t at) const
    {
        return uint32_t(m_bytes[at]) | uint32_t(m_bytes[at + 1]) << 8;
    }
    uint32_t Big16(uint64_t at) const
    {
        return uint32_t(m_bytes[at]) << 8 | uint32_t(m_bytes[at + 1]);
    }
    uint32_t Little32(uint64_t at) const
    {
        return Little16(at) | Little16(at + 2) << 16;
    }
    uint32_t Big32(uint64_t at) const
    {
        return Big16(at) << 16 | Big16(at + 2);
    }
    const unsigned char* At(uint64_t at) const
    {
        return m_bytes + at;
    }
    uint64_t Size() const
    {
        return m_size;
    }

private:
    const unsigned char* m_bytes;
    uint64_t m_size;
};

// Run-length codings at their best: `perRun` bytes of file for each run of at
// most `runLength` bytes, runs never crossing a row of `rowBytes`.
uint64_t RunCoded(uint64_t rows, uint64_t rowBytes, uint64_t runLength, uint64_t perRun)
{
    return gTimes(rows, gTimes(gCeilDiv(rowBytes, runLength), perRun));
}

gLoadFailure ReadTarga(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 18))
        return gLoadFailure::Damaged;
    const unsigned type = h.Byte(2);
    const uint64_t width = h.Little16(12);
    const uint64_t height = h.Little16(14);
    const uint64_t pixelBytes = gCeilDiv(h.Byte(16), 8);
    const uint64_t mapBytes = h.Byte(1) ? uint64_t(h.Little16(5)) * gCeilDiv(h.Byte(7), 8) : 0;
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;
    if (pixelBytes == 0)
        return gLoadFailure::None;
    const uint64_t pixels = width * height;
    const uint64_t start = 18 + h.Byte(0) + mapBytes;
    // Rule: the identification and colour map come first; a run packet codes
    // at most 128 pixels (rows crossed) in one byte and one pixel.
    const uint64_t data = type >= 9 ? gCeilDiv(pixels, 128) * (1 + pixelBytes) : pixels * pixelBytes;
    gAnnounce(size, width, height, pixelBytes * 8, start + data);
    if (type < 9 || start + data > h.Size())
        return gLoadFailure::None;
    // The decoder reads ahead through a cache and decodes whatever it holds,
    // so a cut shows in none of its reads: the packets are followed here.
    uint64_t at = start;
    for (uint64_t decoded = 0; decoded < pixels;)
    {
        if (!h.Has(at, 1))
            return gLoadFailure::Damaged;
        const unsigned packet = h.Byte(at++);
        const uint64_t count = (packet & 0x7F) + 1;
        at += packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (at > h.Size())
            return gLoadFailure::Damaged;
        decoded += count;
    }
    return gLoadFailure::None;
}

// A Windows bitmap's info header at `at` (`height` doubled in icons, whose
// mask follows the colours). Compressions other than runs leave the least
// bytes unknown.
gLoadFailure ReadBitmapInfo(const gHeaderBytes& h, uint64_t at, bool icon, gAnnouncedSize* size)
{
    if (!h.Has(at, 16))
        return gLoadFailure::Damaged;
    const uint32_t infoBytes = h.Little32(at);
    uint64_t width = 0, height = 0, bits = 0;
    uint32_t compression = 0;
    if (infoBytes == 12)
    {
        width = h.Little16(at + 4);
        height = h.Little16(at + 6);
        bits = h.Little16(at + 10);
    }
    else
    {
        if (!h.Has(at, 20))
            return gLoadFailure::Damaged;
        width = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(h.Little32(at + 4))));
        height = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(h.Little32(at + 8))));
        bits = h.Little16(at + 14);
        compression = h.Little32(at + 16);
    }
    if (icon)
        height /= 2;
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;
    if (bits == 0)
        return gLoadFailure::None;
    const uint64_t stride = (gRowBytes(width, bits) + 3) & ~uint64_t(3);
    uint64_t data = 0;
    if (compression == 0 || compression == 3 || compression == 6)
    {
        // Rule: rows stored whole, each padded to four bytes but the last,
        // whose padding may be missing; an icon's mask is not needed.
        data = gPlus(gTimes(stride, height - 1), gRowBytes(width, bits));
    }
    // Rule for other codings: run-length escapes end a row or the picture at
    // once or skip pixels, so the headers are all that is certain.
    gAnnounce(size, width, height, bits < 8 ? 8 : bits, gPlus(at + infoBytes, data));
    if (!icon && data > 0)
        size->unpaddedEndBytes = stride - gRowBytes(width, bits);
    return gLoadFailure::None;
}

gLoadFailure ReadBitmap(const gHeaderBytes& h, gAnnouncedSize* size)
{
    return ReadBitmapInfo(h, 14, false, size);
}

gLoadFailure ReadPng(const gHeaderBytes& h, uint64_t at, gAnnouncedSize* size);

gLoadFailure ReadIcon(const gHeaderBytes& h, gAnnouncedSize* size)
{
    // Rule: the first image, the one loaded, as a bitmap (its mask not
    // needed) or as a PNG.
    if (!h.Has(0, 22) || h.Little16(4) == 0)
        return gLoadFailure::Damaged;
    const uint64_t offset = h.Little32(18);
    if (!h.Has(offset, 8))
        return gLoadFailure::Damaged;
    if (std::memcmp(h.At(offset), "\x89PNG", 4) == 0)
        return ReadPng(h, offset, size);
    return ReadBitmapInfo(h, offset, true, size);
}

gLoadFailure ReadPcx(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 128))
        return gLoadFailure::Damaged;
    const int32_t left = static_cast<int16_t>(h.Little16(4));
    const int32_t top = static_cast<int16_t>(h.Little16(6));
    const int32_t right = static_cast<int16_t>(h.Little16(8));
    const int32_t bottom = static_cast<int16_t>(h.Little16(10));
    if (right < left || bottom < top)
        return gLoadFailure::Damaged; // no column or no row
    const uint64_t width = static_cast<uint64_t>(right - left) + 1;
    const uint64_t height = static_cast<uint64_t>(bottom - top) + 1;
    const uint64_t bits = gTimes(h.Byte(3), h.Byte(65));
    if (bits == 0)
        return gLoadFailure::None;
    // The decoder reads ahead in blocks and decodes whatever its buffer holds,
    // so a cut shows in none of its reads: the rows' runs are followed here,
    // up to the 256 colours that end a file of 8-bit pixels.
    const uint64_t needed = gTimes(gTimes(height, h.Byte(65)), h.Little16(66));
    uint64_t at = 128;
    for (uint64_t decoded = 0; decoded < needed;)
    {
        if (!h.Has(at, 1))
            return gLoadFailure::Damaged;
        const unsigned code = h.Byte(at++);
        if (h.Byte(2) == 1 && (code & 0xC0) == 0xC0)
        {
            if (!h.Has(at++, 1))
                return gLoadFailure::Damaged;
            decoded += code & 0x3F;
        }
        else
        {
            ++decoded;
        }
    }
    if (h.Byte(1) == 5 && bits == 8 && !h.Has(at, 769))
        return gLoadFailure::Damaged;
    // Rule: a run codes at most 63 bytes in two (rows crossed), whatever the
    // header says of its coding.
    gAnnounce(size, width, height, bits <= 8 ? 8 : 24,
              128 + RunCoded(1, gTimes(height, gRowBytes(width, bits)), 63, 2));
    return gLoadFailure::None;
}

gLoadFailure ReadGif(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 13))
        return gLoadFailure::Damaged;
    uint64_t at = 13;
    if (h.Byte(10) & 0x80)
        at += 3 * (uint64_t(2) << (h.Byte(10) & 7));
    // Extensions up to the first image, which is the one decoded.
    for (;;)
    {
        if (!h.Has(at, 1))
            return gLoadFailure::Damaged;
        const unsigned block = h.Byte(at);
        if (block == 0x2C)
            break;
        if (block != 0x21 || !h.Has(at, 2))
            return gLoadFailure::Damaged;
        at += 2;
        for (;;)
        {
            if (!h.Has(at, 1))
                return gLoadFailure::Damaged;
            const unsigned length = h.Byte(at);
            at += 1 + length;
            if (length == 0)
                break;
        }
    }
    if (!h.Has(at, 10))
        return gLoadFailure::Damaged;
    const uint64_t width = h.Little16(at + 5);
    const uint64_t height = h.Little16(at + 7);
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;
    // Rule: the image descriptor, then LZW at its best (a deferred clear
    // keeps the longest strings in use) over every pixel.
    gAnnounce(size, width, height, 8, gPlus(at + 10, gCeilDiv(width * height, gLzwBestRatio)));
    return gLoadFailure::None;
}

// Interchange file format bitmaps: a BMHD chunk among the form's first chunks.
gLoadFailure ReadIff(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 12))
        return gLoadFailure::Damaged;
    const bool chunky = std::memcmp(h.At(8), "PBM ", 4) == 0;
    for (uint64_t at = 12;; at += 8 + ((uint64_t(h.Big32(at + 4)) + 1) & ~uint64_t(1)))
    {
        if (!h.Has(at, 8))
            return gLoadFailure::Damaged;
        if (std::memcmp(h.At(at), "BMHD", 4) != 0)
            continue;
        if (!h.Has(at + 8, 20))
            return gLoadFailure::Damaged;
        const uint64_t width = h.Big16(at + 8);
        const uint64_t height = h.Big16(at + 10);
        const uint64_t planes = h.Byte(at + 16) + (h.Byte(at + 17) == 1 ? 1 : 0);
        if (width == 0 || height == 0 || planes == 0)
            return gLoadFailure::None;
        const uint64_t rowBytes = chunky ? (width + 1) & ~uint64_t(1) : gCeilDiv(width, 16) * 2;
        const uint64_t rows = chunky ? height : height * planes;
        // Rule: each plane's rows whole, or in ByteRun1 at best: two bytes
        // for 128 within a row of each plane.
        const uint64_t data = h.Byte(at + 18) == 1 ? RunCoded(rows, rowBytes, 128, 2) : rows * rowBytes;
        gAnnounce(size, width, height, planes <= 8 ? 8 : 32, gPlus(at + 28, data));
        return gLoadFailure::None;
    }
}

gLoadFailure ReadWbmp(const gHeaderBytes& h, gAnnouncedSize* size)
{
    // Type 0, a fixed header byte, then the width and height as multi-byte
    // numbers; extension headers are left to the decoder.
    if (!h.Has(0, 2))
        return gLoadFailure::Damaged;
    if (h.Byte(0) != 0 || (h.Byte(1) & 0x80))
        return gLoadFailure::None;
    uint64_t at = 2;
    uint64_t dimensions[2] = {};
    for (uint64_t& value : dimensions)
    {
        for (int length = 0;; ++length)
        {
            if (!h.Has(at, 1) || length == 5)
                return gLoadFailure::Damaged;
            const unsigned byte = h.Byte(at++);
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80))
                break;
        }
    }
    if (dimensions[0] == 0 || dimensions[1] == 0)
        return gLoadFailure::None;
    // Rule: rows of one bit a pixel, each padded to a byte.
    gAnnounce(size, dimensions[0], dimensions[1], 8, at + gTimes(gCeilDiv(dimensions[0], 8), dimensions[1]));
    return gLoadFailure::None;
}

gLoadFailure ReadPsd(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 26))
        return gLoadFailure::Damaged;
    const bool large = h.Big16(4) == 2; // the large document format's longer lengths
    const uint64_t channels = h.Big16(12);
    const uint64_t height = h.Big32(14);
    const uint64_t width = h.Big32(18);
    const uint64_t depth = h.Big16(22);
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;
    if (channels == 0 || depth == 0)
        return gLoadFailure::None;
    // The colour mode data, the image resources and the layers, each a
    // length and that many bytes; then the merged picture's coding.
    uint64_t at = 26;
    for (const uint64_t lengthBytes : {uint64_t(4), uint64_t(4), uint64_t(large ? 8 : 4)})
    {
        if (!h.Has(at, lengthBytes))
        {
            at = gPlus(at, lengthBytes);
            break;
        }
        const uint64_t length = lengthBytes == 8 ? uint64_t(h.Big32(at)) << 32 | h.Big32(at + 4) : h.Big32(at);
        at = gPlus(at + lengthBytes, length);
    }
    const uint64_t rows = gTimes(height, channels);
    const uint64_t rowBytes = gRowBytes(width, depth);
    uint64_t data = 0;
    const unsigned compression = h.Has(at, 2) ? h.Big16(at) : ~0u;
    if (compression == 0)
    {
        // Rule: raw, every row of every channel whole.
        data = gTimes(rows, rowBytes);
    }
    else if (compression == 1)
    {
        // Rule: a table of every row's length, then PackBits at best: two
        // bytes for 128 of a row.
        data = gPlus(gTimes(rows, large ? 4 : 2), RunCoded(rows, rowBytes, 128, 2));
    }
    // Rule for other codings: the sections and the coding field alone.
    gAnnounce(size, width, height, gTimes(std::min<uint64_t>(channels, 4), std::max<uint64_t>(depth, 8)),
              gPlus(gPlus(at, 2), data));
    return gLoadFailure::None;
}

gLoadFailure ReadSunRaster(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 32))
        return gLoadFailure::Damaged;
    const uint64_t width = h.Big32(4);
    const uint64_t height = h.Big32(8);
    const uint64_t depth = h.Big32(12);
    if (width == 0 || height == 0 || depth == 0 || depth > 32)
        return gLoadFailure::None;
    const uint64_t rowBytes = (gRowBytes(width, depth) + 1) & ~uint64_t(1);
    // Rule: the colour map, then rows padded to two bytes, raw or (type 2)
    // in runs of up to 256 bytes in three.
    const uint64_t data = h.Big32(20) == 2 ? RunCoded(1, gTimes(height, rowBytes), 256, 3) : gTimes(height, rowBytes);
    gAnnounce(size, width, height, depth <= 8 ? 8 : 32, gPlus(32 + uint64_t(h.Big32(28)), data));
    return gLoadFailure::None;
}

gLoadFailure ReadPng(const gHeaderBytes& h, uint64_t at, gAnnouncedSize* size)
{
    if (!h.Has(at, 29) || std::memcmp(h.At(at + 12), "IHDR", 4) != 0)
        return gLoadFailure::Damaged;
    const uint64_t width = h.Big32(at + 16);
    const uint64_t height = h.Big32(at + 20);
    const uint64_t depth = h.Byte(at + 24);
    const unsigned colour = h.Byte(at + 25);
    const uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (width == 0 || height == 0 || depth == 0)
        return gLoadFailure::None;
    // Rule: deflate at its best over the rows, which each begin with a
    // filter byte.
    const uint64_t raw = gTimes(height, gPlus(gRowBytes(width, gTimes(channels, depth)), 1));
    gAnnounce(size, width, height, gTimes(channels, std::max<uint64_t>(depth, 8)),
              at + 33 + gCeilDiv(raw, gDeflateBestRatio));
    return gLoadFailure::None;
}

// Text numbers one after the other from `*at`, each as gReadTextNumber reads
// it; false when one is not there whole.
bool ReadTextNumbers(const gHeaderBytes& h, size_t* at, gBeforeNumber before, std::initializer_list<uint64_t*> numbers)
{
    for (uint64_t* number : numbers)
        if (gReadTextNumber(h.At(0), h.Size(), at, before, number) != gTextNumber::Read)
            return false;
    return true;
}

gLoadFailure ReadPfm(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 3))
        return gLoadFailure::Damaged;
    const uint64_t channels = h.Byte(1) == 'F' ? 3 : 1;
    // The width and height after the magic line, which may carry a comment.
    size_t at = 2;
    uint64_t dimensions[2] = {};
    if (!ReadTextNumbers(h, &at, gBeforeNumber::SpacesAndComments, {&dimensions[0], &dimensions[1]}))
        return gLoadFailure::Damaged;
    if (dimensions[0] == 0 || dimensions[1] == 0)
        return gLoadFailure::Damaged;
    // Rule: after the text, every pixel's samples as 4-byte floats.
    const uint64_t data = gTimes(gTimes(dimensions[0], dimensions[1]), channels * 4);
    gAnnounce(size, dimensions[0], dimensions[1], channels * 32, gPlus(at, data));
    return gLoadFailure::None;
}

// Radiance pictures: text lines up to an empty one, then "-Y height +X width".
gLoadFailure ReadRadiance(const gHeaderBytes& h, gAnnouncedSize* size)
{
    size_t at = 0;
    bool empty = false;
    while (!empty)
    {
        const uint64_t start = at;
        while (h.Has(at, 1) && h.Byte(at) != '\n')
            ++at;
        if (!h.Has(at, 1))
            return gLoadFailure::Damaged;
        empty = at == start;
        ++at;
    }
    uint64_t height = 0, width = 0;
    if (!h.Has(at, 3) || std::memcmp(h.At(at), "-Y", 2) != 0)
        return gLoadFailure::None; // another orientation: the decoder says what it makes of it
    at += 2;
    if (!ReadTextNumbers(h, &at, gBeforeNumber::Spaces, {&height}))
        return gLoadFailure::Damaged;
    while (h.Has(at, 1) && h.Byte(at) != 'X')
        ++at;
    ++at;
    if (!ReadTextNumbers(h, &at, gBeforeNumber::Spaces, {&width}))
        return gLoadFailure::Damaged;
    if (width == 0 || height == 0)
        return gLoadFailure::None;
    // Rule: rows of 8 to 32767 pixels may be run-coded: four bytes, then
    // each of the four components in runs of up to 127 in two bytes; other
    // rows four bytes a pixel.
    const uint64_t row = width >= 8 && width <= 0x7FFF ? 4 + 8 * gCeilDiv(width, 127) : 4 * width;
    gAnnounce(size, width, height, 96, gPlus(at, gTimes(height, row)));
    return gLoadFailure::None;
}

gLoadFailure ReadSgi(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 512))
        return gLoadFailure::Damaged;
    const uint64_t bytesPerSample = h.Byte(3);
    // The dimension field says which sizes count: one row of the width, one
    // channel of the width and height, or all three.
    const unsigned dimension = h.Big16(4);
    const uint64_t width = h.Big16(6);
    const uint64_t height = dimension == 1 ? 1 : h.Big16(8);
    const uint64_t channels = dimension < 3 ? 1 : std::max<uint64_t>(h.Big16(10), 1);
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;
    if (bytesPerSample == 0)
        return gLoadFailure::None;
    const uint64_t rows = height * channels;
    // Rule: run-coded rows may share their runs, so only the two tables of
    // every row's start and length are certain; plain rows are stored whole.
    const uint64_t data = h.Byte(2) == 1 ? rows * 8 : rows * width * bytesPerSample;
    gAnnounce(size, width, height, std::min<uint64_t>(channels, 4) * 8 * bytesPerSample, 512 + data);
    return gLoadFailure::None;
}

// A JPEG 2000 codestream's size segment at `at`: the picture is the image
// area less its offset. The codec holds every sample of every component as a
// 32-bit number, in its picture and again in the tile it decodes, before the
// decoder converts them.
// Rule: none; the codestream's coding leaves the least bytes unknown.
gLoadFailure ReadCodestreamSize(const gHeaderBytes& h, uint64_t at, gAnnouncedSize* size)
{
    if (!h.Has(at, 42) || h.Big16(at) != 0xFF4F || h.Big16(at + 2) != 0xFF51)
        return gLoadFailure::None; // no size segment where it belongs: the decoder says what is wrong
    const uint64_t right = h.Big32(at + 8), bottom = h.Big32(at + 12);
    const uint64_t left = h.Big32(at + 16), top = h.Big32(at + 20);
    const uint64_t components = h.Big16(at + 40);
    if (right <= left || bottom <= top || components == 0)
        return gLoadFailure::Damaged;
    gAnnounce(size, right - left, bottom - top, gTimes(components, 64), 0);
    return gLoadFailure::None;
}

gLoadFailure ReadJpeg2000Codestream(const gHeaderBytes& h, gAnnouncedSize* size)
{
    return ReadCodestreamSize(h, 0, size);
}

// A JPEG 2000 file: boxes of a 4-byte length (1: an 8-byte one follows the
// type; 0: to the file's end) and a 4-byte type; the codestream box "jp2c"
// holds the codestream, whose size segment the decoder reads.
gLoadFailure ReadJpeg2000File(const gHeaderBytes& h, gAnnouncedSize* size)
{
    uint64_t at = 0;
    while (h.Has(at, 8))
    {
        uint64_t length = h.Big32(at);
        uint64_t header = 8;
        if (length == 1)
        {
            if (!h.Has(at, 16))
                return gLoadFailure::None;
            length = uint64_t(h.Big32(at + 8)) << 32 | h.Big32(at + 12);
            header = 16;
        }
        if (std::memcmp(h.At(at + 4), "jp2c", 4) == 0)
            return ReadCodestreamSize(h, at + header, size);
        if (length == 0 || length < header || length > h.Size() - at)
            return gLoadFailure::None;
        at += length;
    }
    return gLoadFailure::None;
}

// XBM text: "#define NAME_width N" and "NAME_height" (the decoder takes a name
// of "width" or "height" alone too) before the bits' declaration.
// Rule: at best two characters ("0,") for each byte of eight pixels.
gLoadFailure ReadXbm(const gHeaderBytes& h, gAnnouncedSize* size)
{
    const std::string text(reinterpret_cast<const char*>(h.At(0)), std::min<uint64_t>(h.Size(), kXbmHeaderBytes));
    uint64_t dimensions[2] = {};
    bool found[2] = {};
    for (size_t line = 0; line < text.size() && text[line] != '{';)
    {
        size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        char name[64] = {};
        long long value = 0;
        if (std::sscanf(text.substr(line, end - line).c_str(), "#define %63s %lld", name, &value) == 2)
        {
            const char* underscore = std::strrchr(name, '_');
            const std::string type = underscore ? underscore + 1 : name;
            for (int i = 0; i < 2; ++i)
                if (type == (i == 0 ? "width" : "height"))
                {
                    // The decoder keeps the number in an int.
                    if (value < 0 || value > 0x7FFFFFFF)
                        return gLoadFailure::Damaged;
                    dimensions[i] = static_cast<uint64_t>(value);
                    found[i] = true;
                }
        }
        line = end + 1;
    }
    if (!found[0] || !found[1])
        return gLoadFailure::None;
    gAnnounce(size, dimensions[0], dimensions[1], 8, gTimes(gTimes(gCeilDiv(dimensions[0], 8), dimensions[1]), 2));
    return gLoadFailure::None;
}

gLoadFailure ReadPngFile(const gHeaderBytes& h, gAnnouncedSize* size)
{
    return ReadPng(h, 0, size);
}

// Animations of PNG or JNG frames, and JNG pictures: a signature, then chunks.
// The decoder decodes the first frame: a PNG (from its IHDR chunk on) or a
// JNG, whose JPEG stream its JDAT chunks hold.
// Rule: a PNG frame's, as a PNG's, from where it starts; a JNG frame's JPEG
// stream holds at least what the JPEG rule asks for its frame.
gLoadFailure ReadAnimation(const gHeaderBytes& h, gAnnouncedSize* size)
{
    if (!h.Has(0, 8))
        return gLoadFailure::Damaged;
    std::vector<unsigned char> jpeg;
    bool jng = false;
    for (uint64_t at = 8; h.Has(at, 12); at = gPlus(at, 12 + uint64_t(h.Big32(at))))
    {
        const unsigned char* type = h.At(at + 4);
        if (!jng && std::memcmp(type, "IHDR", 4) == 0)
            return ReadPng(h, at - 8, size);
        if (std::memcmp(type, "JHDR", 4) == 0)
            jng = true;
        else if (jng && std::memcmp(type, "JDAT", 4) == 0 && h.Has(at + 8, h.Big32(at)))
            jpeg.insert(jpeg.end(), h.At(at + 8), h.At(at + 8) + h.Big32(at));
        else if (jng && std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    if (!jng)
        return gLoadFailure::None;
    gAnnouncedSize frame;
    gReadJpegHeader(jpeg.data(), jpeg.size(), &frame);
    if (!frame.known)
        return gLoadFailure::None;
    // With an alpha channel beside the colours.
    gAnnounce(size, frame.width, frame.height, 32, 0);
    // The file needs its other bytes and the stream's least.
    if (frame.leastFileBytes > jpeg.size())
        size->leastFileBytes = gPlus(h.Size() - jpeg.size(), frame.leastFileBytes);
    return gLoadFailure::None;
}

// A DirectDraw surface: "DDS " and a 124-byte surface description, then the
// first surface (mipmaps follow it and are not read).
// Rule: DXT1 blocks of 4 x 4 pixels in 8 bytes, DXT3 and DXT5 in 16; RGB
// pixels whole. Damaged when they are not all in the file (the decoder would
// decode garbage into the announced picture); other compressions have no
// decoder.
gLoadFailure ReadDds(const gHeaderBytes& h, gAnnouncedSize* size)
{
    constexpr uint64_t kHeaderBytes = 128;
    constexpr uint32_t kPixelFormatFourCC = 0x4;
    constexpr uint32_t kPixelFormatRgb = 0x40;
    if (!h.Has(0, kHeaderBytes) || std::memcmp(h.At(0), "DDS ", 4) != 0)
        return gLoadFailure::Damaged;
    const uint64_t height = h.Little32(12);
    const uint64_t width = h.Little32(16);
    const uint32_t formatFlags = h.Little32(80);
    const unsigned char* fourCC = h.At(84);
    const uint64_t bitsPerPixel = h.Little32(88);
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;
    uint64_t needed = 0;
    if (formatFlags & kPixelFormatFourCC)
    {
        const uint64_t blocks = gCeilDiv(width, 4) * gCeilDiv(height, 4);
        if (std::memcmp(fourCC, "DXT1", 4) == 0)
            needed = blocks * 8;
        else if (std::memcmp(fourCC, "DXT3", 4) == 0 || std::memcmp(fourCC, "DXT5", 4) == 0)
            needed = blocks * 16;
        else
            return gLoadFailure::NotAnImage;
    }
    else if (formatFlags & kPixelFormatRgb)
    {
        if (bitsPerPixel == 0 || bitsPerPixel > 32 || bitsPerPixel % 8 != 0)
            return gLoadFailure::Damaged;
        needed = width * height * (bitsPerPixel / 8);
    }
    else
    {
        return gLoadFailure::NotAnImage;
    }
    size->known = true;
    size->width = width;
    size->height = height;
    size->decodedBytes = width * height * 4;
    return needed > h.Size() - kHeaderBytes ? gLoadFailure::Damaged : gLoadFailure::None;
}

// A PICT picture starts after a 512-byte preamble, or at once in files
// without one: its size word, its frame (top, left, bottom, right) and the
// version opcode of version 1 or 2.
// Rule: every picture has them, and a frame that is not empty; the decoder
// would search a file without them to its end.
gLoadFailure ReadPict(const gHeaderBytes& h, gAnnouncedSize* size)
{
    for (const uint64_t start : {uint64_t(512), uint64_t(0)})
    {
        if (!h.Has(start, 14))
            continue;
        const unsigned char* picture = h.At(start);
        const bool version1 = picture[10] == 0x11 && picture[11] == 0x01;
        const bool version2 = picture[10] == 0x00 && picture[11] == 0x11 && picture[12] == 0x02 && picture[13] == 0xFF;
        if (!version1 && !version2)
            continue;
        const auto side = [&](uint64_t at) { return static_cast<int16_t>(h.Big16(start + at)); };
        const int width = side(8) - side(4);
        const int height = side(6) - side(2);
        if (width <= 0 || height <= 0)
            return gLoadFailure::Damaged;
        size->known = true;
        size->width = static_cast<uint64_t>(width);
        size->height = static_cast<uint64_t>(height);
        size->decodedBytes = size->width * size->height * 4;
        return gLoadFailure::None;
    }
    return gLoadFailure::Damaged;
}

// The readers of their own files, each with its rule.
gLoadFailure ReadJpeg(const gHeaderBytes& h, gAnnouncedSize* size)
{
    return gReadJpegHeader(h.At(0), h.Size(), size);
}

gLoadFailure ReadTiff(const gHeaderBytes& h, gAnnouncedSize* size)
{
    return gReadTiffHeader(h.At(0), h.Size(), size);
}

gLoadFailure ReadPnm(const gHeaderBytes& h, gAnnouncedSize* size)
{
    return gReadPnmHeader(h.At(0), h.Size(), size);
}

// Every format whose header the decoder reads itself, and its reader.
struct gHeaderReader
{
    FREE_IMAGE_FORMAT format;
    gLoadFailure (*read)(const gHeaderBytes& h, gAnnouncedSize* size);
};

const gHeaderReader kHeaderReaders[] = {
    {FIF_BMP, ReadBitmap},       {FIF_DDS, ReadDds},       {FIF_GIF, ReadGif},
    {FIF_HDR, ReadRadiance},     {FIF_ICO, ReadIcon},      {FIF_J2K, ReadJpeg2000Codestream},
    {FIF_JP2, ReadJpeg2000File}, {FIF_IFF, ReadIff},       {FIF_JNG, ReadAnimation},
    {FIF_JPEG, ReadJpeg},        {FIF_MNG, ReadAnimation}, {FIF_PBM, ReadPnm},
    {FIF_PBMRAW, ReadPnm},       {FIF_PCX, ReadPcx},       {FIF_PFM, ReadPfm},
    {FIF_PGM, ReadPnm},          {FIF_PGMRAW, ReadPnm},    {FIF_PICT, ReadPict},
    {FIF_PNG, ReadPngFile},      {FIF_PPM, ReadPnm},       {FIF_PPMRAW, ReadPnm},
    {FIF_PSD, ReadPsd},          {FIF_RAS, ReadSunRaster}, {FIF_SGI, ReadSgi},
    {FIF_TARGA, ReadTarga},      {FIF_TIFF, ReadTiff},     {FIF_WBMP, ReadWbmp},
    {FIF_XBM, ReadXbm},
};

} // namespace

bool gReadsHeader(FREE_IMAGE_FORMAT format)
{
    for (const gHeaderReader& reader : kHeaderReaders)
        if (reader.format == format)
            return true;
    return false;
}

gLoadFailure gReadHeader(FREE_IMAGE_FORMAT format, const unsigned char* bytes, uint64_t fileBytes, gAnnouncedSize* size)
{
    const gHeaderBytes h(bytes, bytes ? fileBytes : 0);
    for (const gHeaderReader& reader : kHeaderReaders)
    {
        if (reader.format == format)
            return reader.read(h, size);
    }
    return gLoadFailure::None;
}
