#include "tests/image/camera_fixture.h"

#include <gtest/gtest.h>

const char* const kCameraTags[] = {
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Photo.LensModel",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Image.Artist",
    "Exif.Image.Copyright",
    "Exif.Image.ImageDescription",
};

std::vector<unsigned char> CameraJpeg(const gFixtureFolder& folder)
{
    const std::string path = folder.File("camera.jpg");
    FIBITMAP* pixels = MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30);
    FreeImage_SetDotsPerMeterX(pixels, 0);
    FreeImage_SetDotsPerMeterY(pixels, 0);
    EXPECT_TRUE(SaveFixture(pixels, FIF_JPEG, path));
    const std::vector<unsigned char> thumbnail = ReadBytes(path);

    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Photo.LensModel"] = "50mm f/1.8";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    exif["Exif.Image.Artist"] = "A. Photographer";
    exif["Exif.Image.Copyright"] = "(c) A. Photographer";
    exif["Exif.Image.ImageDescription"] = "Harbour at dusk";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(40);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(30);
    exif["Exif.Photo.ColorSpace"] = uint16_t(1);
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    image->setExifData(exif);
    Exiv2::IptcData iptc;
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), Exiv2::Value::create(Exiv2::string).get());
    iptc["Iptc.Application2.Keywords"].setValue("harbour");
    Exiv2::Iptcdatum second(Exiv2::IptcKey("Iptc.Application2.Keywords"));
    second.setValue("dusk");
    iptc.add(second);
    image->setIptcData(iptc);
    Exiv2::XmpData xmp;
    xmp["Xmp.xmp.Rating"] = "4";
    xmp["Xmp.dc.source"] = "roll 12";
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "40";
    xmp["Xmp.exif.PixelYDimension"] = "30";
    image->setXmpData(xmp);
    image->writeMetadata();
    return ReadBytes(path);
}
