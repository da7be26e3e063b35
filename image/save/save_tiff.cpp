/*
 * Feeds a picture's rows in order to a stream that owns the file, asking between batches whether
 * to continue.
 */
#include "image/save/save_tiff.h"

#include "image/save/grey_tiff_stream.h"
#include "ktl/src/callback.h"

#include <cerrno>

namespace
{

constexpr int kRowsPerProgress = 50;

} // namespace

int gSaveGreyTiff16(const gGreyRows16& rows, const char* path, cmsHPROFILE profile, const gCarriedFromSource& source,
                    const std::function<void()>& rowsRead)
{
    if (!gPipeLineProgress(1, 1))
        return ECANCELED;
    gPipeLineMessage("Save Image...");
    if (!rows.row || !path)
        return EINVAL;
    gGreyTiffStream stream;
    if (const int cause = stream.Open(path, rows.width, rows.height, profile, source))
        return cause;
    for (int i = 0; i < rows.height; ++i)
    {
        // With 120 rows this asks at rows 0, 50 and 100.
        if (i % kRowsPerProgress == 0 && !gPipeLineProgress(rows.height, i))
            return ECANCELED;
        // A failed write does not stop the loop; Finish returns its cause.
        stream.Put(i, rows.row(i));
    }
    // The answer is ignored here: a cancel no longer stops the save.
    gPipeLineProgress(1, 1);
    if (rowsRead)
        rowsRead();
    return stream.Finish();
}
