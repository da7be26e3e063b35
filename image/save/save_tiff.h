#pragma once
// Saving a 16-bit grey picture as an uncompressed TIFF, through the stream
// that writes each row at its place in the file (grey_tiff_stream.h). The
// save is handed the picture's rows, not an image.
//
// The file is written under a temporary name in the destination's folder and
// renamed over the destination only once the whole write succeeded, so a
// failed or cancelled save never leaves a damaged file where a good one was.

#include "image/camera_data/carried_from_source.h"

#include <lcms2.h>

#include <functional>

// The rows of a 16-bit grey picture as the save reads them: `height` rows of
// `width` samples, row `y` (top first) at row(y). Without `row` there is no
// picture, and the save refuses it.
struct gGreyRows16
{
    int width = 0;
    int height = 0;
    std::function<const unsigned short*(int y)> row;
};

// Saves `rows` to `path` with `profile` embedded (none when null) and what
// the photograph's load kept for the save (`source`: its resolution and
// camera data). Asks gPipeLineProgress before it starts and every few rows,
// and says "Save Image..." through gPipeLineMessage. `rowsRead`, when given,
// is called once the rows have been read for the last time, before the file
// is finished (a save that stops before does not call it). 0, or the cause
// of the failure (ECANCELED: a progress answer stopped it; EINVAL: no rows
// or no path).
int gSaveGreyTiff16(const gGreyRows16& rows, const char* path, cmsHPROFILE profile, const gCarriedFromSource& source,
                    const std::function<void()>& rowsRead);
