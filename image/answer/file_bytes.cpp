/*
 * The constructor sets the pointer and the size together, and only once the mapping has succeeded,
 * so a null pointer marks the empty state that the destructor and GiveBack test for.
 */
#include "image/answer/file_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

gFileBytes::gFileBytes(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return;
    const size_t size = static_cast<size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED)
        return;
    m_data = static_cast<const unsigned char*>(mapped);
    m_size = size;
}

gFileBytes::~gFileBytes()
{
    if (m_data)
        munmap(const_cast<unsigned char*>(m_data), m_size);
}

void gFileBytes::GiveBack(size_t from, size_t to) const
{
    const long page = sysconf(_SC_PAGESIZE);
    if (!m_data || page <= 0)
        return;
    // Both ends round down: with 4096-byte pages, 5000 to 9000 gives back bytes 4096 to 8191.
    const size_t start = from - from % static_cast<size_t>(page);
    const size_t end = std::min(to, m_size) - std::min(to, m_size) % static_cast<size_t>(page);
    if (start < end)
        madvise(const_cast<unsigned char*>(m_data) + start, end - start, MADV_DONTNEED);
}
