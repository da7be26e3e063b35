#pragma once
// How much of a TIFF file its camera data take: the EXIF block of a TIFF is
// the file's bytes from its header to the end of its camera data, carried at
// their own offsets, but for the picture that lies between them.

#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/tiff/tiff_bytes.h"

#include <cstddef>

// Where the camera data of the TIFF `file` lie: up to `end`, the end of
// their furthest byte, from its first directory and the values of its
// entries that describe the photograph (not its strips or tiles, its colour
// profile, XMP or IPTC, which travel apart or not at all), and the EXIF, GPS
// and interoperability directories with their values, the makers' note
// among them. `end` is 0 for a file without a TIFF header, and for one
// without camera data: whose first directory holds only what a save writes
// from its own picture (as a TIFF that the TIFF library wrote from pixels
// alone) and no orientation other than upright, and links to no EXIF or
// GPS directory. What lies outside the bytes is not counted: the loader's
// check of the block judges it.
//
// `hole` is the largest run of the picture's strips or tiles before `end`
// that holds no camera data (the picture of a file whose directories follow
// it): the block is sent without it. None (0 bytes) when the picture lies
// past the camera data, or there is none.
struct gTiffCameraData
{
    size_t end = 0;
    gTiffHole hole;
};
gTiffCameraData gTiffCameraDataOf(const unsigned char* file, size_t size);
// The same, of a file whose first directory was read already: `first`, read
// from `file`, or from the file `file` is a copy of but for the entries of
// its profile and IPTC (gTiffWithoutEntries), which hold none of the camera
// data.
gTiffCameraData gTiffCameraDataOf(const unsigned char* file, size_t size, const gTiffFirstDirectory& first);
