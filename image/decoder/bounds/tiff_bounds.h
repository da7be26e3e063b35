#pragma once
// The least a TIFF file needs for the picture its first directory announces,
// with the directory read by the TIFF library, as the decoder reads it.

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/header_bound.h"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>

struct gTiffLibraryFacts;

// The fewest bytes any TIFF file needs to hold each of the strips or tiles
// of the directory the library has current, of a picture of `width` x
// `height`, where the directory places them, at the best their compression
// allows; no bound (0) for compressions without one or subsampled colour.
uint64_t gTiffLeastFileBytes(TIFF* tiff, uint32_t width, uint32_t height);

// The picture of the first directory as the library read it
// (gTiffLibraryReading), and the fewest bytes its file needs
// (gTiffLeastFileBytes). What the picture takes decoded is left to the
// decoder. `size` stays unknown when the library cannot read the directory
// (the decoder then says what is wrong). Never Damaged itself.
gLoadFailure gReadTiffHeader(const gTiffLibraryFacts& facts, gAnnouncedSize* size);
// The same, of the TIFF in `bytes`, read by the library here.
gLoadFailure gReadTiffHeader(const unsigned char* bytes, size_t count, gAnnouncedSize* size);
