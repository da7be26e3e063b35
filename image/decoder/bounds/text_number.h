#pragma once
// Numbers written out in an image header's text: the portable maps' and float
// maps' sides and maxima, a Radiance picture's resolution.

#include <cstddef>
#include <cstdint>

enum class gTextNumber
{
    Read,
    Missing,    // the bytes end before a digit
    NotANumber, // something other than what may stand before a number does
    TooLarge,   // more than 32 bits: the decoders keep only the low bits
};

// What may stand before a number, as each format's decoder passes over it.
enum class gBeforeNumber
{
    Spaces,
    SpacesAndComments, // a '#' begins a comment to the end of its line
    Anything,          // whatever is not a digit; a '#' comment to its '\n'
};

// Reads the number at or after `*at` in `bytes`, passing over what `before`
// lets stand before it; `*at` then ends at the first byte after its digits
// (which may be `size`).
gTextNumber gReadTextNumber(const unsigned char* bytes, size_t size, size_t* at, gBeforeNumber before,
                            uint64_t* number);
