#include "image/save/grey_tiff_stream.h"

#include "image/save/grey_tiff_skeleton.h"
#include "image/save/tiff_messages.h"

#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace
{

// The disk starts writing every few megabytes already, so that the final
// fsync does not wait for the whole file.
constexpr uint64_t kWriteBackEvery = uint64_t(8) << 20;

// Samples swapped at a time for a big-endian file, on the writer's stack
// (32 KB): a band of rows goes in a few writes.
constexpr size_t kSwapSamples = 16384;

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

} // namespace

int gGreyTiffStream::Open(const std::string& path, int width, int height, cmsHPROFILE profile,
                          const gCarriedFromSource& source)
{
    if (m_fd >= 0 || width <= 0 || height <= 0)
        return EINVAL;
    m_target = gSaveTargetOf(path);
    if (const int refused = CannotReplace(m_target))
        return refused;
    // The rows a strip holds are the TIFF library's first work here.
    gInstallTiffMessageHandlers();
    // The failure is reported once, by the caller, in plain words.
    gTiffErrorsReportedByCaller quiet;

    const uint32_t rowBytes = static_cast<uint32_t>(width) * 2;
    const uint32_t rowsPerStrip = gDefaultTiffRowsPerStrip(static_cast<uint32_t>(width), 16);
    if (rowsPerStrip == 0)
        return ENOMEM;
    gLaidOutTiff skeleton;
    std::vector<unsigned char> arrays;
    try
    {
        const gSavedPicture picture =
            gSavedPictureOf(static_cast<uint32_t>(width), static_cast<uint32_t>(height), rowsPerStrip, profile, source);
        if (const int cause = gMakeGreyTiffSkeleton(picture, source, &skeleton, &m_outcome))
            return cause;
        // A picture whose file would pass what a classic TIFF's offsets reach
        // cannot be saved as one. The rows take the place of the photograph's
        // picture where its camera data leave it.
        if (!gPlanTiffStrips(skeleton.End(), skeleton.blockHole, picture.width, picture.height, rowBytes, rowsPerStrip,
                             &m_strips))
            return EFBIG;
        uint32_t offsets = 0;
        uint32_t byteCounts = 0;
        gTiffStripEntries(m_strips, skeleton.little, &offsets, &byteCounts, &arrays);
        skeleton.SetStrips(offsets, byteCounts);
        m_bigEndian = !skeleton.little;
        m_rowPut.reset(new std::atomic<bool>[static_cast<size_t>(height)]);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
    for (int y = 0; y < height; ++y)
        m_rowPut[y] = false;

    if (!m_file.Open(m_target))
        return errno;
    m_fd = fileno(m_file.GetStream());
    if (!WriteSkeleton(skeleton) || !WriteAt(arrays.data(), arrays.size(), m_strips.arraysAt))
    {
        const int cause = m_error.load();
        m_file.Discard();
        m_fd = -1;
        return cause;
    }
    return 0;
}

bool gGreyTiffStream::WriteSkeleton(const gLaidOutTiff& skeleton)
{
    // The camera's block where it stands, around its hole, which the first
    // rows fill (what of it they leave is never written, and reads as
    // zeros); its pictures cleared; then the header and what was written
    // anew behind the block.
    if (skeleton.block)
    {
        const std::vector<unsigned char>& block = *skeleton.block;
        const gTiffHole& hole = skeleton.blockHole;
        const size_t before = hole.bytes != 0 ? static_cast<size_t>(hole.at) : block.size();
        if (!WriteAt(block.data(), before, 0) ||
            !WriteAt(block.data() + before, block.size() - before, before + hole.bytes))
            return false;
        static const unsigned char kZeros[65536] = {};
        for (const gBlockRange& range : skeleton.cleared)
            for (uint64_t at = range.from; at < range.to; at += sizeof kZeros)
                if (!WriteAt(kZeros, static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, range.to - at)), at))
                    return false;
    }
    const std::vector<unsigned char>& head = skeleton.head;
    return WriteAt(head.data(), 8, 0) && WriteAt(head.data() + 8, head.size() - 8, skeleton.tailAt);
}

void gGreyTiffStream::Fail(int cause)
{
    int none = 0;
    m_error.compare_exchange_strong(none, cause != 0 ? cause : EIO);
}

bool gGreyTiffStream::WriteAt(const void* bytes, size_t size, uint64_t at)
{
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t put = pwrite(m_fd, from + done, size - done, static_cast<off_t>(at + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            // A write that took nothing and named no cause found no room.
            Fail(put < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    // Only a start: errors show in the fsync that ends the save.
    const uint64_t before = m_written.fetch_add(size);
    if ((before + size) / kWriteBackEvery != before / kWriteBackEvery)
        sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

void gGreyTiffStream::Put(int y, const unsigned short* row)
{
    PutRows(y, 1, row);
}

void gGreyTiffStream::PutRows(int first, int count, const unsigned short* rows)
{
    if (m_fd < 0 || first < 0 || count <= 0 || static_cast<uint64_t>(first) + count > m_strips.height || !rows)
    {
        Fail(EINVAL);
        return;
    }
    // After a failure the file is lost anyway: the remaining rows need not go.
    if (m_error.load() != 0)
        return;
    // Rows on both sides of the hole's last go in two runs.
    const uint32_t split = m_strips.holeRows;
    if (static_cast<uint32_t>(first) < split && static_cast<uint32_t>(first + count) > split)
    {
        const int inHole = static_cast<int>(split) - first;
        PutRows(first, inHole, rows);
        PutRows(static_cast<int>(split), count - inHole, rows + size_t(m_strips.width) * inHole);
        return;
    }
    const size_t samples = size_t(m_strips.width) * count;
    uint64_t at = m_strips.RowAt(static_cast<uint32_t>(first));
    if (!m_bigEndian)
    {
        if (!WriteAt(rows, samples * 2, at))
            return;
    }
    else
    {
        unsigned short swapped[kSwapSamples];
        for (size_t done = 0; done < samples; done += kSwapSamples)
        {
            const size_t part = std::min(kSwapSamples, samples - done);
            for (size_t i = 0; i < part; ++i)
                swapped[i] = static_cast<unsigned short>((rows[done + i] >> 8) | (rows[done + i] << 8));
            if (!WriteAt(swapped, part * 2, at))
                return;
            at += part * 2;
        }
    }
    for (int y = first; y < first + count; ++y)
        if (!m_rowPut[y].exchange(true))
            m_rowsPut.fetch_add(1);
}

int gGreyTiffStream::Finish()
{
    if (m_fd < 0)
        return EBADF;
    m_fd = -1;
    int cause = m_error.load();
    // A row never put would stand in the file as black.
    if (cause == 0 && m_rowsPut.load() != m_strips.height)
        cause = EIO;
    if (cause != 0)
    {
        m_file.Discard();
        return cause;
    }
    const gReplacingFile::CommitResult committed = m_file.Commit();
    if (committed == gReplacingFile::CommitResult::Failed)
        return errno != 0 ? errno : EIO;
    // The new file is in place: the photograph is saved, not lost.
    if (committed == gReplacingFile::CommitResult::ReplacedNotSynced)
        wxLogWarning("%s", gSavedNotSyncedText(wxString::FromUTF8(m_target)));
    for (const std::string& warning : gCameraDataWarnings(m_outcome))
        wxLogWarning("%s", wxString::FromUTF8(warning.c_str()));
    return 0;
}
