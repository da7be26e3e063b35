#pragma once
// Directories whose entry count is damaged: a count with its bytes swapped
// (1 reads as 256), or a bit flipped so that the directory would run on over
// the values stored after it. Read as declared, the "entries" past the real
// ones are other bytes; leaving them out one by one would move those bytes,
// and with them the values of the real entries. Their count is set to the
// entries the directory really holds instead, and nothing else moves.

#include "image/tiff/tiff_bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The entries of the directory at `at` (which lies within the bytes) as the
// census takes them: all it declares, or of a count of 256 or more, or of
// more entries than the bytes hold, those before the first of a type TIFF
// does not define.
uint32_t gTiffEntriesTaken(const gTiffBytes& tiff, size_t at);

// Sets, in place, the count of each of the block's first, EXIF, GPS,
// interoperability and makers' note directories that cannot be right to the
// entries it really holds: of a count of 256 or more, or of more entries than
// the bytes hold, those before the first of a type TIFF does not define (as
// the census takes them); of a directory (other than the first, whose link
// to the next one follows its entries) whose entries would hold a value of
// its own, those before that value. How many counts were set. Throws nothing.
size_t gRepairDamagedCounts(std::vector<unsigned char>* block);
