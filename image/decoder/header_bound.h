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
