#pragma once
// The least a portable bitmap, grey map or pixel map needs for the picture
// its header announces.

#include "image/decoder/header_bound.h"

#include <cstddef>

// The picture the header announces, and the fewest bytes any file of the form
// its magic names ("P1" to "P6") needs for it; nothing when the header cannot
// be read.
gHeaderBound gPnmBound(const unsigned char* bytes, size_t size);
