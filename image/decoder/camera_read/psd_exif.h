#pragma once
// The camera data a Photoshop file keeps among its image resources: the EXIF
// block's resource, the resources walked one by one, and the file as Exiv2
// is given it for the IPTC.

#include "image/decoder/camera_read/exif_chunks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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

// The Photoshop file as Exiv2 is given it for its IPTC: its header, no
// colour mode data, and of its image resources the IPTC ones alone (Exiv2
// would read the EXIF and the XMP of the others, the XMP packet before the
// decoding process has bounded it). Empty for a file that is no Photoshop
// file.
std::vector<unsigned char> gPsdForIptc(const unsigned char* file, size_t size);
