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

bool gFindTiffProfile(const unsigned char* bytes, size_t size, gTiffProfilePlace* place)
{
    *place = gTiffProfilePlace();
    const gTiffBytes tiff(bytes, size);
    if (!tiff.HasHeader())
        return false;
    const uint64_t directory = tiff.U32(4);
    if (!tiff.Fits(directory, 2))
        return false;
    const uint32_t entries = tiff.U16(static_cast<size_t>(directory));
    if (entries < 2 || !tiff.Fits(directory + 2, uint64_t(12) * entries + 4))
        return false;
    bool found = false;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const size_t at = static_cast<size_t>(directory + 2 + uint64_t(12) * i);
        if (tiff.U16(at) != TIFFTAG_ICCPROFILE)
            continue;
        const uint32_t type = tiff.U16(at + 2);
        const uint32_t count = tiff.U32(at + 4);
        const uint32_t offset = tiff.U32(at + 8);
        // A second entry for the profile is left to the library's own choice.
        if (found || (type != TIFF_BYTE && type != TIFF_UNDEFINED) || count <= 4 || !tiff.Fits(offset, count))
            return false;
        found = true;
        place->directory = directory;
        place->entries = entries;
        place->entry = i;
        place->offset = offset;
        place->bytes = count;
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
