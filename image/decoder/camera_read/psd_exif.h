#pragma once
// The EXIF block a Photoshop file keeps among its image resources, and the
// resources walked one by one.

#include "image/decoder/camera_read/exif_chunks.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// One image resource.
struct gPsdResource
{
    uint32_t id;
    const unsigned char* data;
    size_t size;
    size_t at;    // its signature, from the file's start
    size_t bytes; // the whole resource, its padding with it
};

// Gives `visit` each image resource of the Photoshop file `file` in turn,
// walked by the resources' lengths, until it answers false; the walk stops
// too before a resource that runs past the bytes or past the resources'
// section. False when the file is no Photoshop file.
bool gForEachPsdResource(const unsigned char* file, size_t size, const std::function<bool(const gPsdResource&)>& visit);

// The TIFF structure of the first EXIF resource (1058) of the Photoshop
// file `file`; Damaged when that resource holds no TIFF header, None for
// other files and when there is none.
gExifChunk gFindPsdExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize);
