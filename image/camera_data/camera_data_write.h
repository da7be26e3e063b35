#pragma once
// Writing the photograph's camera data into the saved TIFF with Exiv2.

#include "image/camera_data/camera_data_census.h"
#include "image/camera_data/photo_metadata.h"

#include <cstddef>
#include <functional>
#include <vector>

enum class gPhotoMetadataWrite
{
    Written,            // the file with its metadata went to `write`, which answered true
    WrittenWithoutXmp,  // the same, but for the XMP packet, which could not be read and was left out
    MetadataNotWritten, // the metadata could not be added; nothing went to `write`
    WriteFailed         // `write` answered false
};

// Adds the metadata to a freshly made TIFF of `width` x `height` pixels (the
// upright picture) held in memory, and hands the finished file to `write`
// (once, whole), so that the file is written once. The TIFF's own structure
// (size, samples, compression, strips, photometric, embedded ICC profile)
// stays as it is. EXIF, IPTC and XMP are written, with orientation 1, the new
// pixel size and an uncalibrated colour space in EXIF and XMP, and no
// thumbnail; an XMP packet that cannot be read is left out, the rest still
// written (no packet of the file's is kept then). `metadata` are written as
// the loader's check of them (gDeserialisePhotoMetadata) left them, and are
// not checked again; nor is `tiff`, which Exiv2 reads too: the save makes
// it from the rendered pixels, the resolution and the profile alone, so it
// holds no metadata of a file's. When Exiv2 cannot write them all, the parts
// are left out one more at a time until it can: the EXIF's maker's note, its
// EXIF directory, its GPS directory, the whole EXIF, then the IPTC. The
// TIFF's resolution becomes the EXIF one (its sides exchanged for a turned
// picture) when `resolutionOnlyInExif` is set. Whatever metadata the file
// held before are replaced. The bytes of `tiff` may be changed in
// place, also when the metadata cannot be added (Exiv2's exceptions end
// there too): the caller then makes the file again without them or fails.
// `lost`, when given, is told what the finished file's EXIF lacks of the
// photograph's tags (`metadata.census`), read from the file's bytes.
gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gCheckedPhotoMetadata& metadata,
                                        int width, int height,
                                        const std::function<bool(const unsigned char*, size_t)>& write,
                                        std::vector<gCameraGroupLoss>* lost = nullptr);
