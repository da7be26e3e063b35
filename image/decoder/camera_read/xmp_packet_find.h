#pragma once
// Finding a file's XMP packet where its container keeps it, in the decoding
// process, on the untrusted file: the packet is taken out of the file itself
// and bounded (xmp_read.h) before Exiv2 parses it. Exiv2 reads the rest of
// the file without it (gChunksForIptc, gPsdForIptc, gJp2ForIptc).

#include "image/decoder/camera_read/exif_block.h"

#include <cstddef>
#include <string>

enum class gXmpPacketFound
{
    None,
    Found,    // in `packet`
    TooLarge, // more bytes than the bound
    Damaged,  // a PNG's text that cannot be inflated or read
};

struct gFoundXmpPacket
{
    gXmpPacketFound found = gXmpPacketFound::None;
    std::string packet;
};

// An APP1 segment of XMP, as Exiv2 reads one: the packet after
// "http://ns.adobe.com/xap/1.0/" and a NUL.
bool gIsXmpSegment(const gJpegSegment& segment);

// The file's first XMP packet where its container keeps one that Exiv2
// reads: a JPEG's first APP1 segment of XMP before its first scan; a PNG's
// first text chunk whose keyword starts with kPngXmpKeyword (its text,
// inflated when compressed) or kPngRawXmpKeyword (a raw profile); a WebP's
// first "XMP " chunk; a Photoshop file's first XMP resource (1060); a JPEG
// 2000 file's first XMP box. A PNG's or a JPEG 2000 file's packet starts at
// its first '<', as Exiv2 reads it (some writers put text before it). A
// TIFF's packet is its first directory's XMP entry, which its caller reads;
// no other container holds one Exiv2 reads. A packet of more than `bound`
// bytes is TooLarge: no more of it is inflated or copied than tells so.
gFoundXmpPacket gFindXmpPacket(const unsigned char* file, size_t size, const gFileParts& parts, size_t bound);
