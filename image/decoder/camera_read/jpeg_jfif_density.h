#pragma once
// Whether a JPEG gives its resolution in a JFIF segment, read from the
// segments walked once for its camera data, as the JPEG library reads its
// header.

#include "image/decoder/jpeg_segments.h"

#include <vector>

// True when the JPEG's JFIF segment gives a density in dots per inch or per
// centimetre (both sides above 0): the decoder then reads the resolution
// from it. As the JPEG library takes them, a JFIF segment is an APP0 segment
// of at least 14 bytes after its length that starts "JFIF\0", and each one
// replaces what an earlier one gave.
bool gJpegHasJfifDensity(const std::vector<gJpegSegment>& segments);
