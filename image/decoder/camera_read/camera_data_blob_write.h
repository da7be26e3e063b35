#pragma once
// The camera data handed from the decoding process to the loader, written
// here as one blob: the decoding process's half of it (the loader checks it:
// image/camera_data/camera_data_blob.h; both follow
// image/camera_data/camera_data_blob_layout.h).

#include "image/camera_data/photo_metadata.h"

#include <vector>

// The metadata as one blob: empty when there is no memory for it, and the
// photograph then travels without them. Throws nothing.
std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata);
