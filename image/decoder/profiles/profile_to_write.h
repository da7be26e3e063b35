#pragma once
// An embedded colour profile as the decoding process hands it to the writer
// of its answer: from memory, from the file, or from pieces of the file.

#include "image/colour_profile/icc_profile_check.h"

#include <cstdint>
#include <vector>

// Bytes of a file: `size` of them from `offset` on.
struct gFileRange
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

// An embedded profile as it goes into the result: `size` bytes at `bytes`,
// or, when `bytes` is null, at `offset` in the file open on `descriptor`
// (or, when `pieces` is not empty, those ranges of it one after another,
// `size` their sum), copied through a small buffer so that none of the
// file's pages is mapped in for it; none when `size` is 0. `leftOutBytes`:
// the size of a profile left out for passing kMaxIccProfileBytes, or for
// failing gCheckIccProfile here (`leftOutCheck` says why); 0 for none.
struct gProfileToWrite
{
    const unsigned char* bytes = nullptr;
    int descriptor = -1;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t leftOutBytes = 0;
    gIccProfileCheck leftOutCheck;
    std::vector<gFileRange> pieces;
};
