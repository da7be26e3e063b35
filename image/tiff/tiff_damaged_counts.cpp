/*
 * Takes the entry count that gTiffDirectory settles for a chained directory.
 */
#include "image/tiff/tiff_damaged_counts.h"

#include "image/tiff/tiff_directory.h"

uint32_t gTiffEntriesTaken(const gTiffBytes& tiff, size_t at)
{
    return gTiffDirectory(tiff, at, true).Entries();
}
