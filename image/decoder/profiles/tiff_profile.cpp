#include "image/decoder/profiles/tiff_profile.h"

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/tiff_memory.h"
#include "image/tiff/tiff_bytes.h"

std::vector<unsigned char> gTiffIccProfile(const unsigned char* bytes, size_t size, uint64_t* leftOutBytes)
{
    std::vector<unsigned char> profile;
    *leftOutBytes = 0;
    gReadTiffFirstDirectory(bytes, size, [&](TIFF* tiff) {
        uint32_t length = 0;
        const unsigned char* data = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) != 1 || !data || length == 0)
            return;
        if (length > kMaxIccProfileBytes)
            *leftOutBytes = length;
        else
            profile.assign(data, data + length);
    });
    return profile;
}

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

} // namespace

bool gFindTiffProfile(const unsigned char* bytes, size_t size, gTiffProfilePlace* place)
{
    *place = gTiffProfilePlace();
    const gTiffBytes tiff(bytes, size);
    bool big = false;
    uint64_t at = 0;
    if (!FirstDirectoryOf(tiff, &big, &at))
        return false;
    // The entry is taken out of the directory and the link moved up after
    // it (gTiffWithoutProfile): the directory must hold every entry it
    // declares, and its link, in the file.
    const gTiffDirectoryForm form(big);
    if (!tiff.Fits(at, form.countBytes))
        return false;
    const uint64_t entries = big ? U64(tiff, static_cast<size_t>(at)) : tiff.U16(static_cast<size_t>(at));
    if (entries < 2 || entries > UINT32_MAX || !tiff.Fits(at, form.DirectoryBytes(entries)))
        return false;
    bool found = false;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const size_t entryAt = static_cast<size_t>(at + form.countBytes + form.entryBytes * uint64_t(i));
        gProfileEntry entry{tiff.U16(entryAt), tiff.U16(entryAt + 2), 0, 0};
        if (entry.tag != TIFFTAG_ICCPROFILE)
            continue;
        entry.count = big ? U64(tiff, entryAt + 4) : tiff.U32(entryAt + 4);
        entry.offset = big ? U64(tiff, entryAt + 12) : tiff.U32(entryAt + 8);
        // A second entry for the profile is left to the library's own
        // choice, and so is a profile that lies in its entry.
        if (found || (entry.type != TIFF_BYTE && entry.type != TIFF_UNDEFINED) || entry.count <= form.valueBytes ||
            !tiff.Fits(entry.offset, entry.count))
            return false;
        found = true;
        place->big = big;
        place->directory = at;
        place->entries = static_cast<uint32_t>(entries);
        place->entry = i;
        place->offset = entry.offset;
        place->bytes = entry.count;
    }
    return found;
}

bool gTiffIsOrdinaryPicture(const unsigned char* bytes, size_t size)
{
    bool ordinary = false;
    gReadTiffFirstDirectory(bytes, size, [&](TIFF* tiff) {
        uint16_t photometric = 0, compression = COMPRESSION_NONE, subIfdCount = 0;
        uint32_t subfileType = 0;
        uint64_t* subIfds = nullptr;
        const bool plainPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
                                      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
                                       photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_PALETTE);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        const bool plainCompression = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                                      compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
                                      compression == COMPRESSION_PACKBITS;
        TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfileType);
        const bool subDirectories = TIFFGetField(tiff, TIFFTAG_SUBIFD, &subIfdCount, &subIfds) == 1 && subIfdCount > 0;
        uint8_t* dngVersion = nullptr;
        const bool dng = TIFFGetField(tiff, TIFFTAG_DNGVERSION, &dngVersion) == 1;
        ordinary = plainPhotometric && plainCompression && subfileType == 0 && !subDirectories && !dng;
    });
    return ordinary;
}
