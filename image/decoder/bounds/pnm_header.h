#pragma once
// The header of a portable bitmap, grey map or pixel map ("P1" to "P6").

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/header_bound.h"

#include <cstddef>

// The picture the header announces, and the fewest bytes any file of the
// form its magic names needs for it; what it takes decoded is left to the
// decoder. Damaged when a number of the header does not fit in 32 bits (the
// decoder would keep only its low bits); `size` unknown when the header
// cannot be read.
gLoadFailure gReadPnmHeader(const unsigned char* bytes, size_t count, gAnnouncedSize* size);
