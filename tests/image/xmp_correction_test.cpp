// The XMP travels describing the picture the program saves: what told the
// stored pixels is set to the saved picture, or erased where the saved file
// tells it itself; the rest stays as it was read.

#include "image/decoder/camera_read/xmp_correction.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

namespace
{

// The values of `key`, in order; none when it is absent.
std::vector<std::string> Values(const Exiv2::XmpData& xmp, const char* key)
{
    std::vector<std::string> values;
    for (const Exiv2::Xmpdatum& datum : xmp)
        if (datum.key() == key)
            values.push_back(datum.toString());
    return values;
}

using gValues = std::vector<std::string>;

TEST(XmpCorrection, WhatToldTheStoredPixelsTellsTheSavedPicture)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> given;
        std::vector<std::pair<const char*, gValues>> corrected;
    } cases[] = {
        {"an orientation", {{"Xmp.tiff.Orientation", "6"}}, {{"Xmp.tiff.Orientation", {"1"}}}},
        {"no orientation",
         {{"Xmp.dc.source", "roll 12"}},
         {{"Xmp.tiff.Orientation", {"1"}}, {"Xmp.dc.source", {"roll 12"}}}},
        {"the TIFF sizes as a pair, where one was given",
         {{"Xmp.tiff.ImageWidth", "4000"}},
         {{"Xmp.tiff.ImageWidth", {"40"}}, {"Xmp.tiff.ImageLength", {"30"}}, {"Xmp.exif.PixelXDimension", {}}}},
        {"the EXIF sizes as a pair, where one was given",
         {{"Xmp.exif.PixelYDimension", "3000"}},
         {{"Xmp.exif.PixelXDimension", {"40"}}, {"Xmp.exif.PixelYDimension", {"30"}}, {"Xmp.tiff.ImageWidth", {}}}},
        // sRGB (1) does not describe the saved grey pixels: uncalibrated.
        {"a colour space", {{"Xmp.exif.ColorSpace", "1"}}, {{"Xmp.exif.ColorSpace", {"65535"}}}},
        {"no colour space", {{"Xmp.dc.source", "roll 12"}}, {{"Xmp.exif.ColorSpace", {}}}},
        {"the stored pixels' encoding",
         {{"Xmp.tiff.BitsPerSample", "8"},
          {"Xmp.tiff.Compression", "6"},
          {"Xmp.tiff.PhotometricInterpretation", "6"},
          {"Xmp.tiff.SamplesPerPixel", "3"},
          {"Xmp.exif.ComponentsConfiguration", "1"},
          {"Xmp.exif.CompressedBitsPerPixel", "4/1"},
          {"Xmp.tiff.YCbCrPositioning", "1"},
          {"Xmp.dc.source", "roll 12"}},
         {{"Xmp.tiff.BitsPerSample", {}},
          {"Xmp.tiff.Compression", {}},
          {"Xmp.tiff.PhotometricInterpretation", {}},
          {"Xmp.tiff.SamplesPerPixel", {}},
          {"Xmp.exif.ComponentsConfiguration", {}},
          {"Xmp.exif.CompressedBitsPerPixel", {}},
          {"Xmp.tiff.YCbCrPositioning", {}},
          {"Xmp.dc.source", {"roll 12"}}}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        Exiv2::XmpData xmp;
        for (const auto& property : item.given)
            xmp[property.first] = property.second;
        gCorrectXmp(&xmp, 40, 30);
        for (const auto& property : item.corrected)
            EXPECT_EQ(Values(xmp, property.first), property.second) << property.first;
    }
}

} // namespace
