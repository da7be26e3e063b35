#pragma once
// The image headers the decoder reads itself, before FreeImage's decoders
// run: for formats whose decoders FreeImage cannot ask for the picture's
// size alone, or only at the cost of decoding it, and for those whose
// decoders allocate the announced picture before they find that the file
// cannot hold it. Each format's reader states beside it the rule its least
// file size rests on: a file is refused only below a size that every file of
// the format holding those pixels reaches.

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/header_bound.h"

#include <FreeImage.h>

#include <cstdint>

// Whether the header of a `format` file is read here.
bool gReadsHeader(FREE_IMAGE_FORMAT format);

// The header of a `format` file whose `fileBytes` bytes are `bytes`. Damaged
// when the header itself is cut or contradicts itself, or announces what no
// decoder would decode as announced; NotAnImage for codings without a
// decoder; None otherwise, with `size` unknown where the header tells
// nothing the reader can use (the decoder then says what is wrong).
gLoadFailure gReadHeader(FREE_IMAGE_FORMAT format, const unsigned char* bytes, uint64_t fileBytes,
                         gAnnouncedSize* size);
