#pragma once
// Everything of a saved grey TIFF but its pixels: the file's writers make a
// one-pixel 16-bit grey TIFF with the picture's resolution and profile, and
// the photograph's camera data are laid around it, sized for the whole
// picture. gGreyTiffStream gives it the real size and strips and writes the
// rows behind it.

#include "image/camera_data/camera_data_warnings.h"
#include "image/save/camera_block_in_place.h"
#include "image/camera_data/carried_from_source.h"

#include <lcms2.h>

#include <vector>

// The skeleton of a `width` x `height` picture saved with `profile` (none
// when null) and what the photograph's load kept (`source`), in the byte
// order of its EXIF where the file can be turned: 0, or the cause of the
// failure (ENOMEM). When the camera data cannot be added, the file is made
// without them: the picture is worth more than the save's failure.
// `outcome` is told what was left out, on load and here. The skeleton is
// laid out around the photograph's EXIF block, which stays `source`'s
// (gLaidOutTiff); without one, it is its `head` alone.
int gMakeGreyTiffSkeleton(int width, int height, cmsHPROFILE profile, const gCarriedFromSource& source,
                          gLaidOutTiff* skeleton, gCameraDataOutcome* outcome);
