#pragma once
// Which tags a photograph's EXIF block holds, read from its raw directory
// entries, and what a saved file lacks of them: what the plan of the saved
// file left out as broken and what could not be written all show there, so
// that the save can say exactly what the saved file lacks.

#include "image/tiff/tiff_walk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The directories a census counts are the walker's groups but Other.
using gCameraGroup = gTiffGroup;
constexpr size_t kCameraGroups = 5;

// Tags of one directory that a save writes anew or on purpose not at all
// (those describing the stored pixels, the links to other directories and
// the parts carried apart: XMP, IPTC, profile, maker's note) are not
// counted (gCameraTagWrittenAnew). An EXIF, GPS, interoperability or maker's
// note directory that an entry names but the walk did not read through it
// counts as the tag that names it (0x8769, 0x8825, 0xA005, 0x927C) in its
// own group.
struct gCameraCensus
{
    std::array<std::vector<uint16_t>, kCameraGroups> tags;
};

// Whether a save writes the tag of `group` anew, or on purpose not at all.
bool gCameraTagWrittenAnew(gCameraGroup group, uint32_t tag);

// The tags of the first, EXIF, GPS, interoperability and maker's note
// directories of the TIFF structure in `block`, as its walk (gWalkTiff)
// found them, whatever was left out: every entry of each directory read,
// whatever its type or where its value lies, with a count of 0 too (of a
// directory whose count is damaged, the entries the walk takes as its real
// ones); a makers' note's directory of more entries than readers take, or
// found in what is left of a note cut short, read for its entries alone. A
// directory read twice counts once, in the group it was first read as.
// Throws nothing but std::bad_alloc.
gCameraCensus gTakeCameraCensus(const unsigned char* block, size_t size);

// How many censuses this process has taken: a photograph's camera data are
// read with one census of each EXIF block it holds, which tests hold to.
size_t gCameraCensusesTaken();

// What a saved file lacks of one group of the photograph's tags.
struct gCameraGroupLoss
{
    gCameraGroup group;
    size_t had;                 // the photograph's tags in the group
    std::vector<uint16_t> lost; // those the saved file lacks
};

// The groups of `source` of which `saved` lacks tags, in the groups' order.
std::vector<gCameraGroupLoss> gCameraDataLost(const gCameraCensus& source, const gCameraCensus& saved);

// The losses in words: "the maker's note (82 tags)" for a group lost whole,
// "1 tag of the EXIF directory (ExposureTime)" otherwise (the tags named
// when there are few), joined by ", ".
std::string gCameraDataLostText(const std::vector<gCameraGroupLoss>& losses);
