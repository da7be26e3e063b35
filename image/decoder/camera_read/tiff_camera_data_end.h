#pragma once
// How much of a TIFF file its camera data take: the EXIF block of a TIFF is
// the file's bytes from its header to the end of its camera data, carried at
// their own offsets.

#include <cstddef>

// The end of the furthest byte of the camera data of the TIFF `file`: its
// first directory and the values of its entries that describe the
// photograph (not its strips or tiles, its colour profile, XMP or IPTC,
// which travel apart or not at all), and the EXIF, GPS and interoperability
// directories with their values, the makers' note among them. 0 for a file
// without a TIFF header, and for one without camera data: whose first
// directory holds only what a save writes from its own picture (as a TIFF
// that the TIFF library wrote from pixels alone) and no orientation other
// than upright, and links to no EXIF or GPS directory. What lies outside the bytes is not counted: the loader's check
// of the block judges it.
size_t gTiffCameraDataEnd(const unsigned char* file, size_t size);
