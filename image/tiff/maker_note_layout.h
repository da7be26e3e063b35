#pragma once
// Where a camera maker's note keeps its directory: by the note's own header,
// or at its start for the makers who write none; and in which byte order
// it is read: the order its header marks, else the order in which its
// directory fits the note (an editor that turns the EXIF round may leave
// the note as the camera wrote it), else the order of the block around it.

#include <cstddef>
#include <cstdint>

// Whose maker's note it is, where that changes how it is read: the
// sub-directories the walk follows in it, or where its offsets count from.
enum class gMaker
{
    Other,
    Nikon,   // a preview directory (tag 0x0011); a TIFF header of its own at 10
    Olympus, // equipment, camera settings and the like (tags 0x2010-0x5000)
    // A note that ends with the place it stood at when its offsets were
    // written (gMakerNoteBase).
    Canon
};

struct gMakerNote
{
    size_t directory = 0; // from the note's start
    bool baseIsNote = false;
    // A directory of a layout this program does not know whose values lie
    // inside the note by neither base (or by both): it cannot be moved.
    bool baseUnknown = false;
    int byteOrder = 0; // 0 the block's, 1 little-endian, 2 big-endian
    gMaker maker = gMaker::Other;
};

// False when the note (`size` bytes at `note`) has no directory this
// program knows of, given the camera's make from the first directory.
bool gFindMakerNote(const unsigned char* note, size_t size, const unsigned char* make, size_t makeSize,
                    gMakerNote* out);

// Where the offsets of the note's values count from, in the block around it:
// the note's start, a Nikon note's own TIFF header, or `blockBase` (the
// block's header). A Canon note ends with the place it stood at when its
// offsets were written (an editor that moved it whole left them so): its
// values lie as far from that place as they did, and readers take them so.
// `note` (`size` bytes) stands `at` bytes from the block's header.
uint64_t gMakerNoteBase(const unsigned char* note, size_t size, uint64_t at, const gMakerNote& layout, bool little,
                        uint64_t blockBase);

// A note of a layout this program does not know, `at` bytes from the TIFF
// header: its directory, at its start or after a short header of its
// maker's name, in the order in which it reads; counting from whichever of
// the TIFF header and the note's own start puts every value stored apart
// inside the note, after the directory. False when no directory reads: its
// bytes are opaque, and go as they came.
bool gFindUnknownMakerNote(const unsigned char* note, size_t size, size_t at, gMakerNote* out);
