// The saved file laid out from the check's plan of the EXIF block: no
// camera byte changed but the pictures' bytes cleared, every directory the
// saved file links one that TIFF readers open, and what is left out named.

#include <gtest/gtest.h>

#include "image/camera_data/camera_block_plan.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/camera_data/camera_data_census.h"
#include "image/camera_data/camera_data_warnings.h"
#include "image/camera_data/photo_metadata.h"
#include "image/decoder/camera_read/exif_block.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/hostile_camera_data.h"
#include "tests/image/saved_tags.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

// The errors libtiff's own readers give on the file: its first directory,
// and its EXIF and GPS directories where the first links them.
std::vector<std::string> LibtiffErrors(const std::string& path)
{
    std::vector<std::string> errors;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(
        options,
        [](TIFF*, void* data, const char* module, const char* format, va_list arguments) {
            char text[512];
            std::vsnprintf(text, sizeof text, format, arguments);
            static_cast<std::vector<std::string>*>(data)->push_back(std::string(module ? module : "") + ": " + text);
            return 1;
        },
        &errors);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
    {
        errors.push_back("not opened");
        return errors;
    }
    toff_t exif = 0, gps = 0;
    const bool hasExif = TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif) == 1;
    const bool hasGps = TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps) == 1;
    if (hasExif && !TIFFReadEXIFDirectory(tiff, exif))
        errors.push_back("no EXIF directory read");
    if (hasGps && !TIFFReadGPSDirectory(tiff, gps))
        errors.push_back("no GPS directory read");
    TIFFClose(tiff);
    return errors;
}

// `metadata` through the check, saved with a 30 x 40 picture as `path`; the
// save's warnings.
std::vector<std::string> SaveChecked(const gPhotoMetadata& metadata, const std::string& path)
{
    const gCheckedPhotoMetadata checked = ThroughTheCheck(metadata);
    gFixtureFolder folder;
    const std::string picture = folder.File("picture.tif");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_UINT16, 16, 30, 40), FIF_TIFF, picture, TIFF_NONE));
    gCameraDataOutcome outcome;
    outcome.leftOut = checked.Metadata().leftOut;
    EXPECT_EQ(WritePhotoMetadataAs(ReadBytes(picture), checked, 30, 40, path, &outcome.exifLost),
              gPhotoMetadataWrite::Written);
    return gCameraDataWarnings(outcome);
}

std::vector<std::string> SaveBlock(const gCameraBytes& exif, const std::string& path)
{
    gPhotoMetadata metadata;
    metadata.exif = exif;
    metadata.census = gTakeCameraCensus(exif.data(), exif.size());
    return SaveChecked(metadata, path);
}

constexpr char kLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";

// A first directory (Make "Cam", an EXIF pointer and, when `gpsType` is
// not 0, a GPS pointer of that type), an EXIF directory of ExposureTime
// (1/200) and an interoperability pointer, a GPS directory of
// GPSLatitudeRef "N", an interoperability directory of its index "R98".
// `exifType` and `exifCount` are the EXIF pointer's; `firstExtra` entries
// join the first directory; `gpsAtInteroperability` aims the GPS pointer at
// the interoperability directory.
struct gShape
{
    uint32_t exifType = kLong;
    uint32_t exifCount = 1;
    bool soundExifPointerAfter = false;
    uint32_t gpsType = kLong;
    bool gpsAtInteroperability = false;
    std::vector<std::vector<uint32_t>> firstExtra; // tag, type, count, field
};

gCameraBytes Shaped(const gShape& shape)
{
    const uint32_t firstEntries = 2 + (shape.soundExifPointerAfter ? 1 : 0) + uint32_t(shape.firstExtra.size()) + 1;
    const uint32_t exifAt = 8 + 2 + 12 * firstEntries + 4;
    const uint32_t exposureAt = exifAt + 2 + 24 + 4;
    const uint32_t gpsAt = exposureAt + 8;
    const uint32_t interoperabilityAt = gpsAt + 2 + 12 + 4;
    gTiffWriter tiff;
    tiff.U16(firstEntries);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    for (const auto& extra : shape.firstExtra)
        tiff.Entry(extra[0], extra[1], extra[2], extra[3]);
    tiff.Entry(0x8769, shape.exifType, shape.exifCount, exifAt);
    if (shape.soundExifPointerAfter)
        tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.Entry(0x8825, shape.gpsType, shape.gpsType == kUndefined ? 4 : 1,
               shape.gpsAtInteroperability ? interoperabilityAt : gpsAt);
    tiff.U32(0);
    EXPECT_EQ(tiff.Here(), exifAt);
    tiff.U16(2);
    tiff.Entry(0x829A, kRational, 1, exposureAt);
    tiff.Entry(0xA005, kLong, 1, interoperabilityAt);
    tiff.U32(0);
    tiff.U32(1);
    tiff.U32(200);
    tiff.U16(1);
    tiff.Entry(0x0001, kAscii, 2, 0x4E);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(0x0001, kAscii, 4, 0x00383952);
    tiff.U32(0);
    return tiff.bytes;
}

} // namespace

// Pointers of a type other than LONG or IFD, a GPS pointer aimed at the
// interoperability directory, and the first directory's tags that describe
// other pictures or another kind of file: the saved file links only
// directories the check walked, each written anew, and libtiff reads them
// all; what is left out is named.
TEST(CameraBlockPlan, TheSavedDirectoriesAreOnlyThoseTheCheckWalked)
{
    gShape exifUndefined;
    exifUndefined.exifType = kUndefined;
    exifUndefined.exifCount = 4;
    gShape exifShortBeforeLong;
    exifShortBeforeLong.exifType = kShort;
    exifShortBeforeLong.exifCount = 2;
    exifShortBeforeLong.soundExifPointerAfter = true;
    gShape gpsUndefined;
    gpsUndefined.gpsType = kUndefined;
    gShape gpsAtInteroperability;
    gpsAtInteroperability.gpsAtInteroperability = true;
    gShape otherKinds; // a layer block, a DNG's version, a count of 0
    otherKinds.firstExtra = {
        {0x935C, kUndefined, 4, 0x01020304}, {0xC612, kByte, 4, 0x00000101}, {0x013B, kAscii, 0, 0}};
    const struct
    {
        const char* name;
        gShape shape;
        const char* exposure; // Exif.Photo.ExposureTime as saved
        const char* latitude; // Exif.GPSInfo.GPSLatitudeRef
        const char* index;    // Exif.Iop.InteroperabilityIndex
        std::vector<std::string> warnings;
    } cases[] = {
        {"sound", gShape(), "1/200", "N", "R98", {}},
        {"an EXIF pointer typed UNDEFINED",
         exifUndefined,
         "(none)",
         "N",
         "(none)",
         {std::string(kLost) + "the EXIF directory."}},
        {"an EXIF pointer typed SHORT before a sound one", exifShortBeforeLong, "1/200", "N", "R98", {}},
        {"a GPS pointer typed UNDEFINED",
         gpsUndefined,
         "1/200",
         "(none)",
         "R98",
         {std::string(kLost) + "the GPS directory."}},
        // The directory is read as the GPS directory, as it was first named.
        {"a GPS pointer aimed at the interoperability directory",
         gpsAtInteroperability,
         "1/200",
         "R98",
         "(none)",
         {std::string(kLost) + "the interoperability directory."}},
        {"ImageSourceData, DNGVersion and an Artist of count 0", otherKinds, "1/200", "N", "R98", {}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const std::string path = folder.File("saved.tif");
        EXPECT_EQ(SaveBlock(Shaped(item.shape), path), item.warnings);
        EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());
        const gExiv2Read saved(path);
        EXPECT_EQ(saved.Exif("Exif.Image.Make"), "Cam");
        EXPECT_EQ(saved.Exif("Exif.Photo.ExposureTime"), item.exposure);
        EXPECT_EQ(saved.Exif("Exif.GPSInfo.GPSLatitudeRef"), item.latitude);
        EXPECT_EQ(saved.Exif("Exif.Iop.InteroperabilityIndex"), item.index);
        EXPECT_EQ(saved.Exif("Exif.Image.0x935c"), "(none)");
        EXPECT_EQ(saved.Exif("Exif.Image.DNGVersion"), "(none)");
        EXPECT_EQ(saved.Exif("Exif.Image.Artist"), "(none)");
    }
}
