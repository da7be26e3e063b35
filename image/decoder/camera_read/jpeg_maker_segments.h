#pragma once
// Which camera makers' own segments (image/camera_data/maker_segments.h) a JPEG
// has before its first scan: runs in the decoding process, on the untrusted
// file.

#include "image/decoder/jpeg_segments.h"

#include <cstddef>
#include <vector>

// The gMakerSegment bits of the kinds the JPEG held in memory has, each kind
// once however many segments it fills; 0 for other files. One pass over the
// segments, looking at no more than the first bytes of each.
unsigned gJpegMakerSegments(const unsigned char* file, size_t size);
// The same, of the JPEG's segments walked already.
unsigned gJpegMakerSegments(const std::vector<gJpegSegment>& segments);
