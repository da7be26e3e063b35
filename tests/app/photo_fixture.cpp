/*
 * Writes the tests' TIFF photographs and examines saved ones in two passes. The first reads tag
 * values from the raw bytes of the file's first IFD, so they show what was stored and not what a
 * decoder made of it; the second lets FreeImage decode the file for size, resolution, profile and
 * XMP. Results are filled in as each stage passes, so an early return leaves the later fields at
 * their defaults.
 */
#include "tests/app/photo_fixture.h"

#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// After the toolkit: FreeImage defines _WINDOWS_ when it is missing.
#include <FreeImage.h>

namespace
{
// TIFF tag numbers read here.
enum : int
{
    kCompression = 259,
    kPhotometric = 262,
    kSamplesPerPixel = 277,
    kBitsPerSample = 258,
};
} // namespace

bool WritePhotograph(const std::string& path, int width, int height, bool grey)
{
    FIBITMAP* photo = FreeImage_Allocate(width, height, 24);
    if (!photo)
        return false;
    for (int y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(photo, height - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            // A hue sweep from left to right, darker toward the bottom.
            const int r = (x * 255) / width, g = ((width - x) * 255) / width, b = (y * 255) / height;
            // The top left pixel has r 0, g 255 and b 0, which makes its neutral level 85.
            const BYTE level = static_cast<BYTE>((r + g + b) / 3);
            row[x * 3 + FI_RGBA_RED] = grey ? level : static_cast<BYTE>(r);
            row[x * 3 + FI_RGBA_GREEN] = grey ? level : static_cast<BYTE>(g);
            row[x * 3 + FI_RGBA_BLUE] = grey ? level : static_cast<BYTE>(b);
        }
    }
    // 300 dpi across and 150 dpi down, in dots per metre; unequal values let a test notice swapped
    // axes.
    FreeImage_SetDotsPerMeterX(photo, 11811);
    FreeImage_SetDotsPerMeterY(photo, 5906);
    FreeImage_SetMetadataKeyValue(FIMD_XMP, photo, "XMLPacket",
                                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">mezzotone fixture</x:xmpmeta>");
    const bool saved = FreeImage_Save(FIF_TIFF, photo, path.c_str(), TIFF_NONE);
    FreeImage_Unload(photo);
    return saved;
}

namespace
{
unsigned Read16(const std::vector<unsigned char>& file, size_t at)
{
    // Low byte first; a read that would pass the end of the file gives 0.
    return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : 0;
}

unsigned Read32(const std::vector<unsigned char>& file, size_t at)
{
    // Read16 answers unsigned, so the high half can be shifted up to bit 31 without signed
    // overflow.
    return at + 4 <= file.size() ? Read16(file, at) | Read16(file, at + 2) << 16 : 0;
}

std::string ProfileDescription(const void* data, long size)
{
    // Data that lcms cannot open as a profile gives an empty description.
    cmsHPROFILE profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
    if (!profile)
        return std::string();
    // Zeroed, so that the text is empty if no description is written into it.
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    return text;
}
} // namespace

SavedTiff InspectTiff(const std::string& path)
{
    SavedTiff result;
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream)
        return result;
    std::vector<unsigned char> file;
    unsigned char block[65536];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, stream)) > 0)
        file.insert(file.end(), block, block + count);
    std::fclose(stream);
    // Only little-endian TIFF goes further; for another file photometric stays -1 and readable
    // false.
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || Read16(file, 2) != 42)
        return result;

    // The tags' values as short or long, whichever their type holds.
    const size_t ifd = Read32(file, 4);
    // An IFD offset beyond the end of the file reads as 0 entries, and the loop is skipped.
    const unsigned entries = Read16(file, ifd);
    for (unsigned i = 0; i < entries; ++i)
    {
        // Entries of 12 bytes follow the 2-byte count: with the IFD at 8, entry 1 starts at 22.
        // The tag is at +0, the type at +2 and the value at +8.
        const size_t entry = ifd + 2 + i * 12;
        const unsigned tag = Read16(file, entry), type = Read16(file, entry + 2);
        // Type 3 is a short, which fills only the first two bytes of the value field.
        const unsigned value = type == 3 ? Read16(file, entry + 8) : Read32(file, entry + 8);
        if (tag == kCompression)
            result.compression = static_cast<int>(value);
        else if (tag == kPhotometric)
            result.photometric = static_cast<int>(value);
        else if (tag == kSamplesPerPixel)
            result.samplesPerPixel = static_cast<int>(value);
        else if (tag == kBitsPerSample)
            result.bitsPerSample = static_cast<int>(value);
    }

    FIBITMAP* saved = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    if (!saved)
        return result;
    // Readable means decoded as 16-bit greyscale, not merely opened.
    result.readable = FreeImage_GetImageType(saved) == FIT_UINT16;
    result.width = static_cast<int>(FreeImage_GetWidth(saved));
    result.height = static_cast<int>(FreeImage_GetHeight(saved));
    result.dotsPerMeterX = FreeImage_GetDotsPerMeterX(saved);
    result.dotsPerMeterY = FreeImage_GetDotsPerMeterY(saved);
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(saved);
    if (icc && icc->size > 0)
        result.profileDescription = ProfileDescription(icc->data, icc->size);
    FITAG* xmp = nullptr;
    if (FreeImage_GetMetadata(FIMD_XMP, saved, "XMLPacket", &xmp) && xmp)
        result.hasFixtureXmp =
            std::strstr(static_cast<const char*>(FreeImage_GetTagValue(xmp)), "mezzotone fixture") != nullptr;
    // Comes last because the profile and the XMP tag used above belong to this bitmap.
    FreeImage_Unload(saved);
    return result;
}
