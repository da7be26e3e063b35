#pragma once
// The saved TIFF laid out around the photograph's EXIF block as the camera
// wrote it. Makers' notes find their values by offsets of every kind (from
// the TIFF header, from the note's start, from a header of their own, past
// their declared size, in a trailer that says where the note once stood),
// and each maker and firmware has rules of its own. None of them need be
// known when no offset moves: the block stands at the start of the saved
// file, the file's header in place of the block's, so that every value of
// the block lies as far from the saved file's header as it did from the
// block's. The directories the saved file links are written anew after the
// block (tiff_directory_writer.h) from the plan the loader's check made
// (camera_block_plan.h), their entries naming the camera's values where they
// stand in it.

#include "image/camera_data/camera_block_plan.h"
#include "image/save/saved_picture.h"

#include <cstddef>
#include <string>
#include <vector>

struct gCameraBlockParts
{
    // The checked EXIF block (a TIFF structure) and its plan; null when the
    // photograph has none, or none is to be carried.
    const std::vector<unsigned char>* block = nullptr;
    const gCameraBlockPlan* plan = nullptr;
    // The bytes of the block not held (a TIFF's picture between its
    // camera data), which the plan names nothing in.
    gTiffHole hole;
    // The XMP packet and the IPTC datasets to write in the first directory,
    // as they are to be saved; empty when none.
    std::string xmp;
    std::vector<unsigned char> iptc;
};

// The saved file, laid out without a copy of the block: the block's held
// bytes at their offsets around its hole, then zeros over `cleared`, then
// `head` over them: its first 8 bytes (the file's header) at 0, the rest
// (the directories written anew and their values) from `tailAt`, the end of
// the block. The picture's strips are the caller's to place: the
// StripOffsets and StripByteCounts entries stand in `head` with the count of
// the picture's strips and no value yet (SetStrips).
struct gLaidOutTiff
{
    const std::vector<unsigned char>* block = nullptr; // none: the file is `head` alone
    gTiffHole blockHole;
    std::vector<gBlockRange> cleared;
    std::vector<unsigned char> head;
    uint64_t tailAt = 8;
    bool little = true;
    // Where the values of the StripOffsets and StripByteCounts entries stand in `head`.
    size_t stripOffsetsField = 0;
    size_t stripByteCountsField = 0;

    uint64_t End() const
    {
        return tailAt + head.size() - 8;
    }
    // Gives the StripOffsets and StripByteCounts entries their values: the
    // single strip's own, or where the strips' arrays of offsets and sizes lie.
    void SetStrips(uint32_t offsets, uint32_t byteCounts)
    {
        gWritableTiffBytes fields(head.data(), head.size(), little);
        fields.PutU32(stripOffsetsField, offsets);
        fields.PutU32(stripByteCountsField, byteCounts);
    }
};

// Makes the saved file of `picture`, in the byte order `little` (the
// block's, when it is carried). The saved file is the block with the file's
// header in place of its own and the plan's ranges cleared (the pictures,
// which show the colour picture), then the GPS, interoperability, EXIF and
// first directories written anew: the picture's entries (its size,
// samples, strips, resolution and colour profile, orientation 1), then the
// plan's, the XMP and the IPTC; the EXIF directory with the picture's size
// and an uncalibrated colour space where the plan says so. No structure of
// the block is read, nor is it copied: `saved` names it. Its hole is the
// saved file's, which the caller never holds; the saved picture may take
// its place. False when the result would not fit a classic TIFF, or the
// block is not in the byte order `little`. Throws only std::bad_alloc.
bool gLayOutAroundCameraBlock(const gSavedPicture& picture, bool little, const gCameraBlockParts& parts,
                              gLaidOutTiff* saved);
