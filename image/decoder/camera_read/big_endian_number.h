#pragma once
// Numbers stored most significant byte first, as the boxes of a JPEG 2000
// file and the resources of a Photoshop file store them.

#include <cstdint>

// The number of `bytes` bytes (at most 8) at `at`.
inline uint64_t gBigEndianNumber(const unsigned char* at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}
