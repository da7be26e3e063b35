/*
 * Maps a TIFF copy-on-write and closes the gap left by one directory entry in place, so that
 * offsets to everything outside the directory stay valid. The constructor does all the work; when
 * it returns early the members keep their null and zero defaults, and the destructor has nothing
 * to unmap.
 */
#include "image/decoder/profiles/tiff_without_profile.h"

#include "image/tiff/tiff_bytes.h"

#include <sys/mman.h>

#include <cstring>

gTiffWithoutProfile::gTiffWithoutProfile(int descriptor, size_t size, const gTiffProfilePlace& place)
{
    const gTiffDirectoryForm form(place.big);
    const uint64_t directoryBytes = form.DirectoryBytes(place.entries);
    // The directory's start is checked first, so that the subtraction cannot wrap. Two entries are
    // the least, as one must remain.
    if (size == 0 || place.entries < 2 || place.entry >= place.entries || place.directory > size ||
        directoryBytes > size - place.directory)
        return;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED)
        return;
    m_data = static_cast<unsigned char*>(mapped);
    m_size = size;
    m_directory = place.directory;
    m_directoryBytes = directoryBytes;

    gWritableTiffBytes tiff(m_data, m_size);
    const size_t entries = static_cast<size_t>(place.directory + form.countBytes);
    // In a classic TIFF with 3 entries, taking out entry 1 moves 16 bytes (entry 2 and the link)
    // from directory offset 26 to 14.
    unsigned char* removed = m_data + entries + static_cast<size_t>(form.entryBytes) * place.entry;
    // The entries after it and the link to the next directory.
    std::memmove(removed, removed + form.entryBytes,
                 static_cast<size_t>(form.entryBytes * (place.entries - 1 - place.entry) + form.linkBytes));
    // The move leaves one entry's length of stale bytes at the old directory's end: offsets 30 to
    // 41 in that example.
    std::memset(m_data + place.directory + directoryBytes - form.entryBytes, 0, static_cast<size_t>(form.entryBytes));
    // A BigTIFF's count is of 64 bits.
    const size_t count = static_cast<size_t>(place.directory);
    if (place.big)
    {
        // The low half of the count comes first in a little-endian file, last in a big-endian one.
        tiff.PutU32(count + (tiff.Little() ? 0 : 4), place.entries - 1);
        tiff.PutU32(count + (tiff.Little() ? 4 : 0), 0);
    }
    else
        tiff.PutU16(count, place.entries - 1);
    // Read-only from here, as the file is.
    mprotect(m_data, m_size, PROT_READ);
}

gTiffWithoutProfile::~gTiffWithoutProfile()
{
    if (m_data)
        munmap(m_data, m_size);
}
