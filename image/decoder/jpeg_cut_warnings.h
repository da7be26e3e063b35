#pragma once
// The JPEG library's warnings that tell of a cut stream, all of them: the
// FreeImage decoder passes on only the first warning of a file, which may be
// another one.

#include <cstddef>

struct gJpegCutWarnings
{
    bool segmentShort = false; // a scan's coded data ended before its last block
    bool endMissing = false;   // the stream ended before its end marker
};

// Decodes the JPEG stream in `bytes` (at an eighth of its size, a row at a
// time, which reads every coded bit) and reports what the library warned of.
// Both false when the library gives up on the stream with an error.
gJpegCutWarnings gReadJpegCutWarnings(const unsigned char* bytes, size_t size);
