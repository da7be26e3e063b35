#pragma once
// A TIFF's first directory as the decoding process reads it, once by each
// reader of directories, whose reading every reader of it is handed: by the
// program's own directory reader (gTiffFirstDirectory: the place of the
// profile, the extent of the camera data and the values their reading
// takes), and by the TIFF library, as FreeImage's decoder reads it
// (gTiffLibraryReading: the picture's size, whether it is an ordinary
// picture, a BigTIFF's orientation, a profile not found in its place).

#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The first directory of a classic TIFF held in memory, as the one directory
// reader (image/tiff/tiff_directory.h) reads it, its entries read once.
class gTiffFirstDirectory
{
public:
    // The first directory of `tiff` (bytes too short for a header hold none
    // it can read).
    explicit gTiffFirstDirectory(const gTiffBytes& tiff);

    const gTiffBytes& Bytes() const
    {
        return m_tiff;
    }
    const gTiffDirectory& Directory() const
    {
        return m_directory;
    }
    // The entries the directory really holds (gTiffDirectory::Entries).
    const std::vector<gTiffEntry>& Entries() const
    {
        return m_entries;
    }
    // Where the value of the entry `i` (< Entries().size()) lies: its own
    // field for a value of four bytes or fewer.
    uint64_t ValueAt(uint32_t i) const;
    // The index of its first entry `tag`; false when it has none.
    bool Find(uint32_t tag, uint32_t* index) const;
    // The first value of its entry `tag` when that is a number (SHORT or
    // LONG) or a fraction (RATIONAL) and, with `one`, its only value; false
    // otherwise.
    bool Number(uint32_t tag, double* value, bool one = false) const;
    // The bytes of the value of its entry `tag`, whatever its type; empty
    // when it has none, or they lie outside the bytes.
    std::vector<unsigned char> Value(uint32_t tag) const;

private:
    gTiffBytes m_tiff;
    gTiffDirectory m_directory;
    std::vector<gTiffEntry> m_entries;
};

// What the TIFF library reads of a TIFF's (or a BigTIFF's) first directory.
struct gTiffLibraryFacts
{
    bool read = false; // the library could read the directory
    // The picture it announces, and the fewest bytes any file needs for its
    // strips or tiles (gTiffLeastFileBytes); not `sized` without a width and
    // a height.
    bool sized = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t leastFileBytes = 0;
    // A full-resolution grey, colour or palette image in plain samples, with
    // no raw-sensor data (colour-filter pattern, DNG version) and no
    // sub-directories. FreeImage's camera-raw check takes any TIFF naming a
    // camera maker for a raw file, our own saved photographs among them; raw
    // files themselves keep their sensor data, or point to it, from the
    // first directory.
    bool ordinaryPicture = false;
    // Its orientation, of 1-8, which the library alone takes; 1 when none.
    int orientation = 1;
    // Its profile, when asked for: empty when it has none, and when it is
    // larger than kMaxIccProfileBytes (image/answer/decode_result.h), whose
    // size then goes to `profileLeftOutBytes` and which is not copied.
    std::vector<unsigned char> profile;
    uint64_t profileLeftOutBytes = 0;
};

// The TIFF library's reading of the first directory of the TIFF in `bytes`,
// made when first asked for and kept for every reader after. Its messages
// are not kept: FreeImage's decode reports its own.
class gTiffLibraryReading
{
public:
    // `bytes` stay as they are while the reading lives; its profile is
    // copied when `withProfile`.
    gTiffLibraryReading(const unsigned char* bytes, size_t size, bool withProfile)
        : m_bytes(bytes), m_size(size), m_withProfile(withProfile)
    {
    }
    const gTiffLibraryFacts& Facts();
    // The profile copied, handed to the caller: the reading keeps none of it.
    std::vector<unsigned char> TakeProfile()
    {
        Facts();
        return std::move(m_facts.profile);
    }

private:
    const unsigned char* m_bytes;
    size_t m_size;
    bool m_withProfile;
    bool m_done = false;
    gTiffLibraryFacts m_facts;
};
