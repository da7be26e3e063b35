#pragma once
// What image headers announce, read by hand: for formats whose decoders
// FreeImage cannot ask for the picture's size alone, and for those whose
// decoders allocate the announced picture before they find that the file
// cannot hold it.

#include "image/decode_result.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>

struct gAnnouncedSize
{
    bool known = false;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t decodedBytes = 0; // as the decoder will hold the picture
    // The fewest bytes any file of this encoding needs for these pixels, at
    // the encoding's best compression (0: not known).
    uint64_t leastFileBytes = 0;
    // Bytes that pad the last row and that a file may lack at its end,
    // though the decoder asks for them with the row.
    uint64_t unpaddedEndBytes = 0;
};

// The header of a `format` file of `fileBytes` bytes, read by hand. Damaged
// when the header itself is cut or contradicts itself; None otherwise, with
// `size` unknown for formats not read here.
gLoadFailure gReadHeaderByHand(FREE_IMAGE_FORMAT format, const unsigned char* bytes, uint64_t fileBytes,
                               gAnnouncedSize* size);

// A DirectDraw surface: Damaged when the pixel data that its header announces
// for its pixel format is not all in the file (FreeImage would allocate the
// announced picture and decode garbage into it). Fills `size` when known.
gLoadFailure gCheckDds(FILE* file, uint64_t fileBytes, gAnnouncedSize* size);

// A PICT picture's frame: Damaged when the file has none or it is empty.
gLoadFailure gReadPictFrame(FILE* file, gAnnouncedSize* size);
