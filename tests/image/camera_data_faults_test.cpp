// The photograph's camera data at the edges of what the load and the save
// hold: the orientation read from a sound tag or the XMP, and a part named as
// left out never written.

#include <gtest/gtest.h>

#include "image/save/camera_data_warnings.h"
#include "image/image.h"
#include "tests/image/read_camera_data.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/save/camera_data_write.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_camera_data.h"

#include <exiv2/exiv2.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{

// The bytes of `source` (a camera JPEG) with its EXIF orientation set to
// `exif` (values apart by spaces, none when empty) and Xmp.tiff.Orientation
// to `xmp` (none when empty), written as `path`.
gCameraBytes WithOrientation(const gCameraBytes& source, const std::string& path, const char* exif, const char* xmp)
{
    WriteBytes(path, source);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exifData = image->exifData();
    Exiv2::ExifData::iterator old = exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (old != exifData.end())
        exifData.erase(old);
    if (*exif)
    {
        Exiv2::UShortValue value;
        value.read(exif);
        exifData.add(Exiv2::ExifKey("Exif.Image.Orientation"), &value);
    }
    Exiv2::XmpData& xmpData = image->xmpData();
    Exiv2::XmpData::iterator oldXmp = xmpData.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (oldXmp != xmpData.end())
        xmpData.erase(oldXmp);
    if (*xmp)
        xmpData["Xmp.tiff.Orientation"] = xmp;
    image->writeMetadata();
    return ReadBytes(path);
}

} // namespace

// The orientation comes from the EXIF tag when that is one SHORT of 1-8,
// else from the XMP; a tag of two values is no orientation.
TEST(CameraDataFaults, TheOrientationIsReadFromASoundTagOrElseTheXmp)
{
    gFixtureFolder folder;
    const gCameraBytes camera = CameraJpeg(folder);
    const struct
    {
        const char* exif;
        const char* xmp;
        int orientation;
    } cases[] = {
        {"6", "", 6},  {"6 6", "", 1}, {"", "6", 6}, {"6 6", "6", 6}, // the unsound tag gives way to the XMP
        {"3", "6", 3},                                                // the sound tag wins
        {"", "", 1},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(std::string("EXIF \"") + item.exif + "\", XMP \"" + item.xmp + "\"");
        const gCameraBytes jpeg = WithOrientation(camera, folder.File("turned.jpg"), item.exif, item.xmp);
        gPhotoMetadata read;
        ASSERT_TRUE(ReadCameraData(jpeg, &read));
        EXPECT_EQ(read.orientation, item.orientation);
    }
}

// The XMP travels describing the picture the program saves, the decoded one
// turned upright: a quarter turn either way (orientations 5-8, mirrored or
// not) exchanges its sides.
TEST(CameraDataFaults, TheXmpTellsTheSidesOfTheUprightPicture)
{
    gFixtureFolder folder;
    const gCameraBytes camera = CameraJpeg(folder); // stored 40 x 30
    for (int orientation = 1; orientation <= 8; ++orientation)
    {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string value = std::to_string(orientation);
        const gCameraBytes jpeg = WithOrientation(camera, folder.File("turned.jpg"), value.c_str(), value.c_str());
        gPhotoMetadata read;
        ASSERT_TRUE(ReadCameraData(jpeg, &read));
        ASSERT_EQ(read.orientation, orientation);
        Exiv2::XmpData xmp;
        ASSERT_EQ(Exiv2::XmpParser::decode(xmp, read.xmp), 0);
        const bool sidesExchanged = orientation >= 5;
        EXPECT_EQ(xmp["Xmp.exif.PixelXDimension"].toString(), sidesExchanged ? "30" : "40");
        EXPECT_EQ(xmp["Xmp.exif.PixelYDimension"].toString(), sidesExchanged ? "40" : "30");
        EXPECT_EQ(xmp["Xmp.tiff.Orientation"].toString(), "1");
    }
}

// A part the decoding process names as left out (and so the save's warning
// names) is not written, even when its bytes came all the same; the others
// are.
TEST(CameraDataFaults, APartNamedAsLeftOutIsNotSaved)
{
    gFixtureFolder folder;
    const gCameraBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata camera;
    ASSERT_TRUE(ReadCameraData(jpeg, &camera));
    ASSERT_FALSE(camera.exif.empty());
    ASSERT_FALSE(camera.iptc.empty());
    ASSERT_FALSE(camera.xmp.empty());

    const struct
    {
        unsigned flag;
        const char* warned;
    } cases[] = {
        {kLeftOutExifTooLarge, "EXIF"},
        {kLeftOutIptcTooLarge, "IPTC"},
        {kLeftOutXmpTooLarge, "XMP (over 2 MB)"},
        {kLeftOutXmpTooManyProperties, "XMP (over 10000 elements"},
        {kLeftOutXmpTooDeep, "XMP (nested over 100"},
        {kLeftOutXmpUnreadable, "XMP data could not be read"},
        // A BigTIFF's camera data are read not at all: whatever comes with the word is left out.
        {kLeftOutBigTiff, "BigTIFF"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.warned);
        gPhotoMetadata sent = camera;
        sent.leftOut = item.flag;
        const gCameraBytes blob = gSerialisePhotoMetadata(sent);
        const std::unique_ptr<gCheckedPhotoMetadata> checked =
            gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(sent));
        ASSERT_NE(checked, nullptr);
        const gPhotoMetadata& read = checked->Metadata();
        EXPECT_EQ(read.leftOut, item.flag);
        gCameraDataOutcome outcome;
        outcome.leftOut = read.leftOut;
        const std::vector<std::string> warnings = gCameraDataWarnings(outcome);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(item.warned), std::string::npos) << warnings[0];

        const std::string saved = folder.File("saved.tif");
        ASSERT_EQ(WritePhotoMetadataAs(*checked, 30, 40, saved), gPhotoMetadataWrite::Written);
        const gExiv2Read file(saved);
        const bool all = item.flag == kLeftOutBigTiff;
        EXPECT_EQ(file.Exif("Exif.Image.Make") == "(none)", all || item.flag == kLeftOutExifTooLarge);
        EXPECT_EQ(file.Keywords().empty(), all || item.flag == kLeftOutIptcTooLarge);
        const unsigned xmp =
            kLeftOutXmpTooLarge | kLeftOutXmpTooManyProperties | kLeftOutXmpTooDeep | kLeftOutXmpUnreadable;
        EXPECT_EQ(file.Xmp("Xmp.xmp.Rating") == "(none)", all || (item.flag & xmp) != 0);
    }
}
