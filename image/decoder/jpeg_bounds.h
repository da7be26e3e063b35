#pragma once
// The least a JPEG stream needs for the picture its frame announces.

#include "image/decoder/header_bound.h"

#include <cstddef>

// The picture the first frame header announces, and the fewest bytes any
// JPEG file needs to reach the end of its scan data at the best its coding
// allows; no bound (0) for arithmetic, lossless and hierarchical codings, a
// height left to a later marker, or no frame header.
gHeaderBound gJpegBound(const unsigned char* bytes, size_t size);
