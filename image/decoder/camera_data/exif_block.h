#pragma once
// Finding a file's EXIF block, in the decoding process, before its
// photograph's metadata are read.

#include "image/camera_data/camera_data_census.h"

#include <cstddef>
#include <vector>

// The EXIF block of a file held in memory, found once with its census: a
// TIFF's whole bytes, a PNG's or a WebP's EXIF chunk (gFindExifChunk), or of
// a JPEG's EXIF (APP1) segments the one with the most tags (the first of
// those with as many), which is the one Exiv2 is given when the
// photograph's metadata are read.
struct gFoundExifBlock
{
    const unsigned char* block = nullptr;
    size_t size = 0;
    gCameraCensus census;
    std::vector<gCameraTag> valueless; // as gTakeCameraCensus tells them
    bool inChunk = false;              // a PNG's or WebP's EXIF chunk
    size_t jpegSegments = 0;           // a JPEG's EXIF segments, this one among them
    // The census of each of a JPEG's other EXIF segments (an editor's
    // beside the camera's), in the file's order.
    std::vector<gCameraCensus> others;
};

// False, with `out` empty, for a file without such a block. Throws nothing
// but std::bad_alloc.
bool gFindExifBlock(const unsigned char* file, size_t size, gFoundExifBlock* out);
