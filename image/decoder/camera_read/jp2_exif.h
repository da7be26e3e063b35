#pragma once
// The EXIF block a JPEG 2000 file keeps in a box of its own: a "uuid" box
// whose identifier names EXIF, holding a TIFF structure as a JPEG's EXIF
// segment holds it after its "Exif\0\0"; and the boxes walked one by one.

#include "image/decoder/camera_read/exif_chunks.h"

#include <cstddef>
#include <functional>

// One top-level box.
struct gJp2Box
{
    const unsigned char* type;
    const unsigned char* data;
    size_t size;
    size_t at;    // from the file's start
    size_t bytes; // the whole box
};

// The identifier of the "uuid" box that holds the EXIF block, as the
// writers of JPEG 2000 camera files and the metadata readers name it.
extern const unsigned char kJp2ExifUuid[16];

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
