#pragma once
// Writing the photograph's camera data into the saved TIFF.

#include "image/save/camera_block_in_place.h"
#include "image/camera_data/camera_data_census.h"
#include "image/camera_data/photo_metadata.h"

#include <cstddef>
#include <functional>
#include <vector>

enum class gPhotoMetadataWrite
{
    Written,            // the file with its metadata went to `write`, which answered true
    MetadataNotWritten, // the metadata could not be added; nothing went to `write`
    WriteFailed         // `write` answered false
};

// Adds the metadata to a freshly made TIFF of `width` x `height` pixels (the
// upright picture) held in memory, in the byte order of the photograph's
// EXIF, and hands the finished file to `write` (once, whole), so that the
// file is written once. The photograph's EXIF block is carried as the
// camera wrote it, at its own offsets (gLayOutAroundCameraBlock): no value
// of it moves, its makers' note included. The TIFF's own entries (size,
// samples, compression, strips, photometric, resolution, embedded ICC
// profile) describe the saved picture, with orientation 1; the EXIF
// directory gives the new pixel size and an uncalibrated colour space;
// there is no thumbnail. The XMP packet is carried as the loader's check
// took it: the decoding process corrected it for the upright picture, or
// left out one it could not read. `metadata`
// are written as the loader's check of them (gDeserialisePhotoMetadata)
// left them, and are not checked again; nor is `tiff`: the save makes it
// from the rendered pixels, the resolution and the profile alone. The EXIF
// block is laid out as its plan says (gCheckedPhotoMetadata::Plan), and no
// structure of it is read here. The TIFF's resolution becomes the EXIF one
// (its sides exchanged for a turned picture) when `resolutionOnlyInExif` is
// set. The bytes of `tiff` may be changed in place, also when the metadata
// cannot be added: the caller then makes the file again without them or
// fails. `lost`, when given, is told what the finished file's EXIF lacks of
// the photograph's tags (`metadata.census`), as the plan kept them. The
// finished file goes to `write` laid out around the EXIF block, which it
// names and does not copy (gLaidOutTiff): with the block's hole
// (gPhotoMetadata::exifHole) when the block is carried.
using gWriteSavedFile = std::function<bool(const gLaidOutTiff& saved)>;
gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gCheckedPhotoMetadata& metadata,
                                        int width, int height, const gWriteSavedFile& write,
                                        std::vector<gCameraGroupLoss>* lost = nullptr);
