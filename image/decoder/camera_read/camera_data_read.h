#pragma once
// Reading a file's camera data: runs in the decoding process, on the
// untrusted file.

#include "image/camera_data/photo_metadata.h"

#include <cstddef>

// Reads the metadata of a whole image file held in memory. The EXIF block
// is taken byte for byte as the file holds it (gFindExifBlock), never
// re-encoded: the save carries it at its own offsets, and what breaks its
// structure is left for the receiving process's check
// (gDeserialisePhotoMetadata), which runs before anything reads it there. A
// block past kMaxCarriedExifBytes, or a PNG's EXIF text that cannot be read,
// is named in `leftOut`. Of a JPEG's EXIF segments, the one gFindExifBlock
// takes is sent; the tags of the others that it lacks count among the
// photograph's (`census`). The orientation and the EXIF resolution are read
// from the block's first directory (the orientation from the XMP when the
// block has no sound one: one SHORT or LONG of 1-8). The IPTC and XMP are
// read by Exiv2: a TIFF's from its first directory, others' from the file
// without its EXIF, profile and picture; a part over its bound, IPTC whose
// structure is damaged (of a JPEG's, only a last dataset that runs past the
// IPTC's end when the others are whole), and an XMP packet Exiv2 cannot
// read, are left out alone and named in `leftOut`. A JPEG's camera makers'
// own segments, which no saved file carries, are named in `makerSegments`.
// False, with `out` empty (orientation 1), when the file carries none.
// `tiffWithoutProfile`, when given, is the TIFF in `bytes` without its colour
// profile's entry (gTiffWithoutProfile), as long as it: its block is taken
// from that one, since the profile travels on its own.
bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out,
                        const unsigned char* tiffWithoutProfile = nullptr);

// Sets Exiv2 up (its messages muted, its XMP toolkit started), as the first
// read or write does. The decoding service calls it once before it forks, so
// that no decoding process repeats the work.
void gPreparePhotoMetadata();
