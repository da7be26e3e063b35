/*
 * Takes picture sizes from DDS and PICT headers with plain file reads, without decoding any
 * pixels. The DDS check also works out how many bytes the first surface takes and compares them
 * with what follows the header, while the PICT reader only looks for a usable frame. Both fill the
 * caller's size only after the header fields have passed, and both read through ReadAt, which puts
 * the file back at its start.
 */
#include "image/decoder/header_checks.h"

#include <cstring>
#include <initializer_list>

namespace
{

constexpr size_t kDdsHeaderBytes = 128; // "DDS " and the 124-byte surface description
constexpr uint32_t kDdsPixelFormatFourCC = 0x4;
constexpr uint32_t kDdsPixelFormatRgb = 0x40;

uint32_t Little32(const unsigned char* bytes)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the sign
    // bit of an int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

int Big16(const unsigned char* bytes)
{
    // Frame coordinates are signed: the bytes FF FE give -2.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
}

bool ReadAt(FILE* file, long offset, unsigned char* bytes, size_t count)
{
    const bool read = std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
    std::fseek(file, 0, SEEK_SET);
    return read;
}

uint64_t Blocks(uint64_t pixels)
{
    // Rounds up, because a partly covered block is stored whole: 5 pixels take 2 blocks.
    return pixels == 0 ? 0 : (pixels + 3) / 4;
}

} // namespace

gLoadFailure gCheckDds(FILE* file, uint64_t fileBytes, gAnnouncedSize* size)
{
    unsigned char header[kDdsHeaderBytes];
    if (fileBytes < kDdsHeaderBytes || !ReadAt(file, 0, header, sizeof header) || std::memcmp(header, "DDS ", 4) != 0)
        return gLoadFailure::Damaged;
    const uint64_t height = Little32(header + 12);
    const uint64_t width = Little32(header + 16);
    const uint32_t formatFlags = Little32(header + 80);
    const unsigned char* fourCC = header + 84;
    const uint64_t bitsPerPixel = Little32(header + 88);
    if (width == 0 || height == 0)
        return gLoadFailure::Damaged;

    // The first surface alone; mipmaps follow it and are not read.
    uint64_t needed = 0;
    if (formatFlags & kDdsPixelFormatFourCC)
    {
        // A 5 by 5 picture has 2 * 2 = 4 blocks, so 32 bytes as DXT1 and 64 as DXT3 or DXT5.
        const uint64_t blocks = Blocks(width) * Blocks(height);
        if (std::memcmp(fourCC, "DXT1", 4) == 0)
            needed = blocks * 8;
        else if (std::memcmp(fourCC, "DXT3", 4) == 0 || std::memcmp(fourCC, "DXT5", 4) == 0)
            needed = blocks * 16;
        else
            return gLoadFailure::NotAnImage; // no decoder for other compressions
    }
    else if (formatFlags & kDdsPixelFormatRgb)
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
    // The size is filled in even when the answer is Damaged. The subtraction cannot wrap, since
    // files shorter than the header were turned away at the top.
    return needed > fileBytes - kDdsHeaderBytes ? gLoadFailure::Damaged : gLoadFailure::None;
}

void gReadPictFrame(FILE* file, gAnnouncedSize* size)
{
    // The picture starts after a 512-byte preamble, or at once in files
    // without one: its size word, its frame (top, left, bottom, right) and
    // the version opcode of version 1 or 2.
    for (long start : {512L, 0L})
    {
        unsigned char picture[14];
        // A file too short for the preamble fails here at 512 and is tried again from 0.
        if (!ReadAt(file, start, picture, sizeof picture))
            continue;
        const bool version1 = picture[10] == 0x11 && picture[11] == 0x01;
        const bool version2 = picture[10] == 0x00 && picture[11] == 0x11 && picture[12] == 0x02 && picture[13] == 0xFF;
        if (!version1 && !version2)
            continue;
        // Right minus left, so a frame from -10 to 90 is 100 wide.
        const int width = Big16(picture + 8) - Big16(picture + 4);
        const int height = Big16(picture + 6) - Big16(picture + 2);
        if (width <= 0 || height <= 0)
            return;
        size->known = true;
        size->width = static_cast<uint64_t>(width);
        size->height = static_cast<uint64_t>(height);
        size->decodedBytes = size->width * size->height * 4;
        return;
    }
}
