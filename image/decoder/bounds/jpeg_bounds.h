#pragma once
// A JPEG stream's frame, as the JPEG library reads it up to its first scan.

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/header_bound.h"

#include <cstddef>

// The picture the frame announces, what it takes decoded, and the fewest
// bytes any JPEG stream needs to hold it at the best its coding allows: the
// headers up to the first scan's, then that scan's least coded data (none
// counted for arithmetic coding). `size` stays unknown when the library
// cannot read the headers: the decoder, which uses the same library, then
// says what is wrong. Never Damaged itself.
gLoadFailure gReadJpegHeader(const unsigned char* bytes, size_t count, gAnnouncedSize* size);
