#pragma once
// Reading a file's camera data as the decoding process does, told what the
// decoder would know of the file: its format and its stored picture's size,
// as FreeImage finds them.

#include "image/decoder/camera_read/camera_data_read.h"

#include <cstddef>
#include <vector>

// What the decoder knows of the image file `bytes` (Other and no size for
// bytes FreeImage cannot tell).
gDecodedFile DecodedFileOf(const unsigned char* bytes, size_t size);

// gReadPhotoMetadata of `file`, told DecodedFileOf it (and, when given, the
// TIFF without the entries its readers are not given).
bool ReadCameraData(const std::vector<unsigned char>& file, gPhotoMetadata* read,
                    const unsigned char* tiffWithoutEntries = nullptr);
