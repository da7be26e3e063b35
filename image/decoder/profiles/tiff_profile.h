#pragma once
// Where a TIFF's embedded ICC profile lies in the file. One that lies
// elsewhere is read by the TIFF library itself (gTiffLibraryReading):
// FreeImage 3.18 copies the profile of a TIFF with an EXIF directory after
// the library has freed it, so the profile it hands on for such files is
// garbage.

#include <cstddef>
#include <cstdint>
#include <vector>

class gTiffFirstDirectory;

// The sizes of a directory's parts: a classic TIFF's count of entries
// takes 2 bytes, each entry 12 (of which its value's field is 4) and the
// link to the next directory 4; a BigTIFF's 8, 20 (8) and 8.
struct gTiffDirectoryForm
{
    explicit gTiffDirectoryForm(bool big)
        : countBytes(big ? 8 : 2), entryBytes(big ? 20 : 12), valueBytes(big ? 8 : 4), linkBytes(big ? 8 : 4)
    {
    }
    uint64_t DirectoryBytes(uint64_t entries) const
    {
        return countBytes + entryBytes * entries + linkBytes;
    }
    uint64_t countBytes, entryBytes, valueBytes, linkBytes;
};

// The first directory of a TIFF (classic or big), as its readers' view
// without some of its entries changes it (gTiffWithoutEntries): where it
// lies, its count of entries, and which of them are of one tag.
struct gTiffDirectoryPlace
{
    bool big = false;       // a BigTIFF's directory (gTiffDirectoryForm)
    uint64_t directory = 0; // the directory's first byte (its count of entries)
    uint32_t entries = 0;
    // The entries of the tag looked for: each counted from 0, with the
    // count of its values.
    struct gTagged
    {
        uint32_t entry;
        uint64_t count;
    };
    std::vector<gTagged> tagged;
};

// The place of the first directory of the TIFF or BigTIFF in `bytes`, and
// its entries `tag`: false unless every entry it declares and its link lie
// in the file. A classic TIFF's first directory is taken from `first` when
// given (read from the same bytes), else read here.
bool gFindTiffDirectory(const unsigned char* bytes, size_t size, uint16_t tag, gTiffDirectoryPlace* place,
                        const gTiffFirstDirectory* first = nullptr);

// Where the first directory of a TIFF (classic or big) holds its profile:
// the directory's entry for it and the profile's bytes, as places in the
// file.
struct gTiffProfilePlace
{
    bool big = false;       // a BigTIFF's directory (gTiffDirectoryForm)
    uint64_t directory = 0; // the directory's first byte (its count of entries)
    uint32_t entries = 0;   // the directory's entries
    uint32_t entry = 0;     // the profile's, counted from 0
    uint64_t offset = 0;    // the profile's first byte
    uint64_t bytes = 0;
};

// The place of the profile of the first directory of the TIFF or BigTIFF in
// `bytes`, as the TIFF library reads it: false unless the directory has one
// entry for it, of bytes (BYTE or UNDEFINED, which the library hands on as
// they are stored), more than its entry holds, all in the file, beside
// another entry. Other TIFFs (a profile stored in other types, a profile
// outside the file) are for the TIFF library's reading. A classic TIFF's
// first directory is taken from `first` when given (read from the same
// bytes), else read here.
bool gFindTiffProfile(const unsigned char* bytes, size_t size, gTiffProfilePlace* place,
                      const gTiffFirstDirectory* first = nullptr);
