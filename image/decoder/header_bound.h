#pragma once
// What a header read by hand announces, for the formats whose decoders take
// the whole picture (some even to read the header) before they find that the
// file cannot hold it.

#include <cstdint>

struct gHeaderBound
{
    uint64_t width = 0;
    uint64_t height = 0;
    // The fewest bytes any file needs for these pixels at its coding's best
    // (0: no bound known).
    uint64_t leastFileBytes = 0;
};

// The best ratios, in decoded bytes for each byte of file, of the codings that
// several formats share. Deflate codes at best a 258-byte match in two one-bit
// codes; LZW with codes of at most 12 bits at best about 4096 bytes in a code
// and a half.
constexpr uint64_t gDeflateBestRatio = 1032;
constexpr uint64_t gLzwBestRatio = 2731;
