// The saved pixels of small pictures through the whole render, pinned as
// checksums of the grey values a reader gets back: a change meant to make the
// render or the save faster or leaner must leave every one of them as it was.
// A checksum that changes on purpose (a new film, a change to the filter's
// arithmetic) is set anew here, with the reason in the commit.

#include "engine/parallel_rows.h"
#include "render_test_support.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace rendertest;

namespace
{

// A photograph as a camera stores it: a JPEG of smooth gradients whose EXIF
// (big-endian, so that the save turns its own file's byte order) and XMP go
// into the saved file beside the pixels.
gImage* CameraJpeg(int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / width);
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / height);
            row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>((x * 7 + y * 13) & 255);
        }
    }
    const std::string path = TempPath("camera.jpg");
    FreeImage_Save(FIF_JPEG, bitmap, path.c_str(), JPEG_QUALITYSUPERB);
    FreeImage_Unload(bitmap);
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->setByteOrder(Exiv2::bigEndian);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Maker";
        exif["Exif.Image.Model"] = "Model 7";
        exif["Exif.Image.XResolution"] = Exiv2::URational(240, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(240, 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(width);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(height);
        image->setExifData(exif);
        Exiv2::XmpData xmp;
        xmp["Xmp.xmp.Rating"] = "4";
        image->setXmpData(xmp);
        image->writeMetadata();
    }
    gImage* loaded = gImage::Load(path.c_str());
    std::remove(path.c_str());
    return loaded;
}

// The saved grey values, top row first, as the TIFF library reads them in
// the machine's order (FreeImage cannot be asked: for a TIFF with an EXIF
// directory it hands back a freed profile); empty when the file is not a
// 16-bit grey TIFF.
std::vector<unsigned short> SavedGrey(const std::string& path)
{
    std::vector<unsigned short> grey;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return grey;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits == 16 && samples == 1 && TIFFScanlineSize(tiff) == static_cast<tmsize_t>(width) * 2)
    {
        std::vector<unsigned short> row(width);
        for (uint32_t y = 0; y < height && TIFFReadScanline(tiff, row.data(), y, 0) == 1; ++y)
            grey.insert(grey.end(), row.begin(), row.end());
        if (grey.size() != static_cast<size_t>(width) * height)
            grey.clear();
    }
    TIFFClose(tiff);
    return grey;
}

// FNV-1a over the grey values, low byte first, top row first.
std::string GreyChecksum(const std::vector<unsigned short>& grey)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned short value : grey)
    {
        hash = (hash ^ (value & 0xFFu)) * 1099511628211ull;
        hash = (hash ^ (value >> 8u)) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

struct PinnedCase
{
    const char* name;
    std::function<gImage*()> image;
    int film;
    int colourFilter; // -1: none
    double resolution;
    int grainIntensity;
    bool grain;
    const char* checksum;
    // The saved file holds the camera data, in their big-endian order.
    bool bigEndianFile = false;
};

class SavedPixelsPinned : public RenderFixture
{
protected:
    void TearDown() override
    {
        gSetRowThreadCount(0);
        RenderFixture::TearDown();
    }
};

TEST_F(SavedPixelsPinned, EveryPictureSavesTheGreyItSavedBefore)
{
    gMonoline* filter = AddFilmFilter();
    ASSERT_GE(filter->films.Load(kSamplePack), 3);
    const std::vector<PinnedCase> cases = {
        {"camera JPEG with big-endian EXIF and XMP", [] { return CameraJpeg(96, 64); }, 0, -1, 1.0, 100, true,
         "4f49cc9d133811e7", true},
        {"colour 8-bit, odd size", [] { return NoisyImage<gARGB8>(37, 23, 1); }, 0, -1, 1.0, 100, true,
         "b8f7ebb99d035b46"},
        {"colour 16-bit, colour filter", [] { return NoisyImage<gARGB16>(19, 45, 2); }, 1, 0, 1.0, 150, true,
         "3dee8da3415b9e08"},
        {"grey 8-bit", [] { return NoisyImage<unsigned char>(53, 11, 3); }, 2, -1, 1.0, 120, true, "29e392c07e82a3ce"},
        {"resolution 0.37", [] { return NoisyImage<gARGB8>(41, 29, 5); }, 1, 1, 0.37, 180, true, "55fc18f2654f8113"},
        {"no grain", [] { return NoisyImage<gARGB8>(33, 17, 7); }, 2, -1, 1.0, 150, false, "f4c90ac0702127a1"},
    };
    gSetRowThreadCount(3);
    for (const PinnedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gImage* image = c.image();
        ASSERT_NE(image, nullptr);
        pipeLine->SetSourceImage(image);
        pipeLine->SetResolution(c.resolution);
        filter->SetFilm(c.film, false);
        filter->SetFilter(c.film, c.colourFilter, false);
        filter->SetGrainIntensity(c.grainIntensity);
        filter->SetGrainEnabled(c.grain);
        filter->SetAttenuation(0.25);
        filter->Update(true);
        ASSERT_TRUE(Save());
        const std::vector<unsigned short> grey = SavedGrey(output);
        ASSERT_FALSE(grey.empty());
        EXPECT_EQ(GreyChecksum(grey), c.checksum);
        std::ifstream file(output, std::ios::binary);
        char order[2] = {};
        file.read(order, 2);
        EXPECT_EQ(std::string(order, 2), c.bigEndianFile ? "MM" : "II");
    }
    EXPECT_TRUE(g_messages.empty());
}

} // namespace
