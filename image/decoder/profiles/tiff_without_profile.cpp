#include "image/decoder/profiles/tiff_without_profile.h"

#include "image/tiff/tiff_bytes.h"

#include <sys/mman.h>

#include <cstring>

gTiffWithoutProfile::gTiffWithoutProfile(int descriptor, size_t size, const gTiffProfilePlace& place)
{
    const uint64_t directoryBytes = 2 + uint64_t(12) * place.entries + 4;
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
    const size_t entries = static_cast<size_t>(place.directory) + 2;
    unsigned char* removed = m_data + entries + size_t(12) * place.entry;
    // The entries after it and the link to the next directory.
    std::memmove(removed, removed + 12, size_t(12) * (place.entries - 1 - place.entry) + 4);
    std::memset(m_data + place.directory + directoryBytes - 12, 0, 12);
    tiff.PutU16(static_cast<size_t>(place.directory), place.entries - 1);
    // Read-only from here, as the file is.
    mprotect(m_data, m_size, PROT_READ);
}

gTiffWithoutProfile::~gTiffWithoutProfile()
{
    if (m_data)
        munmap(m_data, m_size);
}
