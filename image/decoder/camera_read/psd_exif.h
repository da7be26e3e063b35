#pragma once
// The EXIF block a Photoshop file keeps among its image resources.

#include "image/decoder/camera_read/exif_chunks.h"

#include <cstddef>

// The TIFF structure of the first EXIF resource (1058) of the Photoshop
// file `file`, walked by the resources' lengths, none past the bytes;
// Damaged when that resource holds no TIFF header, None for other files and
// when there is none.
gExifChunk gFindPsdExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize);
