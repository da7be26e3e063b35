#pragma once
// The EXIF block a JPEG 2000 file keeps in a box of its own: a "uuid" box
// whose identifier names EXIF, holding a TIFF structure as a JPEG's EXIF
// segment holds it after its "Exif\0\0".

#include "image/decoder/camera_read/exif_chunks.h"

#include <cstddef>

// The TIFF structure of the first EXIF box among the file's top-level boxes,
// walked by their lengths up to the first that runs past the bytes (past an
// "Exif\0\0" that some writers put before it, as gExifTiffIn takes it);
// Damaged when that box holds no TIFF header, None for a file without one
// or without the JPEG 2000 signature box.
gExifChunk gFindJp2ExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize);
