#pragma once
// Reading a file's camera data with Exiv2: runs in the decoding process, on
// the untrusted file.

#include "image/camera_data/photo_metadata.h"

#include <cstddef>

// Reads the metadata of a whole image file held in memory. False, with `out`
// empty (orientation 1), when the file carries none that Exiv2 can read or
// Exiv2 cannot parse it: that is no reason to refuse the picture. A part over
// its bound, IPTC whose structure is damaged (of a JPEG's, only a last
// dataset that runs past the IPTC's end when the others are whole), and an
// XMP packet Exiv2 cannot read, are left out alone and named in `leftOut`.
// Of the EXIF, tags whose value Exiv2 could not read are left out; a JPEG's
// EXIF that Exiv2 cannot read at all is left out whole and named, the IPTC
// and XMP read without it. What breaks the structure of the EXIF as encoded
// is left for the receiving process's check (gDeserialisePhotoMetadata),
// which runs before Exiv2 reads any of it there; where Exiv2 stops reading
// at such a part here, the part is left out first, by the same rule.
// Of a JPEG's EXIF segments, the one gFindExifBlock takes is read; the tags
// of the others that it lacks count among the photograph's (`census`). The
// orientation is still read from its own tag when that is sound (one SHORT
// or LONG of 1-8). A JPEG's camera makers' own segments, which no
// saved file carries, are named in `makerSegments`.
// `tiffWithoutProfile`, when given, is the TIFF in `bytes` without its colour
// profile's entry (gTiffWithoutProfile), as long as it: Exiv2 reads that one,
// since the profile travels on its own.
bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out,
                        const unsigned char* tiffWithoutProfile = nullptr);

// Sets Exiv2 up (its messages muted, its XMP toolkit started), as the first
// read or write does. The decoding service calls it once before it forks, so
// that no decoding process repeats the work.
void gPreparePhotoMetadata();
