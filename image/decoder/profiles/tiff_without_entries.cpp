/*
 * Builds a view of a TIFF in memory whose first directory lacks its TIFFTAG_RICHTIFFIPTC entries
 * and, where gFindTiffProfile can place it, its ICC profile entry. Of collects the indices of
 * those entries, and the constructor maps the file and closes the gaps in the directory. Only the
 * directory's own bytes change, so offsets stored elsewhere in the file still hold. `descriptor`
 * and `bytes` must be of the same file, since places found in one are edited in a mapping of the
 * other.
 */
#include "image/decoder/profiles/tiff_without_entries.h"

#include "image/tiff/tiff_bytes.h"

#include <sys/mman.h>
#include <tiff.h>

#include <algorithm>
#include <cstring>

std::unique_ptr<gTiffWithoutEntries> gTiffWithoutEntries::Of(int descriptor, const unsigned char* bytes, size_t size,
                                                             const gTiffFirstDirectory* first,
                                                             gTiffProfilePlace* profile)
{
    gTiffDirectoryPlace directory;
    if (!bytes || !gFindTiffDirectory(bytes, size, TIFFTAG_RICHTIFFIPTC, &directory, first))
        return nullptr;
    std::vector<uint32_t> taken;
    bool iptc = false;
    for (const gTiffDirectoryPlace::gTagged& entry : directory.tagged)
    {
        taken.push_back(entry.entry);
        // An entry with a count of 0 is taken out too, but does not count as IPTC data.
        iptc = iptc || entry.count > 0;
    }
    const bool profileInPlace = gFindTiffProfile(bytes, size, profile, first);
    if (profileInPlace)
    {
        taken.push_back(profile->entry);
        // The constructor refuses indices out of order, and the profile's may come before the
        // others.
        std::sort(taken.begin(), taken.end());
    }
    auto view = std::make_unique<gTiffWithoutEntries>(descriptor, size, directory, taken);
    if (!view->Data())
        return nullptr;
    view->m_profileTakenOut = profileInPlace;
    view->m_iptcTakenOut = iptc;
    return view;
}

gTiffWithoutEntries::gTiffWithoutEntries(int descriptor, size_t size, const gTiffDirectoryPlace& directory,
                                         const std::vector<uint32_t>& taken)
{
    const gTiffDirectoryForm form(directory.big);
    const uint64_t directoryBytes = form.DirectoryBytes(directory.entries);
    // At least one entry must stay. The empty test comes before back(), and the directory's offset
    // is compared with the size before the subtraction, which could otherwise wrap.
    if (size == 0 || taken.empty() || taken.size() >= directory.entries || taken.back() >= directory.entries ||
        !std::is_sorted(taken.begin(), taken.end()) || std::adjacent_find(taken.begin(), taken.end()) != taken.end() ||
        directory.directory > size || directoryBytes > size - directory.directory)
        return;
    // MAP_PRIVATE keeps the edits in this process's copies of the pages, so the file itself is not
    // changed.
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED)
        return;
    m_data = static_cast<unsigned char*>(mapped);
    m_size = size;
    m_directory = directory.directory;
    m_directoryBytes = directoryBytes;

    // The entries kept move up over those taken out, in their order, the
    // link to the next directory after them, and the room left is zeroed.
    const size_t entryBytes = static_cast<size_t>(form.entryBytes);
    unsigned char* const entries = m_data + static_cast<size_t>(directory.directory + form.countBytes);
    size_t kept = 0;
    auto next = taken.begin();
    for (uint32_t i = 0; i < directory.entries; ++i)
    {
        if (next != taken.end() && *next == i)
        {
            ++next;
            continue;
        }
        // With 5 entries and {1, 3} taken, entry 2 moves to slot 1 and entry 4 to slot 2, leaving
        // `kept` at 3.
        if (kept != i)
            std::memmove(entries + entryBytes * kept, entries + entryBytes * i, entryBytes);
        ++kept;
    }
    // The link moves before the zeroing, which covers its old place.
    std::memmove(entries + entryBytes * kept, entries + entryBytes * directory.entries,
                 static_cast<size_t>(form.linkBytes));
    std::memset(entries + entryBytes * kept + form.linkBytes, 0, entryBytes * taken.size());
    // A BigTIFF's count is of 64 bits.
    gWritableTiffBytes tiff(m_data, m_size);
    const size_t count = static_cast<size_t>(directory.directory);
    if (directory.big)
    {
        tiff.PutU32(count + (tiff.Little() ? 0 : 4), static_cast<uint32_t>(kept));
        tiff.PutU32(count + (tiff.Little() ? 4 : 0), 0);
    }
    else
        tiff.PutU16(count, static_cast<uint32_t>(kept));
    // Read-only from here, as the file is.
    mprotect(m_data, m_size, PROT_READ);
}

gTiffWithoutEntries::~gTiffWithoutEntries()
{
    if (m_data)
        munmap(m_data, m_size);
}
