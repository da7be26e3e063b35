#pragma once
// A TIFF or BigTIFF as the decoder's readers that need none of its colour
// profile see it: the first directory without its entry for the profile.
// The TIFF library, FreeImage and Exiv2 each copy a profile whole, some of
// them twice, whatever becomes of it, and FreeImage 3.18, given a BigTIFF's
// profile, leaves its own list of the picture's metadata broken (a walk of
// it reads memory it does not hold); the profile itself goes to the loader
// from the file's own bytes (gFindTiffProfile).

#include "image/decoder/profiles/tiff_profile.h"

#include <cstddef>
#include <cstdint>

class gTiffWithoutProfile
{
public:
    // The `size` bytes of the TIFF open on `descriptor`, mapped privately
    // once more, with the entry `place` names taken out of its directory:
    // the entries after it move up one, the count of entries and the link to
    // the next directory with them. Only the pages of the directory are
    // copied; the rest is read from the file. Empty when it cannot be mapped.
    gTiffWithoutProfile(int descriptor, size_t size, const gTiffProfilePlace& place);
    ~gTiffWithoutProfile();
    gTiffWithoutProfile(const gTiffWithoutProfile&) = delete;
    gTiffWithoutProfile& operator=(const gTiffWithoutProfile&) = delete;

    // The whole TIFF, as long as the file: null when it could not be made.
    const unsigned char* Data() const
    {
        return m_data;
    }
    size_t Size() const
    {
        return m_size;
    }
    // The bytes of the changed directory (its count, entries and link),
    // which stand in the file's place from DirectoryAt() on.
    uint64_t DirectoryAt() const
    {
        return m_directory;
    }
    uint64_t DirectoryBytes() const
    {
        return m_directoryBytes;
    }

private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    uint64_t m_directory = 0;
    uint64_t m_directoryBytes = 0;
};
