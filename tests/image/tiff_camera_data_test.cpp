// A camera TIFF's EXIF travels as the bytes from the file's header to the end
// of its camera data: its values keep their offsets, and the colour
// picture's strips among those bytes are neither carried nor counted
// against the bound; the saved picture takes their place.

#include <gtest/gtest.h>

#include "image/decoder/camera_read/tiff_camera_data_end.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/image/tiff_block_builder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// An RGB TIFF of `side` x `side` pixels as the TIFF library writes it from
// pixels alone (as tiffcp copies one): the strips, then a directory of
// nothing but the picture's own tags, upright among them.
void WriteTiffWithoutCameraData(const std::string& path, uint32_t side)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    std::vector<unsigned char> row(size_t(side) * 3, 0x80);
    for (uint32_t y = 0; y < side; ++y)
        TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFClose(tiff);
}

// A little-endian TIFF whose first directory holds a make, the link to an
// EXIF directory that links to an interoperability directory, and a colour
// profile that lies after them all; the interoperability directory ends
// the camera data, at 106.
gTiffBlockBuilder CameraTiff()
{
    gTiffBlockBuilder tiff(1108, true);
    tiff.Header();
    tiff.U32(4, 8);
    tiff.U16(8, 3);
    tiff.Entry(10, 0x010F, 2, 6, 50);
    tiff.Entry(22, 0x8769, 4, 1, 56);
    tiff.Entry(34, 0x8773, 7, 1000, 108);
    tiff.Text(50, "Maker");
    tiff.U16(56, 2);
    tiff.Entry(58, 0x9000, 7, 4, 0x30333230);
    tiff.Entry(70, 0xA005, 4, 1, 88);
    tiff.U16(88, 1);
    tiff.Entry(90, 0x0001, 2, 4, 0x00383952);
    return tiff;
}

TEST(TiffCameraData, EndWithTheFurthestDirectoryOrValueOfTheCamera)
{
    EXPECT_EQ(gTiffCameraDataOf(CameraTiff().Bytes().data(), CameraTiff().Bytes().size()).end, 106u);
    // The first directory with the picture's own tags alone: none, unless
    // its orientation turns the photograph.
    for (const uint32_t orientation : {1u, 6u})
    {
        SCOPED_TRACE(orientation);
        gTiffBlockBuilder pictureOnly = CameraTiff();
        pictureOnly.Entry(10, 0x0100, 3, 1, 64);
        pictureOnly.Entry(22, 0x0112, 3, 1, orientation);
        EXPECT_EQ(gTiffCameraDataOf(pictureOnly.Bytes().data(), pictureOnly.Bytes().size()).end,
                  orientation == 1 ? 0u : 50u);
    }
}

// Whether every row of the saved file reads back, through the TIFF
// library, as LoadAndSaveWarnings rendered it.
void ExpectTheRenderedRows(const std::string& saved)
{
    TIFF* tiff = TIFFOpen(saved.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint16_t> row(width);
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
    {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1) << y;
        for (uint32_t x = 0; x < width; ++x)
            wrong += row[x] != 257 * ((x + y) & 0xFF);
    }
    EXPECT_EQ(wrong, 0u);
    TIFFClose(tiff);
}

// Whatever the size of the picture before them, the camera's values are
// carried at their own offsets, and the saved picture takes the place
// where the camera's lay: in it whole, or as far as it reaches and the
// rest behind the file.
TEST(TiffCameraData, TravelAtTheirOffsetsAndTheSavedPictureTakesThePlaceOfTheCameras)
{
    const struct
    {
        const char* name;
        uint32_t side;
        uint16_t samples;
    } rows[] = {
        {"behind a small picture", 64, 3},
        // 4.3 MB of strips come before the camera data.
        {"behind a picture larger than the bound", 1200, 3},
        // 8-bit grey: the 16-bit saved picture takes twice the place.
        {"behind a picture smaller than the saved one", 300, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        gFixtureFolder folder;
        const std::string source = folder.File("camera.tif");
        ASSERT_TRUE(WritePictureFirstCameraTiff(source, row.side, row.side, row.samples));
        const uint64_t stripsAt = FirstStripAt(source);
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
        const gExiv2Read written(saved);
        EXPECT_EQ(written.Exif("Exif.Image.Make"), "Maker");
        EXPECT_EQ(written.Exif("Exif.Photo.UserComment"), "charset=Ascii a comment of the camera's");
        ExpectTheRenderedRows(saved);

        // The saved picture starts where the camera's did; the file is no
        // larger than the larger of the source and the saved picture,
        // with the camera data once more.
        const size_t sourceBytes = ReadBytes(source).size();
        const size_t cameraBytes = sourceBytes - size_t(row.side) * row.side * row.samples;
        const size_t pictureBytes = size_t(row.side) * row.side * 2;
        const size_t savedBytes = ReadBytes(saved).size();
        EXPECT_LE(savedBytes, std::max(sourceBytes, pictureBytes + 16384) + cameraBytes);
        EXPECT_EQ(FirstStripAt(saved), stripsAt);
    }
}

// A TIFF without camera data has none to leave out, whatever the size of
// the picture before its directory; nor does its save carry that picture.
TEST(TiffCameraData, NoneAreToldLeftOutOfATiffThatHasNone)
{
    for (const uint32_t side : {64u, 1200u})
    {
        SCOPED_TRACE(side);
        gFixtureFolder folder;
        const std::string source = folder.File("picture.tif");
        WriteTiffWithoutCameraData(source, side);
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
        // The 16-bit grey rows and a few kilobytes of directories and profile.
        EXPECT_LT(ReadBytes(saved).size(), size_t(side) * side * 2 + 16384);
    }
}

} // namespace
