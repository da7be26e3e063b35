#pragma once
// The least a TIFF file needs for the picture its first directory announces.

#include "image/decoder/header_bound.h"

#include <cstddef>

// The picture of the first directory, and the fewest bytes any TIFF file
// needs to hold each of its strips or tiles where the directory places them,
// at the best their compression allows; no bound (0) for compressions
// without one, subsampled colour, or a directory that cannot be read.
gHeaderBound gTiffBound(const unsigned char* bytes, size_t size);
