/*
 * Answers two questions about a TIFF held in memory, using libtiff: what ICC profile its first
 * directory carries, and whether that directory is an ordinary picture. Both public functions give
 * ReadFirstDirectory a lambda, which runs between opening and closing the TIFF and writes its
 * result into a local of the caller. That local's starting value, an empty profile or false, is
 * therefore the answer when the TIFF cannot be opened.
 */
#include "image/decoder/tiff_profile.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>

namespace
{

// The TIFF library reads the file from memory through these.
struct gMemoryFile
{
    // Borrowed from the caller and never freed here.
    const unsigned char* bytes;
    toff_t size;
    toff_t at;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    gMemoryFile* file = static_cast<gMemoryFile*>(handle);
    // The position test must precede the subtraction below: toff_t is unsigned, so a position past
    // the end would wrap to a huge remainder.
    if (size <= 0 || file->at >= file->size)
        return 0;
    const toff_t left = file->size - file->at;
    // A read across the end is shortened: with 100 bytes, position 90 and a request for 30, it
    // copies 10.
    const toff_t count = static_cast<toff_t>(size) < left ? static_cast<toff_t>(size) : left;
    std::memcpy(buffer, file->bytes + file->at, static_cast<size_t>(count));
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int origin)
{
    gMemoryFile* file = static_cast<gMemoryFile*>(handle);
    toff_t base = 0;
    if (origin == SEEK_CUR)
        base = file->at;
    else if (origin == SEEK_END)
        base = file->size;
    // The library seeks only forward from these; a position past the end
    // reads nothing.
    file->at = base + offset;
    return file->at;
}

int CloseNothing(thandle_t)
{
    return 0;
}

toff_t SizeOf(thandle_t handle)
{
    return static_cast<gMemoryFile*>(handle)->size;
}

// Returning 0 tells the library there is no mapping, so it goes through ReadMemory.
int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t)
{
}

void Silent(const char*, const char*, va_list)
{
}

// Opens the TIFF in `bytes` from memory, its first directory current, and
// hands it to `read`, which is not called when the bytes are no readable
// TIFF. The library's messages on this second reading are not kept.
template <class Read> void ReadFirstDirectory(const unsigned char* bytes, size_t size, Read read)
{
    // A classic TIFF header alone takes 8 bytes.
    if (!bytes || size < 8)
        return;
    // Handlers are global to the library, so the previous ones are saved and put back after the
    // close.
    const TIFFErrorHandler errors = TIFFSetErrorHandler(Silent);
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(Silent);
    gMemoryFile file{bytes, static_cast<toff_t>(size), 0};
    TIFF* tiff = TIFFClientOpen("memory", "rm", &file, ReadMemory, WriteNothing, SeekMemory, CloseNothing, SizeOf,
                                MapNothing, UnmapNothing);
    if (tiff)
    {
        read(tiff);
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}

} // namespace

std::vector<unsigned char> gTiffIccProfile(const unsigned char* bytes, size_t size)
{
    std::vector<unsigned char> profile;
    ReadFirstDirectory(bytes, size, [&](TIFF* tiff) {
        uint32_t length = 0;
        const unsigned char* data = nullptr;
        // The data belongs to the open TIFF, so it is copied before TIFFClose.
        if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 1 && data && length > 0)
            profile.assign(data, data + length);
    });
    return profile;
}

bool gTiffIsOrdinaryPicture(const unsigned char* bytes, size_t size)
{
    bool ordinary = false;
    ReadFirstDirectory(bytes, size, [&](TIFF* tiff) {
        // These values stand for absent tags: a missing photometric fails the test below, while a
        // missing subfile type counts as 0.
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
        // Any subfile bit disqualifies: a page of a multi-page file (2) is not ordinary.
        ordinary = plainPhotometric && plainCompression && subfileType == 0 && !subDirectories && !dng;
    });
    return ordinary;
}
