#pragma once
// Checks of formats whose decoders FreeImage cannot ask for the picture's
// size alone: what their headers announce, read by hand.

#include "image/decode_result.h"

#include <cstdint>
#include <cstdio>

struct gAnnouncedSize
{
    bool known = false;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t decodedBytes = 0; // as the decoder will hold the picture
};

// A DirectDraw surface: Damaged when the pixel data that its header announces
// for its pixel format is not all in the file (FreeImage would allocate the
// announced picture and decode garbage into it). Fills `size` when known.
gLoadFailure gCheckDds(FILE* file, uint64_t fileBytes, gAnnouncedSize* size);

// A PICT picture's frame; `size` stays unknown when the file has none.
void gReadPictFrame(FILE* file, gAnnouncedSize* size);
