#pragma once
// Directories whose entry count is damaged: a count with its bytes swapped
// (1 reads as 256), or a bit flipped so that the directory would run on over
// the values stored after it. Read as declared, the "entries" past the real
// ones are other bytes. Nothing is changed: readers take the entries the
// directory really holds (gTiffDirectory).

#include "image/tiff/tiff_bytes.h"

#include <cstddef>
#include <cstdint>

// The entries of the chained directory at `at` (which lies within the
// bytes) as gTiffDirectory takes them: all it declares, or of a count of
// 256 or more, or of more entries than the bytes hold, those before the
// first of a type TIFF does not define.
uint32_t gTiffEntriesTaken(const gTiffBytes& tiff, size_t at);
