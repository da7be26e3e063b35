// A Photoshop file's EXIF, which it keeps among its image resources, is
// saved at its own offsets as every other container's.

#include <gtest/gtest.h>

#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <string>
#include <vector>

TEST(PsdCameraData, TheExifResourceIsSavedWithItsValues)
{
    gFixtureFolder folder;
    const std::string source = folder.File("camera.psd");
    // The picture as ImageMagick writes it, the EXIF as Exiv2 writes it.
    ASSERT_EQ(std::system(("convert -size 64x48 gradient:red-blue '" + source + "'").c_str()), 0);
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source);
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Maker";
        exif["Exif.Image.Artist"] = "A. Photographer";
        exif["Exif.Photo.UserComment"] = "charset=Ascii a comment of the camera's";
        image->writeMetadata();
    }
    const std::string saved = folder.File("saved.tif");
    EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
    const gExiv2Read original(source);
    const gExiv2Read written(saved);
    for (const char* key : {"Exif.Image.Make", "Exif.Image.Artist", "Exif.Photo.UserComment"})
    {
        EXPECT_NE(original.Exif(key), "(none)") << key;
        EXPECT_EQ(written.Exif(key), original.Exif(key)) << key;
    }
}
