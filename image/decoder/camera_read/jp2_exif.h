#pragma once
// The camera data a JPEG 2000 file keeps in boxes of their own: "uuid"
// boxes whose identifiers name EXIF (a TIFF structure, as a JPEG's EXIF
// segment holds it after its "Exif\0\0"), IPTC or XMP; the boxes walked one
// by one, and the file as Exiv2 is given it for the IPTC.

#include "image/decoder/camera_read/exif_chunks.h"

#include <cstddef>
#include <functional>
#include <vector>

// One top-level box.
struct gJp2Box
{
    const unsigned char* type;
    const unsigned char* data;
    size_t size;
    size_t at;    // from the file's start
    size_t bytes; // the whole box
};

// The identifiers of the "uuid" boxes of camera data, as the writers of
// JPEG 2000 files and the metadata readers name them.
extern const unsigned char kJp2ExifUuid[16];
extern const unsigned char kJp2IptcUuid[16];
extern const unsigned char kJp2XmpUuid[16];

// True for a "uuid" box whose identifier is `uuid`.
bool gIsJp2UuidBox(const gJp2Box& box, const unsigned char (&uuid)[16]);

// Gives `visit` each top-level box of the JPEG 2000 file `file` in turn,
// walked by their lengths up to the first that runs past the bytes, until
// it answers false. False when the file lacks the JPEG 2000 signature box.
bool gForEachJp2Box(const unsigned char* file, size_t size, const std::function<bool(const gJp2Box&)>& visit);

// The TIFF structure of the first EXIF box among the file's top-level boxes
// (past an "Exif\0\0" that some writers put before it, as gExifTiffIn takes
// it); Damaged when that box holds no TIFF header, None for a file without
// one or without the JPEG 2000 signature box.
gExifChunk gFindJp2ExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize);

// The JPEG 2000 file as Exiv2 is given it for its IPTC: its signature box
// and its IPTC boxes alone (Exiv2 would read the XMP of the others, the XMP
// packet before the decoding process has bounded it, and the EXIF's). Empty
// for a file without the signature box.
std::vector<unsigned char> gJp2ForIptc(const unsigned char* file, size_t size);
