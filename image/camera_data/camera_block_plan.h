#pragma once
// What a save makes of a photograph's EXIF block, decided once by the
// loader's check of it: the save carries the plan out and reads no
// structure of the block. The block itself is never changed: it stands at
// the start of the saved file at its own offsets, its pictures cleared, and
// the directories the saved file links are written anew after it from the
// entries the plan holds, each naming the camera's value where it stands.

#include "image/camera_data/camera_data_census.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes [from, to) of the block.
struct gBlockRange
{
    uint32_t from = 0;
    uint32_t to = 0;
};

struct gCameraBlockPlan
{
    // The entries of the first, EXIF, GPS and interoperability directories
    // that the saved file's are written with, as the camera wrote them
    // (each field the value, or the offset of a value that stays where it
    // is in the block, in the block's byte order), each tag once, in the
    // order of their tags: only entries a TIFF reader takes (a type TIFF defines,
    // a value, within the block), never a pointer (the save writes its own).
    // The first directory's are those that describe the photograph. The
    // saved file has no directory without entries: an EXIF directory is
    // written when it has its own or links the interoperability directory.
    std::vector<gTiffEntry> first;
    std::vector<gTiffEntry> exif;
    std::vector<gTiffEntry> gps;
    std::vector<gTiffEntry> interoperability;
    // Whether the saved EXIF directory states the saved picture's size and
    // colour space (the camera's gave its version or its pixel size).
    bool exifStatesPixels = false;
    // The bytes the save clears: the pictures the first and thumbnail
    // directories and their sub-images name (thumbnails, strips, tiles,
    // previews), but for every byte the plan keeps (the values its entries
    // name, the directories walked, the makers' note and the values it
    // names) and the block's hole;
    // sorted, apart.
    std::vector<gBlockRange> cleared;
    // The makers' note, kept whole (its entry among `exif`) or left out
    // whole; an empty range when the EXIF has none stored apart.
    gBlockRange note;
    bool noteKept = false;
    // The directories of the four and the note whose entry count was
    // damaged, read as the entries they really hold.
    size_t damagedCounts = 0;
    // The photograph's tags the saved file keeps, by group, with those left
    // out for having no value (nothing of them is lost): what the words
    // compare the photograph's census with.
    gCameraCensus kept;
};

// The plan of the EXIF block (a TIFF structure) whose tags `census` counts,
// held but `hole` (tiff_bytes.h), whose bytes no entry kept may name;
// false when nothing of it can be kept (its header, its first directory or
// a bound of the whole broken, or more parts broken than damage breaks).
// The block is walked once (gWalkTiff). What is broken is left out
// of the plan by the smallest whole part: an entry, a directory with the
// entry naming it, the makers' note whole; a directory of more entries
// than readers take is left out whole, and with the EXIF directory the
// interoperability directory it links. The values the kept entries name
// stored apart come to no more than the block's bytes, however many
// entries name the same bytes: past that, the fewest entries are left out
// that bring them within, those of the largest values. Throws only
// std::bad_alloc.
bool gPlanCameraBlock(const std::vector<unsigned char>& block, const gTiffHole& hole, const gCameraCensus& census,
                      gCameraBlockPlan* plan);

// What the saved file lacks of the photograph's tags when it carries `plan`.
std::vector<gCameraGroupLoss> gCameraDataLostByPlan(const gCameraCensus& census, const gCameraBlockPlan& plan);
