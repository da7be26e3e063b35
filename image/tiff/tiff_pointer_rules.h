#pragma once
// Which entries of a TIFF structure name directories that readers of a
// saved file (Exiv2) read as such, and what those directories are: the
// rules the walk (tiff_walk.h) follows.

#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_walk.h"

#include <cstdint>

// What a directory is, for the pointers followed from it.
enum class gDirectoryKind
{
    Main,     // the first directory and those chained after it
    SubImage, // named by a SubIFDs entry: it may name sub-images of its own
    Exif,
    MakerNote,
    Other
};

// Whether the entry (`tag`, of `type`) of a directory of `kind` (one of a
// makers' note of `maker`) names directories that readers of the saved
// file read: a pointer of type LONG, SLONG or IFD; `named` is told what
// kind they are.
bool gNamesDirectories(gDirectoryKind kind, gMaker maker, uint32_t tag, uint32_t type, gDirectoryKind* named);

// The group of a directory named by `tag` in one of `parent`.
gTiffGroup gGroupNamedBy(gTiffGroup parent, uint32_t tag);

// The directories whose pictures a saved file clears: the first, the
// thumbnail's after it, and the sub-images either names (`depth`: how many
// pointers and links lead to it from the first).
bool gHoldsPictures(gDirectoryKind kind, int depth);
