// The saved TIFF carries the resolution of the photograph it was rendered
// from, however the photograph's file gave it, read back with the TIFF
// library.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <memory>
#include <string>

#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/tiff_structure.h"
#include "tests/image/save_grey.h"

namespace
{

// A TIFF of its own resolution in pixels per centimetre, as the TIFF library
// writes it.
void WriteTiffPerCentimetre(const std::string& path, float x, float y)
{
    // Writes 4 by 2 grey pixels with the unit set to centimetres, so the numbers in x and y mean
    // pixels per centimetre and the test has to expect them multiplied by 2.54.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // An ASSERT in a helper returns from the helper only; the calling lambda still hands back the
    // path, with the failure recorded.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, x);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, y);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    unsigned char row[4] = {0, 80, 160, 240};
    for (uint32_t line = 0; line < 2; ++line)
        TIFFWriteScanline(tiff, row, line, 0);
    TIFFClose(tiff);
}

TEST(SavedResolution, IsTheSourcesResolution)
{
    // Declared before the cases, as their lambdas hold it by reference and write into it when the
    // loop calls them.
    gFixtureFolder folder;
    const struct
    {
        const char* name;
        std::function<std::string()> write; // the photograph's path
        float xDpi, yDpi;
    } cases[] = {
        {"a JPEG with a JFIF density",
         [&] {
             FIBITMAP* photo = MakeFixtureBitmap(FIT_BITMAP, 24, 8, 6);
             // Densities go in per metre: 11811 x 0.0254 is 299.9994 and 5906 x 0.0254 is 150.012,
             // both within the 0.05 allowed around 300 and 150. Unequal sides show up a swap of x
             // and y.
             FreeImage_SetDotsPerMeterX(photo, 11811);
             FreeImage_SetDotsPerMeterY(photo, 5906);
             const std::string path = folder.File("density.jpg");
             EXPECT_TRUE(SaveFixture(photo, FIF_JPEG, path));
             return path;
         },
         300, 150},
        {"a TIFF of its own resolution in centimetres",
         [&] {
             const std::string path = folder.File("centimetres.tif");
             // 50 x 2.54 = 127 and 100 x 2.54 = 254 pixels per inch.
             WriteTiffPerCentimetre(path, 50, 100);
             return path;
         },
         127, 254},
        {"a PNG without any",
         [&] {
             const std::string path = folder.File("none.png");
             EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 8, 6), FIF_PNG, path));
             return path;
         },
         72, 72},
        // The EXIF's resolution, as the file gives no other.
        {"a camera JPEG with its resolution in EXIF only",
         [&] {
             CameraJpeg(folder);
             return folder.File("camera.jpg");
         },
         300, 300},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const std::string source = item.write();
        std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
        ASSERT_NE(photograph, nullptr);
        // The grey picture is 3 by 2, whatever the photograph's size: the pixels come from here,
        // the resolution from the photograph. The largest sample, 0x2002 + 0x0110 = 0x2112, fits
        // 16 bits.
        gImageGray<unsigned short> grey;
        grey.Create(3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                grey.GetRow(y)[x] = static_cast<unsigned short>(0x1001 * x + 0x0110 * y);
        const std::string saved = folder.File("saved.tif");
        ASSERT_TRUE(SaveGrey16(*photograph, &grey, saved.c_str(), nullptr));

        const gTiffStructure structure = ReadStructure(saved);
        // Inches are expected for the centimetre source too, so its numbers must have been
        // converted and not copied.
        EXPECT_EQ(structure.resolutionUnit, RESUNIT_INCH);
        EXPECT_NEAR(structure.xResolution, item.xDpi, 0.05);
        EXPECT_NEAR(structure.yResolution, item.yDpi, 0.05);
    }
}

} // namespace
