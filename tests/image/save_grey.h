#pragma once
// A grey image saved as the program saves it, for the tests and the benches,
// through the save's own entry (gSaveGreyTiff16), with what the loaded
// photograph kept for the save.

#include "image/image.h"
#include "image/save/save_tiff.h"

#include <cerrno>
#include <functional>

// Saves `grey` (a valid 16-bit grey image, or the save refuses it) to
// `path` with `profile` embedded (none when null) and what `photograph`'s
// load kept (its resolution and camera data). True when saved; errno then
// holds the save's cause of failure otherwise.
inline bool SaveGrey16(const gImage& photograph, const gImage* grey, const char* path, cmsHPROFILE profile,
                       const std::function<void()>& rowsRead = nullptr)
{
    gGreyRows16 rows;
    if (grey && grey->GetBytesPerPixel() == 2 && grey->IsValid())
    {
        rows.width = grey->GetWidth();
        rows.height = grey->GetHeight();
        rows.row = [grey](int y) { return static_cast<const unsigned short*>(grey->GetPixelPtr(y, 0)); };
    }
    const int cause = gSaveGreyTiff16(rows, path, profile, photograph.GetCarriedFromSource(), rowsRead);
    errno = cause;
    return cause == 0;
}
