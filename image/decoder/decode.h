#pragma once
// Decoding one image file through FreeImage, inside the decoding process.
//
// The format comes from the content, else from the file's name; camera raw is
// refused. The picture's size is checked from its header before its pixels
// are decoded, and the process's memory limit is set from that size. The
// decoded bitmap is brought to one of the standard types the image family
// holds (8-bit grey, 24/32-bit RGB, 16-bit grey, 48/64-bit RGB), so palettes,
// min-is-white grey, 16-bit RGB and the integer and float types load as what
// they show. A file whose decoder reports lost data (truncated, corrupt) is
// refused rather than shown half grey.

#include "image/decoder/decode_result_writer.h"

#include <cstdio>

class gDecodeResultWriter;

// Decodes `file` (a plain file, read from its start) and hands the pixels,
// profile, resolution and metadata to `writer`. `name` serves only to find the
// format when the content does not tell it. None when the writer has the
// picture; otherwise the reason, with the picture's size in `width` and
// `height` when it was too large.
gLoadFailure gDecodeImage(FILE* file, const char* name, gDecodeResultWriter* writer, unsigned* width, unsigned* height);
