/*
 * Rewrites, in place, the XMP properties that describe the stored pixels so that they fit an
 * upright picture of the given size; properties not named here stay as they were parsed.
 */
#include "image/decoder/camera_read/xmp_correction.h"

#include <string>

namespace
{

// Every property of the key `name`.
void EraseKey(Exiv2::XmpData* xmp, const char* name)
{
    Exiv2::XmpData::iterator found = xmp->findKey(Exiv2::XmpKey(name));
    while (found != xmp->end())
    {
        // Erasing can invalidate the iterator, so the key is looked up afresh after each erase
        // until no property of that name is left.
        xmp->erase(found);
        found = xmp->findKey(Exiv2::XmpKey(name));
    }
}

} // namespace

void gCorrectXmp(Exiv2::XmpData* xmp, unsigned width, unsigned height)
{
    (*xmp)["Xmp.tiff.Orientation"] = "1";
    const char* sizes[][2] = {{"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength"},
                              {"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"}};
    // Either name of a pair is enough to write both: a packet with only PixelXDimension gains
    // PixelYDimension too, and one with neither gains none.
    for (const auto& size : sizes)
        if (xmp->findKey(Exiv2::XmpKey(size[0])) != xmp->end() || xmp->findKey(Exiv2::XmpKey(size[1])) != xmp->end())
        {
            (*xmp)[size[0]] = std::to_string(width);
            (*xmp)[size[1]] = std::to_string(height);
        }
    if (xmp->findKey(Exiv2::XmpKey("Xmp.exif.ColorSpace")) != xmp->end())
        (*xmp)["Xmp.exif.ColorSpace"] = "65535";
    for (const char* stale : {"Xmp.tiff.BitsPerSample", "Xmp.tiff.Compression", "Xmp.tiff.PhotometricInterpretation",
                              "Xmp.tiff.SamplesPerPixel", "Xmp.exif.ComponentsConfiguration",
                              "Xmp.exif.CompressedBitsPerPixel", "Xmp.tiff.YCbCrPositioning"})
        EraseKey(xmp, stale);
}
