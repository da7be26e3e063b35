#pragma once
// A TIFF or BigTIFF as the decoder's readers see it: its first directory
// without the entries that FreeImage 3.18 reads wrongly and that the program
// reads itself from the file's own bytes.
// - The colour profile's. The TIFF library, FreeImage and Exiv2 each copy a
//   profile whole, some of them twice, whatever becomes of it, and FreeImage,
//   given a BigTIFF's profile, leaves its own list of the picture's metadata
//   broken (a walk of it reads memory it does not hold); the profile goes to
//   the loader from the file (gFindTiffProfile).
// - The IPTC entry's. FreeImage takes the entry's count of bytes for a count
//   of 4-byte numbers: it reads four times the bytes it was handed, and in a
//   big-endian file swaps them in place past their end, which aborts the
//   decode. The IPTC goes to the loader from the file's first directory
//   (gReadTiffIptc).
// Its XMP packet, Photoshop resources, EXIF and GPS directories FreeImage
// reads within their bytes, in either byte order: they stay.

#include "image/decoder/profiles/tiff_profile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class gTiffFirstDirectory;

class gTiffWithoutEntries
{
public:
    // The view of the `size` bytes `bytes` of the TIFF open on `descriptor`
    // (a classic TIFF's first directory read from them in `first`, when
    // given): without its profile's entry when the profile lies in its place
    // (gFindTiffProfile, which `profile` is told), and without its IPTC
    // entries. Null when it has neither, or cannot be mapped.
    static std::unique_ptr<gTiffWithoutEntries> Of(int descriptor, const unsigned char* bytes, size_t size,
                                                   const gTiffFirstDirectory* first, gTiffProfilePlace* profile);

    // The `size` bytes of the TIFF open on `descriptor`, mapped privately
    // once more, with the entries `taken` (counted from 0, in increasing
    // order, fewer than all) taken out of its first `directory`: the entries
    // after each move up, the count of entries and the link to the next
    // directory with them. Only the pages of the directory are copied; the
    // rest is read from the file. Empty when it cannot be mapped.
    gTiffWithoutEntries(int descriptor, size_t size, const gTiffDirectoryPlace& directory,
                        const std::vector<uint32_t>& taken);
    ~gTiffWithoutEntries();
    gTiffWithoutEntries(const gTiffWithoutEntries&) = delete;
    gTiffWithoutEntries& operator=(const gTiffWithoutEntries&) = delete;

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
    // What Of() took out: the profile's entry (its profile then goes to the
    // loader from its place), and an IPTC entry of any bytes (which
    // FreeImage would have read as camera data).
    bool ProfileTakenOut() const
    {
        return m_profileTakenOut;
    }
    bool IptcTakenOut() const
    {
        return m_iptcTakenOut;
    }

private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    uint64_t m_directory = 0;
    uint64_t m_directoryBytes = 0;
    bool m_profileTakenOut = false;
    bool m_iptcTakenOut = false;
};
