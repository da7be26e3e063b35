/*
 * Looks for a file's first XMP packet by the rules of its container and returns it as a copy, with
 * a verdict. The container picks one searcher, which walks the segments, chunks, resources or
 * boxes and stops at the first match, even if that one is empty, too large or damaged. Each match
 * goes through one size check before any byte is copied into the result.
 */
#include "image/decoder/camera_read/xmp_packet_find.h"

#include "image/decoder/camera_read/jp2_exif.h"
#include "image/decoder/camera_read/psd_exif.h"
#include "image/decoder/camera_read/raw_profile_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// An APP1 segment's XMP starts after this name and its NUL.
const char kJpegXmpName[] = "http://ns.adobe.com/xap/1.0/";
// The image resource that holds the XMP packet, as Photoshop numbers it.
constexpr uint32_t kPsdXmpResource = 0x0424;

// The bound itself is allowed: with a bound of 100, a packet of 100 bytes is copied, one of 101 is
// TooLarge with nothing copied, and an empty one counts as None.
gFoundXmpPacket Found(const unsigned char* packet, size_t size, size_t bound)
{
    gFoundXmpPacket found;
    if (size > bound)
        found.found = gXmpPacketFound::TooLarge;
    else if (size > 0)
    {
        found.found = gXmpPacketFound::Found;
        found.packet.assign(reinterpret_cast<const char*>(packet), size);
    }
    return found;
}

// From the first '<' on.
gFoundXmpPacket FromItsFirstTag(gFoundXmpPacket found)
{
    // Without a '<' the packet stays whole, and a verdict without a packet passes through
    // unchanged. Trimming comes after the size check, so text before the tag counts towards the
    // bound.
    const size_t tag = found.packet.find('<');
    if (tag != std::string::npos && tag > 0)
        found.packet.erase(0, tag);
    return found;
}

gFoundXmpPacket InJpeg(const gFileParts& parts, size_t bound)
{
    // The array's size includes the NUL, so the packet starts at byte 29; gIsXmpSegment has
    // checked that length, so the subtraction cannot wrap.
    for (const gJpegSegment& segment : parts.jpeg.list)
        if (gIsXmpSegment(segment))
            return Found(segment.data + sizeof kJpegXmpName, segment.dataSize - sizeof kJpegXmpName, bound);
    return {};
}

gFoundXmpPacket InPngText(const gPngText& text, size_t bound)
{
    std::vector<unsigned char> read;
    gFoundXmpPacket found;
    if (text.keyword.substr(0, kPngRawXmpKeyword.size()) == kPngRawXmpKeyword)
    {
        switch (gReadRawProfileText(text.text, text.size, text.compressed, bound, &read))
        {
        case gRawProfileText::Read:
            return FromItsFirstTag(Found(read.data(), read.size(), bound));
        case gRawProfileText::TooLarge:
            found.found = gXmpPacketFound::TooLarge;
            return found;
        case gRawProfileText::Damaged:
            found.found = gXmpPacketFound::Damaged;
            return found;
        }
    }
    if (!text.compressed)
        return FromItsFirstTag(Found(text.text, text.size, bound));
    // A byte past the bound tells a packet too large.
    if (!gInflateAtMost(text.text, text.size, bound + 1, &read))
    {
        found.found = gXmpPacketFound::Damaged;
        return found;
    }
    // Up to one byte over the bound may arrive here: 101 bytes under a bound of 100 become
    // TooLarge in Found.
    return FromItsFirstTag(Found(read.data(), read.size(), bound));
}

gFoundXmpPacket InChunks(const gFileChunks& chunks, size_t bound)
{
    for (const gChunk& chunk : chunks.chunks)
    {
        if (chunks.kind == gChunkedFile::Webp && std::memcmp(chunk.type, "XMP ", 4) == 0)
            return Found(chunk.data, chunk.dataSize, bound);
        gPngText text;
        // The keyword is compared only after gReadPngText has accepted the chunk and filled
        // `text`.
        if (chunks.kind == gChunkedFile::Png && gReadPngText(chunk, &text) &&
            (text.keyword.substr(0, kPngXmpKeyword.size()) == kPngXmpKeyword ||
             text.keyword.substr(0, kPngRawXmpKeyword.size()) == kPngRawXmpKeyword))
            return InPngText(text, bound);
    }
    return {};
}

gFoundXmpPacket InPsd(const unsigned char* file, size_t size, size_t bound)
{
    gFoundXmpPacket found;
    // The callback returns true to go on to the next resource and false to end the walk, so a
    // later XMP resource cannot replace the first.
    gForEachPsdResource(file, size, [&](const gPsdResource& resource) {
        if (resource.id != kPsdXmpResource)
            return true;
        found = Found(resource.data, resource.size, bound);
        return false;
    });
    return found;
}

gFoundXmpPacket InJp2(const unsigned char* file, size_t size, size_t bound)
{
    gFoundXmpPacket found;
    gForEachJp2Box(file, size, [&](const gJp2Box& box) {
        if (!gIsJp2UuidBox(box, kJp2XmpUuid))
            return true;
        // The box's data open with the UUID itself, so the packet begins just after it.
        found = FromItsFirstTag(Found(box.data + sizeof kJp2XmpUuid, box.size - sizeof kJp2XmpUuid, bound));
        return false;
    });
    return found;
}

} // namespace

// The length is tested before the comparison, so a shorter segment is not read past its end.
bool gIsXmpSegment(const gJpegSegment& segment)
{
    // The name with its NUL.
    return segment.marker == 0xE1 && segment.dataSize >= sizeof kJpegXmpName &&
           std::memcmp(segment.data, kJpegXmpName, sizeof kJpegXmpName) == 0;
}

gFoundXmpPacket gFindXmpPacket(const unsigned char* file, size_t size, const gFileParts& parts, size_t bound)
{
    switch (parts.container)
    {
    case gFileContainer::Jpeg:
        return InJpeg(parts, bound);
    case gFileContainer::Png:
    case gFileContainer::Webp:
        return InChunks(parts.chunks, bound);
    case gFileContainer::Psd:
        return InPsd(file, size, bound);
    case gFileContainer::Jp2:
        return InJp2(file, size, bound);
    case gFileContainer::Tiff:
    case gFileContainer::Other:
        return {};
    }
    return {};
}
