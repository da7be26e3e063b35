/*
 * Walks the image resources of a Photoshop file held in memory to find its EXIF block or to build
 * a reduced file for reading the IPTC. gForEachPsdResource does the parsing and bounds checks, and
 * its two callers choose resources by number in their callbacks. The EXIF block is handed out as a
 * pointer into the caller's bytes, so it lasts only as long as they do; the reduced file is a copy
 * of its own.
 */
#include "image/decoder/camera_read/psd_exif.h"

#include "image/decoder/camera_read/big_endian_number.h"
#include "image/tiff/tiff_bytes.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// The image resource that holds the EXIF block, as Photoshop numbers it.
constexpr uint32_t kExifResource = 0x0422;
// "8BPS", version, reserved, channels, height, width, depth, colour mode.
constexpr size_t kHeaderBytes = 26;

// Appends the lowest `bytes` bytes of `value`, highest first: 258 in 4 bytes becomes 0, 0, 1, 2.
void PutBigEndian(std::vector<unsigned char>* out, uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(value >> shift));
}

} // namespace

bool gForEachPsdResource(const unsigned char* file, size_t size, const std::function<bool(const gPsdResource&)>& visit)
{
    if (!file || size < kHeaderBytes + 4 || std::memcmp(file, "8BPS", 4) != 0)
        return false;
    // The colour mode's data, then the image resources, each a length first.
    size_t at = kHeaderBytes;
    const uint64_t modeData = gBigEndianNumber(file + at, 4);
    // Subtracting from what is left, rather than adding to `at`, keeps a huge length from
    // overflowing. The file already counts as a Photoshop one, so a bad length here gives true
    // with nothing visited.
    if (modeData > size - at - 4 || size - at - 4 - modeData < 4)
        return true;
    at += 4 + static_cast<size_t>(modeData);
    const uint64_t resourcesBytes = gBigEndianNumber(file + at, 4);
    at += 4;
    if (resourcesBytes > size - at)
        return true;
    const size_t end = at + static_cast<size_t>(resourcesBytes);
    // Each: a signature, its number, its name (a length, then the name, padded
    // to an even length), its data's length and the data (padded likewise).
    while (end - at >= 12 && Exiv2::Photoshop::isIrb(file + at, 4))
    {
        const uint64_t id = gBigEndianNumber(file + at + 4, 2);
        // Counts the length byte with the name and rounds up to even: an empty name takes 2 bytes,
        // one of 3 takes 4, one of 4 takes 6.
        const size_t nameBytes = (size_t(file[at + 6]) + 2) & ~size_t(1);
        if (nameBytes > end - at - 6 || end - at - 6 - nameBytes < 4)
            return true;
        const size_t dataAt = at + 6 + nameBytes + 4;
        const uint64_t dataBytes = gBigEndianNumber(file + dataAt - 4, 4);
        if (dataBytes > end - dataAt)
            return true;
        // Odd data has a padding byte after it: 5 bytes of data move `next` on by 6. When the
        // section ends without that byte, `next` is one past `end`; the resource is still visited,
        // its `bytes` cut to what is there.
        const size_t next = dataAt + static_cast<size_t>(dataBytes + (dataBytes & 1));
        if (!visit(gPsdResource{static_cast<uint32_t>(id), file + dataAt, static_cast<size_t>(dataBytes), at,
                                std::min(next, end) - at}))
            return true;
        // Going on would make the unsigned `end - at` wrap to a huge number and the loop read past
        // the section.
        if (next > end)
            return true;
        at = next;
    }
    return true;
}

gExifChunk gFindPsdExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize)
{
    gExifChunk found = gExifChunk::None;
    gForEachPsdResource(file, size, [&](const gPsdResource& resource) {
        if (resource.id != kExifResource)
            return true;
        // `block` and `blockSize` are set only for a block with a TIFF header; otherwise the
        // caller's values stay as they were.
        if (!gTiffBytes(resource.data, resource.size).HasHeader())
            found = gExifChunk::Damaged;
        else
        {
            *block = resource.data;
            *blockSize = resource.size;
            found = gExifChunk::Read;
        }
        return false;
    });
    return found;
}

std::vector<unsigned char> gPsdForIptc(const unsigned char* file, size_t size)
{
    std::vector<unsigned char> resources;
    if (!gForEachPsdResource(file, size, [&](const gPsdResource& resource) {
            if (resource.id == Exiv2::Photoshop::iptc_)
                resources.insert(resources.end(), file + resource.at, file + resource.at + resource.bytes);
            return true;
        }))
        return {};
    // The walk's true answer means the file has at least 30 bytes, so the 26 of the header can be
    // copied.
    std::vector<unsigned char> copy(file, file + kHeaderBytes);
    PutBigEndian(&copy, 0, 4);
    // The sum fits 4 bytes, as the resources are separate parts of a section whose own length was
    // read from 4.
    PutBigEndian(&copy, resources.size(), 4);
    copy.insert(copy.end(), resources.begin(), resources.end());
    return copy;
}
