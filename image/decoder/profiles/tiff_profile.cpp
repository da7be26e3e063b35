#include "image/decoder/profiles/tiff_profile.h"

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/tiff_memory.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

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

bool gFindTiffProfile(const unsigned char* bytes, size_t size, gTiffProfilePlace* place)
{
    *place = gTiffProfilePlace();
    const gTiffBytes tiff(bytes, size);
    if (!tiff.HasHeader())
        return false;
    // The entry is taken out of the directory and the link moved up after
    // it (gTiffWithoutProfile): the directory must hold every entry it
    // declares, and its link, in the file.
    const gTiffDirectory directory(tiff, tiff.U32(4), true);
    if (!directory.HasLink() || directory.Entries() < 2)
        return false;
    bool found = false;
    for (uint32_t i = 0; i < directory.Entries(); ++i)
    {
        const gTiffEntry entry = directory.Entry(i);
        if (entry.tag != TIFFTAG_ICCPROFILE)
            continue;
        const uint64_t offset = directory.ValueAt(i);
        // A second entry for the profile is left to the library's own choice.
        if (found || (entry.type != TIFF_BYTE && entry.type != TIFF_UNDEFINED) || entry.count <= 4 ||
            !tiff.Fits(offset, entry.count))
            return false;
        found = true;
        place->directory = tiff.U32(4);
        place->entries = directory.Entries();
        place->entry = i;
        place->offset = offset;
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
