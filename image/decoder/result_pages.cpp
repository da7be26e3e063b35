#include "image/decoder/result_pages.h"

#include "image/answer/announcement.h"
#include "image/answer/decode_result.h"
#include "image/decoder/bounds/limits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace
{

// Of the memory available, the share a plan may take: the decoding process
// checks its picture against what is available only after it announced it,
// and a picture it then refuses must not have taken the memory meanwhile.
constexpr uint64_t kAvailableShare = 4;

} // namespace

gResultPages::gResultPages(int result) : m_result(result)
{
}

void gResultPages::Plan(uint64_t width, uint64_t height)
{
    if (m_planned)
        return;
    m_planned = true;
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX || width * height > kMaxLoadPixels)
        return;
    const uint64_t bytes = gDecodedRowBytes(width, sizeof(uint32_t)) * height;
    const uint64_t end = kDecodedPixelsOffset + bytes;
    if (bytes > gMemoryAvailableNow() / kAvailableShare || end > gLargestFileBytes(0))
        return;
    m_next = kDecodedPixelsOffset;
    m_end = end;
}

void gResultPages::AllocateSome()
{
    if (!Pending())
        return;
    // A file past its announcement's size holds the process's result (or its
    // failure): the process fills its own pages from there.
    struct stat status;
    if (fstat(m_result, &status) != 0 || static_cast<uint64_t>(status.st_size) > sizeof(gDecodeAnnouncement))
    {
        m_next = m_end;
        return;
    }
    const uint64_t bytes = std::min(kStepBytes, m_end - m_next);
    // Past the file's end, which the process sets when it writes: the file
    // looks the same to it meanwhile.
    m_allocatedEnd = m_next + bytes;
    if (fallocate(m_result, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_next), static_cast<off_t>(bytes)) != 0)
    {
        m_next = m_end;
        return;
    }
    m_next += bytes;
}

void gResultPages::GiveBackPastEnd()
{
    m_next = m_end;
    struct stat status;
    const long page = sysconf(_SC_PAGESIZE);
    if (m_allocatedEnd == 0 || page <= 0 || fstat(m_result, &status) != 0)
        return;
    const uint64_t pageBytes = static_cast<uint64_t>(page);
    const uint64_t end = (static_cast<uint64_t>(status.st_size) + pageBytes - 1) / pageBytes * pageBytes;
    if (end < m_allocatedEnd)
        fallocate(m_result, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(end),
                  static_cast<off_t>(m_allocatedEnd - end));
    m_allocatedEnd = 0;
}
