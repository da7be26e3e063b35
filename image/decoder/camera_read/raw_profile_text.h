#pragma once
// The "Raw profile type ..." text of a PNG's text chunk, as image editors
// write a profile (EXIF, IPTC) in a PNG: a line with the profile's name, its
// length in bytes, then the bytes in hexadecimal digits across lines.

#include <cstddef>
#include <vector>

enum class gRawProfileText
{
    Read, // the bytes are in `out`
    // The text declares more than `bound` bytes, and holds the digits of more
    // than `bound`: no more of it was inflated or read.
    TooLarge,
    // No such text, a stream that does not inflate, or fewer digits than
    // declared (a text that declares more than its digits give, whatever
    // its bound).
    Damaged,
};

// The profile's bytes from a text chunk's text (`compressed`: a zlib stream
// of it, as zTXt and a compressed iTXt hold it). The work is bounded by
// `bound`: the stream is inflated no further than the digits of a byte more
// than `bound` can take.
gRawProfileText gReadRawProfileText(const unsigned char* text, size_t size, bool compressed, size_t bound,
                                    std::vector<unsigned char>* out);

// Up to `most` bytes of the zlib stream `stream` inflated, into `out`; false
// when the stream is damaged before then. The work is bounded by `most`.
bool gInflateAtMost(const unsigned char* stream, size_t size, size_t most, std::vector<unsigned char>* out);
