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

// Lays the saved file of `picture` (the upright picture) out with the
// metadata, in the byte order of the photograph's EXIF, and hands it to
// `write` (once, whole), so that the file is written once. The photograph's
// EXIF block is carried as the camera wrote it, at its own offsets
// (gLayOutAroundCameraBlock): no value of it moves, its makers' note
// included. The first directory's own entries (size, samples, compression,
// strips, photometric, resolution, embedded ICC profile) describe the saved
// picture, with orientation 1; the EXIF directory gives the new pixel size
// and an uncalibrated colour space; there is no thumbnail. The XMP packet
// is carried as the loader's check took it: the decoding process corrected
// it for the upright picture, or left out one it could not read. `metadata`
// are written as the loader's check of them (gDeserialisePhotoMetadata)
// left them, and are not checked again. The EXIF block is laid out as its
// plan says (gCheckedPhotoMetadata::Plan), and no structure of it is read
// here. The picture's resolution becomes the EXIF one (its sides exchanged
// for a turned picture) when `resolutionOnlyInExif` is set. `lost`, when
// given, is told what the finished file's EXIF lacks of the photograph's
// tags (`metadata.census`), as the plan kept them. The finished file goes
// to `write` laid out around the EXIF block, which it names and does not
// copy (gLaidOutTiff): with the block's hole (gPhotoMetadata::exifHole)
// when the block is carried.
using gWriteSavedFile = std::function<bool(const gLaidOutTiff& saved)>;
gPhotoMetadataWrite gWritePhotoMetadata(const gSavedPicture& picture, const gCheckedPhotoMetadata& metadata,
                                        const gWriteSavedFile& write, std::vector<gCameraGroupLoss>* lost = nullptr);
