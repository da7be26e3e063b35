#include "image/decoder/profiles/tiff_profile.h"

#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/tiff/tiff_bytes.h"

#include <tiff.h>

#include <memory>

namespace
{

// The entry of the directory's profile, read from a directory of either form.
struct gProfileEntry
{
    uint32_t tag;
    uint32_t type;
    uint64_t count;
    uint64_t offset; // where its value lies (when it lies apart from the entry)
};

// A BigTIFF's 64-bit numbers, in the byte order of `tiff`.
uint64_t U64(const gTiffBytes& tiff, size_t at)
{
    const uint64_t first = tiff.U32(at);
    const uint64_t second = tiff.U32(at + 4);
    return tiff.Little() ? first | (second << 32) : (first << 32) | second;
}

// The header's byte order and version, and where the first directory lies:
// a classic TIFF's 32-bit offset at 4, a BigTIFF's 64-bit one at 8 (after
// the size of its offsets, 8, and a reserved 0). False for no TIFF.
bool FirstDirectoryOf(const gTiffBytes& tiff, bool* big, uint64_t* at)
{
    if (!tiff.Fits(0, 8) || (!tiff.Little() && !(tiff.At(0)[0] == 'M' && tiff.At(0)[1] == 'M')))
        return false;
    const uint32_t version = tiff.U16(2);
    *big = version == TIFF_VERSION_BIG;
    if (version == TIFF_VERSION_CLASSIC)
        *at = tiff.U32(4);
    else if (*big && tiff.Fits(8, 8) && tiff.U16(4) == 8 && tiff.U16(6) == 0)
        *at = U64(tiff, 8);
    else
        return false;
    return true;
}

// The number of entries of a BigTIFF's directory at `at`, when the
// directory, its link included, lies whole in the file.
bool BigTiffEntries(const gTiffBytes& tiff, uint64_t at, const gTiffDirectoryForm& form, uint32_t* entries)
{
    if (!tiff.Fits(at, form.countBytes))
        return false;
    const uint64_t count = U64(tiff, static_cast<size_t>(at));
    if (count > UINT32_MAX || !tiff.Fits(at, form.DirectoryBytes(count)))
        return false;
    *entries = static_cast<uint32_t>(count);
    return true;
}

// Where entry `i` of the directory at `at` lies.
size_t EntryAt(uint64_t at, const gTiffDirectoryForm& form, uint32_t i)
{
    return static_cast<size_t>(at + form.countBytes + form.entryBytes * uint64_t(i));
}

// The place of a classic TIFF's profile, from its first directory read
// already, as gFindTiffProfile takes it.
bool ClassicProfile(const gTiffFirstDirectory& first, uint64_t at, const gTiffDirectoryForm& form,
                    gTiffProfilePlace* place)
{
    const gTiffDirectory& directory = first.Directory();
    if (!directory.HasLink() || directory.Entries() < 2)
        return false;
    bool found = false;
    for (uint32_t i = 0; i < directory.Entries(); ++i)
    {
        const gTiffEntry& entry = first.Entries()[i];
        if (entry.tag != TIFFTAG_ICCPROFILE)
            continue;
        const uint64_t offset = first.ValueAt(i);
        // A second entry for the profile is left to the library's own choice,
        // and so is a profile that lies in its entry.
        if (found || (entry.type != TIFF_BYTE && entry.type != TIFF_UNDEFINED) || entry.count <= form.valueBytes ||
            !first.Bytes().Fits(offset, entry.count))
            return false;
        found = true;
        place->directory = at;
        place->entries = directory.Entries();
        place->entry = i;
        place->offset = offset;
        place->bytes = entry.count;
    }
    return found;
}

} // namespace

bool gFindTiffDirectory(const unsigned char* bytes, size_t size, uint16_t tag, gTiffDirectoryPlace* place,
                        const gTiffFirstDirectory* first)
{
    *place = gTiffDirectoryPlace();
    const gTiffBytes tiff(bytes, size);
    bool big = false;
    uint64_t at = 0;
    if (!FirstDirectoryOf(tiff, &big, &at))
        return false;
    const gTiffDirectoryForm form(big);
    if (!big)
    {
        std::unique_ptr<gTiffFirstDirectory> own;
        if (!first)
            own = std::make_unique<gTiffFirstDirectory>(tiff);
        const gTiffFirstDirectory& read = first ? *first : *own;
        // A directory with its link holds every entry it declares.
        if (!read.Directory().HasLink())
            return false;
        place->entries = read.Directory().Entries();
        for (uint32_t i = 0; i < place->entries; ++i)
            if (read.Entries()[i].tag == tag)
                place->tagged.push_back({i, read.Entries()[i].count});
    }
    else
    {
        if (!BigTiffEntries(tiff, at, form, &place->entries))
            return false;
        for (uint32_t i = 0; i < place->entries; ++i)
            if (tiff.U16(EntryAt(at, form, i)) == tag)
                place->tagged.push_back({i, U64(tiff, EntryAt(at, form, i) + 4)});
    }
    place->big = big;
    place->directory = at;
    return true;
}

bool gFindTiffProfile(const unsigned char* bytes, size_t size, gTiffProfilePlace* place,
                      const gTiffFirstDirectory* first)
{
    *place = gTiffProfilePlace();
    const gTiffBytes tiff(bytes, size);
    bool big = false;
    uint64_t at = 0;
    if (!FirstDirectoryOf(tiff, &big, &at))
        return false;
    // The entry is taken out of the directory and the link moved up after
    // it (gTiffWithoutEntries): the directory must hold every entry it
    // declares, and its link, in the file.
    const gTiffDirectoryForm form(big);
    if (!big)
        return ClassicProfile(first ? *first : gTiffFirstDirectory(tiff), at, form, place);
    uint32_t entries = 0;
    if (!BigTiffEntries(tiff, at, form, &entries) || entries < 2)
        return false;
    bool found = false;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const size_t entryAt = EntryAt(at, form, i);
        gProfileEntry entry{tiff.U16(entryAt), tiff.U16(entryAt + 2), 0, 0};
        if (entry.tag != TIFFTAG_ICCPROFILE)
            continue;
        entry.count = U64(tiff, entryAt + 4);
        entry.offset = U64(tiff, entryAt + 12);
        // A second entry for the profile is left to the library's own
        // choice, and so is a profile that lies in its entry.
        if (found || (entry.type != TIFF_BYTE && entry.type != TIFF_UNDEFINED) || entry.count <= form.valueBytes ||
            !tiff.Fits(entry.offset, entry.count))
            return false;
        found = true;
        place->big = big;
        place->directory = at;
        place->entries = entries;
        place->entry = i;
        place->offset = entry.offset;
        place->bytes = entry.count;
    }
    return found;
}
