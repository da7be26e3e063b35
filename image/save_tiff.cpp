// Saving the 16-bit grey result as an uncompressed TIFF through FreeImage.
//
// The file is written under a temporary name in the destination's folder and
// renamed over the destination only once the whole write succeeded, so a
// failed or cancelled save never leaves a damaged file where a good one was.

#include "image/image.h"
#include "ktl/src/callback.h"
#include "ktl/src/file.h"

#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{

constexpr int kRowsPerProgress = 50;

struct gBitmapUnloader
{
    void operator()(FIBITMAP* bitmap) const
    {
        FreeImage_Unload(bitmap);
    }
};
using gBitmap = std::unique_ptr<FIBITMAP, gBitmapUnloader>;

// The file being written. The disk starts writing every few megabytes
// already, so that the final fsync does not wait for the whole file.
struct gTiffTarget
{
    FILE* file;
    size_t sinceWriteBack = 0;
    // FreeImage answers success after the TIFF library's own write errors;
    // a short write is remembered here and fails the save.
    bool failed = false;
};
constexpr size_t kWriteBackEvery = size_t(8) << 20;

FILE* FileOf(fi_handle handle)
{
    return static_cast<gTiffTarget*>(handle)->file;
}

unsigned DLL_CALLCONV ReadFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fread(buffer, size, count, FileOf(handle)));
}

unsigned DLL_CALLCONV WriteFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    gTiffTarget* target = static_cast<gTiffTarget*>(handle);
    const size_t written = std::fwrite(buffer, size, count, target->file);
    if (written != count)
        target->failed = true;
    target->sinceWriteBack += written * size;
    if (target->sinceWriteBack >= kWriteBackEvery)
    {
        target->sinceWriteBack = 0;
        // Only a start: errors show in the fsync that ends the save.
        if (std::fflush(target->file) == 0)
            sync_file_range(fileno(target->file), 0, 0, SYNC_FILE_RANGE_WRITE);
        else
            target->failed = true;
    }
    return static_cast<unsigned>(written);
}

int DLL_CALLCONV SeekFile(fi_handle handle, long offset, int origin)
{
    return std::fseek(FileOf(handle), offset, origin);
}

long DLL_CALLCONV TellFile(fi_handle handle)
{
    return std::ftell(FileOf(handle));
}

// The serialised profile followed by one zero byte, as readers of our files expect.
void EmbedProfile(FIBITMAP* bitmap, cmsHPROFILE profile)
{
    cmsUInt32Number length = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &length) || length == 0)
        return;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[static_cast<size_t>(length) + 1]());
    if (!data || !cmsSaveProfileToMem(profile, data.get(), &length))
        return;
    FreeImage_CreateICCProfile(bitmap, data.get(), static_cast<long>(length) + 1);
}

bool WriteTiff(FIBITMAP* bitmap, FILE* stream)
{
    FreeImageIO io{ReadFile, WriteFile, SeekFile, TellFile};
    gTiffTarget target{stream};
    const bool written = FreeImage_SaveToHandle(FIF_TIFF, bitmap, &io, &target, TIFF_NONE) != FALSE;
    return written && !target.failed;
}

// The photograph's EXIF, IPTC and XMP, written into the finished TIFF by
// Exiv2, which rewrites the file by its name. When that fails the file is
// written again without them: the picture and FreeImage's own metadata are
// worth more than the save's failure.
bool AddPhotoMetadata(FIBITMAP* bitmap, gReplacingFile* file, const gPhotoMetadata& metadata)
{
    FILE* stream = file->GetStream();
    if (std::fflush(stream) != 0)
        return false;
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    if (gWritePhotoMetadata(file->GetTemporaryPath(), metadata, width, height))
        return true;
    wxLogWarning("The photograph's camera data (EXIF, IPTC, XMP) could not be written into the saved file; "
                 "it was saved without them.");
    return std::fseek(stream, 0, SEEK_SET) == 0 && ftruncate(fileno(stream), 0) == 0 && WriteTiff(bitmap, stream);
}

bool WriteTiffReplacing(FIBITMAP* bitmap, const std::string& given, const gPhotoMetadata* metadata)
{
    // An existing file is replaced only where it could have been overwritten.
    // Saving over a link writes the file it leads to, as writing through it would.
    const std::string path = gSaveTargetOf(given);
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && (!S_ISREG(existing.st_mode) || access(path.c_str(), W_OK) != 0))
        return false;

    gReplacingFile file;
    if (!file.Open(path))
        return false;
    if (!WriteTiff(bitmap, file.GetStream()))
        return false;
    if (metadata && !AddPhotoMetadata(bitmap, &file, *metadata))
        return false;
    return file.Commit();
}

} // namespace

bool gImage::SaveTiff16(const gImage* grey, const char* path, cmsHPROFILE profile) const
{
    if (!gPipeLineProgress(1, 1))
        return false;
    gPipeLineMessage("Save Image...");
    if (!grey || !path || grey->GetBytesPerPixel() != 2 || !grey->IsValid())
        return false;

    const int width = grey->GetWidth();
    const int height = grey->GetHeight();
    // Rows stored bottom-up (a negative stride) are FreeImage's own layout:
    // the bitmap then writes them from where they are instead of a copy.
    const bool bottomUp = grey->GetStride() < 0 && height > 0;
    gBitmap bitmap(bottomUp
                       ? FreeImage_ConvertFromRawBitsEx(FALSE, static_cast<BYTE*>(grey->GetPixelPtr(height - 1, 0)),
                                                        FIT_UINT16, width, height, -grey->GetStride(), 16, 0, 0, 0)
                       : FreeImage_AllocateT(FIT_UINT16, width, height, 16, 0, 0, 0));
    if (!bitmap)
        return false;
    if (m_sourceBitmap)
    {
        FreeImage_SetDotsPerMeterX(bitmap.get(), FreeImage_GetDotsPerMeterX(m_sourceBitmap));
        FreeImage_SetDotsPerMeterY(bitmap.get(), FreeImage_GetDotsPerMeterY(m_sourceBitmap));
        FreeImage_CloneMetadata(bitmap.get(), m_sourceBitmap);
    }
    if (profile)
        EmbedProfile(bitmap.get(), profile);

    const size_t rowBytes = static_cast<size_t>(width) * 2;
    for (int i = 0; i < height; ++i)
    {
        if (i % kRowsPerProgress == 0 && !gPipeLineProgress(height, i))
            return false;
        // FreeImage keeps the bottom row first.
        if (!bottomUp)
            std::memcpy(FreeImage_GetScanLine(bitmap.get(), height - 1 - i), grey->GetPixelPtr(i, 0), rowBytes);
    }
    gPipeLineProgress(1, 1);
    return WriteTiffReplacing(bitmap.get(), path, m_photoMetadata.get());
}
