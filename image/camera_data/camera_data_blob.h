#pragma once
// The camera data handed from the decoding process to the loader: written
// there, and checked here once, on receipt, before Exiv2 reads any of it.

#include "image/camera_data/photo_metadata.h"

#include <cstddef>
#include <memory>
#include <vector>

// The metadata as one blob, and back. Deserialising is the check: it checks
// every length and value and refuses (null) a blob that is not exactly one
// well-formed record (its magic, lengths, orientation, flags, resolution,
// the kinds of the camera makers' own segments). A part that breaks a bound
// or a structure (EXIF directories within their block, whole IPTC datasets,
// the XMP property bounds counted from the packet's text) is left out alone,
// named in `leftOut`, before Exiv2 reads anything of it: the blob comes from
// the process that parsed the file. Of the EXIF, only what breaks the
// structure is left out, by the smallest whole part; this is the one walk of
// it in this process, and what it leaves is the only gCheckedPhotoMetadata
// there is, which the save trusts (declared in photo_metadata.h). Neither
// throws; serialising gives an empty blob, and deserialising null, when
// there is no memory for it.
std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata);
std::unique_ptr<gCheckedPhotoMetadata> gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size);
