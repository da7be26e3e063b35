#pragma once
// The saved picture as its file's first directory describes it: 16-bit grey
// samples, uncompressed, in strips, with its resolution and the embedded
// colour profile. The save writes these entries itself, from these numbers,
// in the byte order of the file around them (camera_block_in_place.h).

#include "image/camera_data/carried_from_source.h"

#include <lcms2.h>

#include <cstdint>
#include <vector>

struct gTiffRational
{
    uint32_t numerator = 0;
    uint32_t denominator = 1;
};

struct gSavedPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = 0;
    gTiffRational xResolution;
    gTiffRational yResolution;
    uint16_t resolutionUnit = 2; // inches
    // The serialised profile followed by one zero byte, as readers of our
    // files expect; empty: none.
    std::vector<unsigned char> profile;

    // The strips of `rowsPerStrip` rows (the last one shorter); 0 when a
    // number is 0.
    uint32_t Strips() const
    {
        return rowsPerStrip == 0 ? 0 : static_cast<uint32_t>((uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip);
    }
};

// The `width` x `height` picture of `rowsPerStrip` rows a strip, with
// `profile` embedded (none when null, or when it cannot be serialised) and
// the resolution the photograph's load kept (`source`), in whole dots per
// inch. Throws only std::bad_alloc.
gSavedPicture gSavedPictureOf(uint32_t width, uint32_t height, uint32_t rowsPerStrip, cmsHPROFILE profile,
                              const gCarriedFromSource& source);

// A resolution as a TIFF rational: the closest fraction with a denominator
// of at most 10000 and a numerator that fits its 32 bits (whole numbers
// exactly); 0/1 for a value that is not positive.
gTiffRational gTiffRationalOf(double value);
