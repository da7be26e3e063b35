#pragma once
// The least a TIFF file needs for the picture its first directory announces,
// with the directory read by the TIFF library, as the decoder reads it.

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/header_bound.h"

#include <cstddef>

// The picture of the first directory, and the fewest bytes any TIFF file
// needs to hold each of its strips or tiles where the directory places them,
// at the best their compression allows; no bound (0) for compressions
// without one or subsampled colour. What the picture takes decoded is left
// to the decoder. `size` stays unknown when the library cannot read the
// directory (the decoder then says what is wrong). Never Damaged itself.
gLoadFailure gReadTiffHeader(const unsigned char* bytes, size_t count, gAnnouncedSize* size);
