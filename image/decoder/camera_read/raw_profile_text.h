#pragma once
// The "Raw profile type ..." text of a PNG's text chunk, as image editors
// write a profile (EXIF, IPTC) in a PNG: a line with the profile's name, its
// length in bytes, then the bytes in hexadecimal digits across lines.

#include <cstddef>
#include <vector>

enum class gRawProfileText
{
    Read,     // the bytes are in `out`
    TooLarge, // the text declares more than `bound` bytes: none were inflated or read past its header
    Damaged,  // no such text, a stream that does not inflate, or fewer digits than declared
};

// The profile's bytes from a text chunk's text (`compressed`: a zlib stream
// of it, as zTXt and a compressed iTXt hold it). The work is bounded by
// `bound`: the stream is inflated no further than the digits of `bound`
// bytes can take.
gRawProfileText gReadRawProfileText(const unsigned char* text, size_t size, bool compressed, size_t bound,
                                    std::vector<unsigned char>* out);
