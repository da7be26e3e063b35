// Saving the 16-bit grey result as an uncompressed TIFF through FreeImage.
//
// The file is written under a temporary name in the destination's folder and
// renamed over the destination only once the whole write succeeded, so a
// failed or cancelled save never leaves a damaged file where a good one was.

#include "image/camera_data/camera_data_write.h"
#include "image/camera_data/camera_data_warnings.h"
#include "image/image.h"
#include "image/tiff/tiff_byte_order.h"
#include "image/tiff_messages.h"
#include "ktl/src/callback.h"
#include "ktl/src/file.h"

#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include "image/freeimage_bitmap.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace
{

constexpr int kRowsPerProgress = 50;

// The file being written. The disk starts writing every few megabytes
// already, so that the final fsync does not wait for the whole file.
struct gTiffTarget
{
    FILE* file;
    size_t sinceWriteBack = 0;
    // FreeImage answers success after the TIFF library's own write errors;
    // the first failed write is remembered here, with its cause, and fails
    // the save.
    int error = 0;
};
constexpr size_t kWriteBackEvery = size_t(8) << 20;
constexpr size_t kWritePart = size_t(256) << 10;

FILE* FileOf(fi_handle handle)
{
    return static_cast<gTiffTarget*>(handle)->file;
}

unsigned DLL_CALLCONV ReadFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fread(buffer, size, count, FileOf(handle)));
}

// A write error's cause; a short write that left none (the stream's own
// bookkeeping) is an I/O error.
int WriteErrorCause()
{
    return errno != 0 ? errno : EIO;
}

unsigned DLL_CALLCONV WriteFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    gTiffTarget* target = static_cast<gTiffTarget*>(handle);
    errno = 0;
    const size_t written = std::fwrite(buffer, size, count, target->file);
    if (written != count && target->error == 0)
        target->error = WriteErrorCause();
    target->sinceWriteBack += written * size;
    if (target->sinceWriteBack >= kWriteBackEvery)
    {
        target->sinceWriteBack = 0;
        // Only a start: errors show in the fsync that ends the save.
        errno = 0;
        if (std::fflush(target->file) == 0)
            sync_file_range(fileno(target->file), 0, 0, SYNC_FILE_RANGE_WRITE);
        else if (target->error == 0)
            target->error = WriteErrorCause();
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

// Writes the TIFF through FreeImage; 0, or the cause of the failure.
int WriteTiff(FIBITMAP* bitmap, FILE* stream)
{
    FreeImageIO io{ReadFile, WriteFile, SeekFile, TellFile};
    gTiffTarget target{stream};
    const bool written = FreeImage_SaveToHandle(FIF_TIFF, bitmap, &io, &target, TIFF_NONE) != FALSE;
    if (target.error != 0)
        return target.error;
    return written ? 0 : EIO;
}

// Writes a whole file held in memory, in the parts the write-back takes.
int WriteBytes(const unsigned char* bytes, size_t size, FILE* stream)
{
    gTiffTarget target{stream};
    while (size > 0 && target.error == 0)
    {
        const unsigned part = static_cast<unsigned>(std::min(size, kWritePart));
        WriteFile(const_cast<unsigned char*>(bytes), 1, part, &target);
        bytes += part;
        size -= part;
    }
    return target.error;
}

// A file made in memory, in a memory file of its own. FreeImage's writes go
// into it through the file's own calls, which take its pages as they come
// without mapping each one: mapping the whole expected size up front took
// twice the time of writing the same bytes. The finished file is then read
// through private views: whatever is written into a view stays in it, so
// the next view shows the file as FreeImage made it.
class gMemoryFile
{
public:
    gMemoryFile() : m_fd(memfd_create("mezzotone-save", MFD_CLOEXEC))
    {
        m_cause = m_fd >= 0 ? 0 : errno;
    }
    ~gMemoryFile()
    {
        Unmap();
        if (m_fd >= 0)
            close(m_fd);
    }
    gMemoryFile(const gMemoryFile&) = delete;
    gMemoryFile& operator=(const gMemoryFile&) = delete;

    // 0, or why the file could not be made or grown (a memory file counts
    // against the limit on the size of files, as a file on disk would).
    int Cause() const
    {
        return m_cause;
    }
    size_t Size() const
    {
        return m_size;
    }
    FreeImageIO Io() const
    {
        return FreeImageIO{Read, Write, Seek, Tell};
    }
    // The file itself, to change in place before any view of it is taken:
    // a change made here costs no copy of the pages it touches, and every
    // later view shows it. Null when nothing was written or it cannot be
    // mapped.
    unsigned char* Contents()
    {
        return Map(MAP_SHARED, MADV_POPULATE_WRITE);
    }
    // A fresh private view of the whole file (the earlier view, and anything
    // written into it, is let go); null when it cannot be mapped.
    unsigned char* PrivateView()
    {
        return Map(MAP_PRIVATE, MADV_POPULATE_READ);
    }

private:
    // The whole file, its pages mapped in one call (a kernel without the
    // advice maps them as they are used).
    unsigned char* Map(int sharing, int advice)
    {
        Unmap();
        if (m_size == 0)
            return nullptr;
        void* view = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, sharing, m_fd, 0);
        if (view == MAP_FAILED)
            return nullptr;
        madvise(view, m_size, advice);
        m_data = static_cast<unsigned char*>(view);
        return m_data;
    }
    void Unmap()
    {
        if (m_data)
            munmap(m_data, m_size);
        m_data = nullptr;
    }
    static gMemoryFile* Of(fi_handle handle)
    {
        return static_cast<gMemoryFile*>(handle);
    }
    static unsigned DLL_CALLCONV Read(void* buffer, unsigned size, unsigned count, fi_handle handle)
    {
        gMemoryFile* file = Of(handle);
        const size_t available = file->m_size > file->m_position ? file->m_size - file->m_position : 0;
        const size_t whole = size == 0 ? 0 : std::min<size_t>(count, available / size);
        size_t done = 0;
        while (done < whole * size)
        {
            const ssize_t got = pread(file->m_fd, static_cast<unsigned char*>(buffer) + done, whole * size - done,
                                      static_cast<off_t>(file->m_position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        file->m_position += done;
        return size == 0 ? 0 : static_cast<unsigned>(done / size);
    }
    static unsigned DLL_CALLCONV Write(void* buffer, unsigned size, unsigned count, fi_handle handle)
    {
        gMemoryFile* file = Of(handle);
        const size_t bytes = static_cast<size_t>(size) * count;
        size_t done = 0;
        while (done < bytes)
        {
            const ssize_t put = pwrite(file->m_fd, static_cast<const unsigned char*>(buffer) + done, bytes - done,
                                       static_cast<off_t>(file->m_position + done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                if (file->m_cause == 0)
                    file->m_cause = put < 0 ? errno : ENOSPC;
                return 0;
            }
            done += static_cast<size_t>(put);
        }
        file->m_position += bytes;
        file->m_size = std::max(file->m_size, file->m_position);
        return count;
    }
    static int DLL_CALLCONV Seek(fi_handle handle, long offset, int origin)
    {
        gMemoryFile* file = Of(handle);
        const long base = origin == SEEK_SET   ? 0
                          : origin == SEEK_CUR ? static_cast<long>(file->m_position)
                                               : static_cast<long>(file->m_size);
        if (offset < -base)
            return -1;
        file->m_position = static_cast<size_t>(base + offset);
        return 0;
    }
    static long DLL_CALLCONV Tell(fi_handle handle)
    {
        return static_cast<long>(Of(handle)->m_position);
    }

    int m_fd;
    int m_cause;
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_position = 0;
};

// The photograph's EXIF, IPTC and XMP go into the TIFF before it reaches the
// disk: FreeImage makes the file in memory, Exiv2 adds the metadata there,
// and the finished file is written once. Once FreeImage has made it, the
// bitmap is let go and `rowsRead` told, so that the grey rows' memory is
// given back before Exiv2 makes its copy of the file (the save's peak).
// When the metadata cannot be added, the file FreeImage made (turned to the
// EXIF's byte order) is written without them: the picture is worth more
// than the save's failure. 0, or the cause of the failure; `outcome` tells
// what was left out.
int WriteTiffWithMetadata(gBitmap bitmap, FILE* stream, const gCheckedPhotoMetadata& metadata,
                          const std::function<void()>& rowsRead, gCameraDataOutcome* outcome)
{
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap.get()));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap.get()));
    gMemoryFile memory;
    FreeImageIO io = memory.Io();
    if (memory.Cause() != 0 || !FreeImage_SaveToHandle(FIF_TIFF, bitmap.get(), &io, &memory, TIFF_NONE) ||
        memory.Cause() != 0)
        return memory.Cause() != 0 ? memory.Cause() : ENOMEM;
    bitmap.reset();
    if (rowsRead)
        rowsRead();

    // Exiv2 writes the EXIF, and the makers' notes it writes anew, in the
    // TIFF's byte order, but moves UNDEFINED values (CFAPattern, a note's
    // binary blocks) as the bytes they are: in a TIFF of the EXIF's own
    // order they read as they did. A file that cannot be turned stays
    // little-endian, as FreeImage made it. It is turned in the memory file
    // itself, so that a private view does not copy every page it turns.
    if (metadata.Facts().exifBigEndian)
        if (unsigned char* contents = memory.Contents())
            gTurnTiffBigEndian(contents, memory.Size());

    int error = 0;
    const auto write = [&](const unsigned char* file, size_t fileSize) {
        error = WriteBytes(file, fileSize, stream);
        return error == 0;
    };
    // Exiv2 may change the bytes it is given in place: it gets a view of its own.
    unsigned char* view = memory.PrivateView();
    if (!view)
        return ENOMEM;
    const gPhotoMetadataWrite written =
        gWritePhotoMetadata(view, memory.Size(), metadata, width, height, write, &outcome->exifLost);
    if (written == gPhotoMetadataWrite::Written)
        return 0;
    if (written == gPhotoMetadataWrite::WrittenWithoutXmp)
    {
        outcome->xmpUnreadable = true;
        return 0;
    }
    if (written == gPhotoMetadataWrite::WriteFailed)
        return error;
    // Nothing reached the file yet.
    outcome->noneWritten = true;
    view = memory.PrivateView();
    return view ? WriteBytes(view, memory.Size(), stream) : ENOMEM;
}

// An existing file is replaced only where it could have been overwritten:
// 0, or why not.
int CannotReplace(const std::string& path)
{
    struct stat existing;
    if (stat(path.c_str(), &existing) != 0)
        return 0; // a new file (a missing folder shows when the file is made)
    if (S_ISDIR(existing.st_mode))
        return EISDIR;
    if (!S_ISREG(existing.st_mode))
        return EINVAL;
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// 0, or the cause of the failure; `outcome` comes with what Load left out.
// Without the photograph's metadata the file carries no camera data: when
// the photograph had some, the save says so.
int WriteTiffReplacing(gBitmap bitmap, const std::string& path, const gCheckedPhotoMetadata* metadata,
                       bool hadCameraData, const std::function<void()>& rowsRead, gCameraDataOutcome outcome)
{
    // The failure is reported once, by the caller, in plain words.
    gTiffErrorsReportedByCaller quiet;
    gReplacingFile file;
    if (!file.Open(path))
        return errno;
    int error = 0;
    if (metadata)
    {
        const gPhotoMetadata& carried = metadata->Metadata();
        outcome.leftOut |= carried.leftOut;
        outcome.makerSegments = carried.makerSegments;
        error = WriteTiffWithMetadata(std::move(bitmap), file.GetStream(), *metadata, rowsRead, &outcome);
        outcome.restCarried =
            !carried.exif.empty() || !carried.iptc.empty() || (!carried.xmp.empty() && !outcome.xmpUnreadable);
    }
    else
    {
        error = WriteTiff(bitmap.get(), file.GetStream());
        outcome.noneWritten = hadCameraData;
        bitmap.reset();
        if (rowsRead)
            rowsRead();
    }
    if (error != 0)
        return error;
    const gReplacingFile::CommitResult committed = file.Commit();
    if (committed == gReplacingFile::CommitResult::Failed)
        return errno;
    // The new file is in place: the photograph is saved, not lost.
    if (committed == gReplacingFile::CommitResult::ReplacedNotSynced)
        wxLogWarning("%s", gSavedNotSyncedText(wxString::FromUTF8(path)));
    for (const std::string& warning : gCameraDataWarnings(outcome))
        wxLogWarning("%s", wxString::FromUTF8(warning.c_str()));
    return 0;
}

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
    // Saving over a link writes the file it leads to, as writing through it
    // would. A file that cannot be replaced is refused before any work.
    const std::string target = gSaveTargetOf(path);
    if (const int refused = CannotReplace(target))
        return refused;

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
        return ENOMEM;
    // FreeImage is handed only what it alone writes, the resolution and the
    // profile: the camera data have one writer, Exiv2, which writes them
    // where they belong. FreeImage's TIFF writer ends the program on an
    // EXIF tag it finds among the first directory's tags, which real
    // cameras and editors put there.
    FreeImage_SetDotsPerMeterX(bitmap.get(), source.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(bitmap.get(), source.dotsPerMeterY);
    if (profile)
        EmbedProfile(bitmap.get(), profile);

    const size_t rowBytes = static_cast<size_t>(width) * 2;
    for (int i = 0; i < height; ++i)
    {
        if (i % kRowsPerProgress == 0 && !gPipeLineProgress(height, i))
            return ECANCELED;
        // FreeImage keeps the bottom row first.
        if (!bottomUp)
            std::memcpy(FreeImage_GetScanLine(bitmap.get(), height - 1 - i), grey->GetPixelPtr(i, 0), rowBytes);
    }
    gPipeLineProgress(1, 1);
    gCameraDataOutcome leftOnLoad;
    leftOnLoad.photoMetadataLeftOut = source.photoMetadataLeftOut;
    return WriteTiffReplacing(std::move(bitmap), target, source.photoMetadata.get(), source.hadCameraData, rowsRead,
                              leftOnLoad);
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
