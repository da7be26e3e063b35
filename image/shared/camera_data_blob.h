#pragma once
// The camera data handed from the decoding process to the loader: written
// there, and checked here once, on receipt, before Exiv2 reads any of it.

#include "image/shared/photo_metadata.h"

#include <cstddef>
#include <vector>

// The metadata as one blob, and back. Deserialising checks every length and
// value and refuses (false, `out` untouched) a blob that is not exactly one
// well-formed record (its magic, lengths, orientation, flags, resolution, the
// kinds of the camera makers' own segments).
// A part that breaks a bound or a structure (EXIF directories within their
// block, whole IPTC datasets, the XMP property bounds counted from the
// packet's text) is left out alone, named in `leftOut`, before Exiv2 reads
// anything of it: the blob comes from the process that parsed the file.
// Of the EXIF, only what breaks the structure is left out, by the smallest
// whole part; this is the one walk of it in this process, and the save
// trusts what it leaves. Neither throws; serialising gives an empty blob
// when there is no memory for it.
std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata);
bool gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out);
