/*
 * Walks the top-level boxes of a JPEG 2000 file held in memory and picks camera data out of its
 * "uuid" boxes. gForEachJp2Box does the length parsing and the bounds checks; the EXIF and IPTC
 * functions pass it callbacks that test each box with gIsJp2UuidBox and keep their results in
 * captured variables. The EXIF search stops at its first match, while the IPTC one goes on and
 * gathers every match into a new, smaller file.
 */
#include "image/decoder/camera_read/jp2_exif.h"

#include "image/decoder/camera_read/big_endian_number.h"

#include <cstdint>
#include <cstring>

namespace
{

// The signature box every JPEG 2000 file of boxes starts with.
const unsigned char kSignatureBox[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};

} // namespace

const unsigned char kJp2ExifUuid[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};
const unsigned char kJp2IptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                        0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
const unsigned char kJp2XmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                       0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

bool gIsJp2UuidBox(const gJp2Box& box, const unsigned char (&uuid)[16])
{
    // The size test also lets callers take the 16 identifier bytes off a matching box's size
    // without wrapping below zero.
    return std::memcmp(box.type, "uuid", 4) == 0 && box.size >= sizeof uuid &&
           std::memcmp(box.data, uuid, sizeof uuid) == 0;
}

bool gForEachJp2Box(const unsigned char* file, size_t size, const std::function<bool(const gJp2Box&)>& visit)
{
    if (!file || size < sizeof kSignatureBox || std::memcmp(file, kSignatureBox, sizeof kSignatureBox) != 0)
        return false;
    // Each box: its length (the whole box; 1: a 64-bit length follows the
    // type; 0: up to the file's end), its type, its data.
    for (size_t at = 0; size - at >= 8;)
    {
        uint64_t length = gBigEndianNumber(file + at, 4);
        size_t header = 8;
        if (length == 1)
        {
            if (size - at < 16)
                break;
            length = gBigEndianNumber(file + at + 8, 8);
            header = 16;
        }
        else if (length == 0)
            length = size - at;
        // A length under its own header, say 5 with a header of 8, would wrap the data size. One
        // past the end would push `at` over `size`, and the loop's unsigned `size - at` relies on
        // that never happening.
        if (length < header || length > size - at)
            break;
        if (!visit(gJp2Box{file + at + 4, file + at + header, static_cast<size_t>(length) - header, at,
                           static_cast<size_t>(length)}))
            break;
        at += static_cast<size_t>(length);
    }
    // Damage after the signature and a visitor's stop both end here, so true says nothing about
    // whether the walk reached the end.
    return true;
}

gExifChunk gFindJp2ExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize)
{
    gExifChunk found = gExifChunk::None;
    gForEachJp2Box(file, size, [&](const gJp2Box& box) {
        if (!gIsJp2UuidBox(box, kJp2ExifUuid))
            return true;
        found = gExifTiffIn(box.data + sizeof kJp2ExifUuid, box.size - sizeof kJp2ExifUuid, block, blockSize)
                    ? gExifChunk::Read
                    : gExifChunk::Damaged;
        return false;
    });
    return found;
}

std::vector<unsigned char> gJp2ForIptc(const unsigned char* file, size_t size)
{
    std::vector<unsigned char> copy;
    if (!gForEachJp2Box(file, size, [&](const gJp2Box& box) {
            if (gIsJp2UuidBox(box, kJp2IptcUuid))
                copy.insert(copy.end(), file + box.at, file + box.at + box.bytes);
            return true;
        }))
        return {};
    // The walk visits the signature box too, but its type is not "uuid", so the copy holds it just
    // once.
    copy.insert(copy.begin(), kSignatureBox, kSignatureBox + sizeof kSignatureBox);
    return copy;
}
