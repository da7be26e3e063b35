#pragma once
// Everything of a saved grey TIFF but its pixels: the picture's own entries
// (its size, samples, strips, resolution and profile) and the photograph's
// camera data laid around them. gGreyTiffStream gives the strips their
// values and writes the rows behind it.

#include "image/save/camera_data_warnings.h"
#include "image/camera_data/carried_from_source.h"
#include "image/save/camera_block_in_place.h"
#include "image/save/saved_picture.h"

// The skeleton of `picture` with what the photograph's load kept
// (`source`), in the byte order of its EXIF: 0, or the cause of the failure
// (ENOMEM; EFBIG: past what a classic TIFF's offsets reach). When the camera
// data cannot be added, the file is made without them: the picture is
// worth more than the save's failure. `outcome` is told what was left out,
// on load and here. The skeleton is laid out around the photograph's EXIF
// block, which stays `source`'s (gLaidOutTiff); without one, it is its
// `head` alone.
int gMakeGreyTiffSkeleton(const gSavedPicture& picture, const gCarriedFromSource& source, gLaidOutTiff* skeleton,
                          gCameraDataOutcome* outcome);
