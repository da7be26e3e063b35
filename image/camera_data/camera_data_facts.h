#pragma once
// What the save needs to know of an EXIF block's structure, found once by
// the loader's check (photo_metadata.h), so that the save reads no
// structure of the source itself: the block's byte order and its makers'
// note, where it stands, how it is laid out, and how it travels.

#include "image/camera_data/maker_note_rebase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct gCameraDataFacts
{
    bool exifBigEndian = false; // the block's header says "MM" (no block: false)
    // A makers' note whose directory reads (gFindPlacedMakerNote).
    bool hasMakerNote = false;
    gPlacedMakerNote makerNote; // as it stands in the block, of its declared size
    // The note as it travels as its bytes: grown to hold the sub-directories
    // that lie just past its declared size (gMakerNoteExtent), ...
    gPlacedMakerNote carriedNote;
    // ... whether every directory and value of it lies inside it, counting
    // from the TIFF header (gMakerNoteCanBeRebased), whether its own
    // directory fits it, ...
    bool canBeRebased = false;
    bool directoryFits = false;
    // ... its bytes with the previews stored beside it taken out
    // (gLeaveOutPreviewsBesideNote), and whether that changed them, ...
    std::vector<unsigned char> carriedBytes;
    bool carriedBytesChanged = false;
    // ... and the offsets in those bytes to rewrite when the note has moved
    // (from the note's start): found when they count from the TIFF header
    // and all point inside the note.
    bool offsetsFound = false;
    std::vector<uint32_t> offsets;
};

// The facts of the EXIF block `exif` (a TIFF structure); an empty or
// headerless block has none. Throws only std::bad_alloc.
gCameraDataFacts gFindCameraDataFacts(const unsigned char* exif, size_t size);
// The same, the note of `exif` found already (gFindPlacedMakerNote):
// `placed`, null when it has none.
gCameraDataFacts gCameraDataFactsOfNote(const unsigned char* exif, size_t size, const gPlacedMakerNote* placed);
