#pragma once
// The saved TIFF laid out around the photograph's EXIF block as the camera
// wrote it. Makers' notes find their values by offsets of every kind (from
// the TIFF header, from the note's start, from a header of their own, past
// their declared size, in a trailer that says where the note once stood),
// and each maker and firmware has rules of its own. None of them need be
// known when no offset moves: the block stands at the start of the saved
// file, the file's header in place of the block's, so that every value of
// the block lies as far from the saved file's header as it did from the
// block's. The directories the save changes are written anew after the
// block, their entries naming the camera's values where they stand in it.

#include <cstddef>
#include <string>
#include <vector>

struct gCameraBlockParts
{
    // The checked EXIF block (a TIFF structure); empty when the photograph
    // has none.
    const std::vector<unsigned char>* block = nullptr;
    // The XMP packet and the IPTC datasets to write in the first directory,
    // as they are to be saved; empty when none.
    std::string xmp;
    std::vector<unsigned char> iptc;
    // The saved picture's size, which the EXIF directory states.
    unsigned width = 0;
    unsigned height = 0;
};

// Makes the saved file from `picture`, a TIFF (in the block's byte order)
// whose first directory describes the saved picture: its size, samples,
// strips, resolution and colour profile. The saved file is the block with
// the file's header in place of its own and its thumbnails' bytes cleared
// (they show the colour picture), then a new first directory: the
// picture's entries, then those of the block's first directory that still
// describe the photograph (the first copy of a tag given twice), the
// orientation 1, the XMP and the IPTC. The EXIF directory is written anew
// with the picture's size, an uncalibrated colour space and without what
// described the camera's compression; the GPS and interoperability
// directories are written anew only where they give a tag twice. Every
// other directory, and the makers' note with whatever it points at, stay
// where they are. The picture's strips are not carried: the caller places
// its own. False when the result would not fit a classic TIFF. Throws only
// std::bad_alloc.
bool gLayOutAroundCameraBlock(const std::vector<unsigned char>& picture, const gCameraBlockParts& parts,
                              std::vector<unsigned char>* saved);
