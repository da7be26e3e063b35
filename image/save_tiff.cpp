// Saving the 16-bit grey result as an uncompressed TIFF, through the stream
// that writes each row at its place in the file.
//
// The file is written under a temporary name in the destination's folder and
// renamed over the destination only once the whole write succeeded, so a
// failed or cancelled save never leaves a damaged file where a good one was.

#include "image/grey_tiff_stream.h"
#include "image/image.h"
#include "ktl/src/callback.h"

#include <cerrno>
#include <functional>
#include <string>

namespace
{

constexpr int kRowsPerProgress = 50;

// SaveTiff16's work: 0, or the cause of the failure (ECANCELED for a refused
// progress question). `source` is what the photograph's load kept for the
// save: its resolution and camera data.
int SaveTiff16Cause(const gImage* grey, const char* path, cmsHPROFILE profile, const gCarriedFromSource& source,
                    const std::function<void()>& rowsRead)
{
    if (!gPipeLineProgress(1, 1))
        return ECANCELED;
    gPipeLineMessage("Save Image...");
    if (!grey || !path || grey->GetBytesPerPixel() != 2 || !grey->IsValid())
        return EINVAL;
    const int width = grey->GetWidth();
    const int height = grey->GetHeight();
    gGreyTiffStream stream;
    if (const int cause = stream.Open(path, width, height, profile, source))
        return cause;
    for (int i = 0; i < height; ++i)
    {
        if (i % kRowsPerProgress == 0 && !gPipeLineProgress(height, i))
            return ECANCELED;
        stream.Put(i, static_cast<const unsigned short*>(grey->GetPixelPtr(i, 0)));
    }
    gPipeLineProgress(1, 1);
    if (rowsRead)
        rowsRead();
    return stream.Finish();
}

} // namespace

// On failure errno tells why (ECANCELED: a progress answer stopped it).
bool gImage::SaveTiff16(const gImage* grey, const char* path, cmsHPROFILE profile) const
{
    return SaveTiff16(grey, path, profile, nullptr);
}

bool gImage::SaveTiff16(const gImage* grey, const char* path, cmsHPROFILE profile,
                        const std::function<void()>& rowsRead) const
{
    const int cause = SaveTiff16Cause(grey, path, profile, m_carried, rowsRead);
    errno = cause;
    return cause == 0;
}
