// A camera TIFF's EXIF travels as the bytes from the file's header to the end
// of its camera data: its values keep their offsets, the colour picture's
// strips among those bytes are not carried, and camera data that lie past
// what is carried (behind a large picture) are told as left out.

#include <gtest/gtest.h>

#include "image/decoder/camera_read/tiff_camera_data_end.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/image/tiff_block_builder.h"

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// An RGB TIFF of `side` x `side` pixels of 0x80 as the TIFF library writes
// it (the strips first, then the directories), with an EXIF directory
// holding a user comment; where the strips start goes to `stripsAt`.
void WriteTiffWithExif(const std::string& path, uint32_t side, uint64_t* stripsAt)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Maker");
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, uint64_t(0));
    std::vector<unsigned char> row(size_t(side) * 3, 0x80);
    for (uint32_t y = 0; y < side; ++y)
        TIFFWriteScanline(tiff, row.data(), y, 0);
    ASSERT_TRUE(TIFFWriteDirectory(tiff));
    ASSERT_EQ(TIFFCreateEXIFDirectory(tiff), 0);
    static const char comment[] = "ASCII\0\0\0a comment of the camera's";
    TIFFSetField(tiff, EXIFTAG_USERCOMMENT, static_cast<uint32_t>(sizeof comment - 1), comment);
    uint64_t exifAt = 0;
    ASSERT_TRUE(TIFFWriteCustomDirectory(tiff, &exifAt));
    ASSERT_TRUE(TIFFSetDirectory(tiff, 0));
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifAt);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets));
    *stripsAt = offsets[0];
    ASSERT_TRUE(TIFFRewriteDirectory(tiff));
    TIFFClose(tiff);
}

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
    EXPECT_EQ(gTiffCameraDataEnd(CameraTiff().Bytes().data(), CameraTiff().Bytes().size()), 106u);
    // The first directory with the picture's own tags alone: none, unless
    // its orientation turns the photograph.
    for (const uint32_t orientation : {1u, 6u})
    {
        SCOPED_TRACE(orientation);
        gTiffBlockBuilder pictureOnly = CameraTiff();
        pictureOnly.Entry(10, 0x0100, 3, 1, 64);
        pictureOnly.Entry(22, 0x0112, 3, 1, orientation);
        EXPECT_EQ(gTiffCameraDataEnd(pictureOnly.Bytes().data(), pictureOnly.Bytes().size()),
                  orientation == 1 ? 0u : 50u);
    }
}

TEST(TiffCameraData, TravelAtTheirOffsetsWithoutThePictureOrAreToldPastTheBound)
{
    const struct
    {
        const char* name;
        uint32_t side;
        std::vector<std::string> warnings;
    } rows[] = {
        {"behind a small picture", 64, {}},
        // 4.3 MB of strips come before the camera data.
        {"behind a large picture",
         1200,
         {"Some of the photograph's camera data were too large to carry and were left out of the saved file: EXIF "
          "(over 4 MB)."}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        gFixtureFolder folder;
        const std::string source = folder.File("camera.tif");
        uint64_t stripsAt = 0;
        WriteTiffWithExif(source, row.side, &stripsAt);
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved), row.warnings);
        const gExiv2Read written(saved);
        if (!row.warnings.empty())
        {
            EXPECT_EQ(written.Exif("Exif.Photo.UserComment"), "(none)");
            continue;
        }
        EXPECT_EQ(written.Exif("Exif.Image.Make"), "Maker");
        EXPECT_EQ(written.Exif("Exif.Photo.UserComment"), "charset=Ascii a comment of the camera's");
        // The camera's strips stand where they stood, cleared.
        const std::vector<unsigned char> bytes = ReadBytes(saved);
        const size_t stripBytes = size_t(row.side) * row.side * 3;
        ASSERT_GE(bytes.size(), stripsAt + stripBytes);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + static_cast<long>(stripsAt),
                                             bytes.begin() + static_cast<long>(stripsAt + stripBytes)),
                  std::vector<unsigned char>(stripBytes, 0));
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
