#pragma once
// Whether a JPEG gives its resolution in a JFIF segment, as the JPEG library
// reads its header.

#include <cstddef>

// True when the JPEG's JFIF segment gives a density in dots per inch or per
// centimetre (both sides above 0): the decoder then reads the resolution
// from it. Only what comes before the first scan is read; a header the
// library gives up on still tells what it read before.
bool gJpegHasJfifDensity(const unsigned char* bytes, size_t size);
