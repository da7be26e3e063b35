#pragma once
// The camera data handed from the decoding process to the loader, checked
// here once, on receipt, before anything reads them: the loader's half of
// the blob (the decoding process writes it: image/decoder/camera_read/
// camera_data_blob_write.h; both follow camera_data_blob_layout.h).

#include "image/camera_data/photo_metadata.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The metadata back from their blob. Deserialising is the check: it checks
// every length and value and refuses (null) a blob that is not exactly one
// well-formed record (its magic, lengths, orientation, flags, resolution,
// the kinds of the camera makers' own segments). A part that breaks a bound
// or a structure (EXIF directories within their block, whole IPTC datasets,
// the XMP packet's text and the property bounds counted from it) is left
// out alone, named in `leftOut`, before anything else reads it: the blob
// comes from the process that parsed the file. The picture left out of a
// TIFF's EXIF block is taken only where the source file, of `sourceBytes`,
// could hold it with the block. The EXIF block is walked once, into the
// plan the save carries out (camera_block_plan.h), which leaves out only
// what breaks the structure, by the smallest whole part, and changes no
// byte of it; what the check makes is the only gCheckedPhotoMetadata there
// is, which the save trusts (declared in photo_metadata.h). It throws
// nothing, and gives null when there is no memory for it.
std::unique_ptr<gCheckedPhotoMetadata> gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size,
                                                                 uint64_t sourceBytes);
