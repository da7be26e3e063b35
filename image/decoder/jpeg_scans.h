#pragma once
// The scan structure of a JPEG stream, read without decoding it.

#include <cstddef>

// True when the scans present in the stream, from its start to the end of the
// bytes (or its end marker), bring every component of the frame to every
// coefficient at full precision: a sequential scan does so for each of its
// components, a progressive scan for its band once it reaches bit position 0.
// Whether the entropy-coded data of the last scan is whole is not judged here
// (the decoder sees that). False for anything that is not a JPEG stream.
bool gJpegScansComplete(const unsigned char* bytes, size_t size);

// False for a sequential stream, whole or not, one of whose frame's
// components no scan codes: the decoder leaves such a component blank
// (a colour picture cut after its first scan, its end marker put back,
// shows no colour). True for progressive streams, whose scans
// gJpegScansComplete judges, and for streams that cannot be read here (the
// decoder judges those).
bool gJpegCodesEveryComponent(const unsigned char* bytes, size_t size);
