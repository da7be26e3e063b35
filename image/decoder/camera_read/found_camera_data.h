#pragma once
// Whether a decoded file holds camera data, as FreeImage's reading of its
// tags found them, with the IPTC it was not given: the save tells of camera
// data that did not reach it only where the photograph had some.

#include "image/decoder/camera_read/file_container.h"

#include <FreeImage.h>

// True when FreeImage read a tag of EXIF, IPTC, XMP or GeoTIFF from the
// `container` file decoded into `decoded` that is camera data. Tags a save
// writes anew or on purpose not at all (gCameraTagWrittenAnew: the picture's
// own, its colour primaries and white point) are none, nor is a PNG's time
// of last change (its tIME chunk, which FreeImage reads as DateTime): a
// writer stamps it on every file it writes. Without `countXmp`, XMP is
// none either (for a packet read and found to hold no property). True too
// with `iptcNotGiven`: a TIFF's IPTC entry of some bytes, which FreeImage
// is not given to read (gTiffWithoutEntries::IptcTakenOut).
bool gFoundCameraData(FIBITMAP* decoded, gFileContainer container, bool iptcNotGiven, bool countXmp);
