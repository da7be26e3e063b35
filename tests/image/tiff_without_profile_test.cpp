// A TIFF's colour profile goes to the loader from the file's own bytes, and
// the TIFF's readers are given it without its profile's entry: the place
// found is the one the TIFF library reads, and the TIFF without the entry
// reads as the same TIFF without a profile, in either byte order, classic
// or big.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/profiles/tiff_profile.h"
#include "image/decoder/profiles/tiff_without_profile.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/save_grey.h"

namespace
{

using gBytes = std::vector<unsigned char>;

constexpr int kWidth = 16;
constexpr int kHeight = 4;

unsigned char Sample(int x, int y)
{
    return static_cast<unsigned char>(x * 7 + y * 31);
}

// Two pages, as the TIFF library writes them in `mode` ("wl", "wb", and
// "wl8", "wb8" for a BigTIFF): the
// first with a description, the profile and more tags after its entry; the
// second a smaller picture.
void WriteTiff(const std::string& path, const char* mode, const gBytes& profile)
{
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(tiff, nullptr);
    for (int page = 0; page < 2; ++page)
    {
        const int width = page == 0 ? kWidth : kWidth / 2;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
        if (page == 0)
        {
            TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "first page");
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        for (int y = 0; y < kHeight; ++y)
        {
            unsigned char row[kWidth];
            for (int x = 0; x < width; ++x)
                row[x] = Sample(x, y);
            TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// What the TIFF library reads of a TIFF's first page and how many pages follow it.
struct gTiffRead
{
    bool hasProfile = true;
    std::string description;
    float xResolution = 0;
    gBytes pixels;
    tdir_t pages = 0;
};

gTiffRead ReadTiff(const std::string& path)
{
    gTiffRead read;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return read;
    uint32_t length = 0;
    void* data = nullptr;
    read.hasProfile = TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 1;
    const char* description = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description)
        read.description = description;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &read.xResolution);
    for (int y = 0; y < kHeight; ++y)
    {
        unsigned char row[kWidth] = {};
        if (TIFFReadScanline(tiff, row, static_cast<uint32_t>(y), 0) == 1)
            read.pixels.insert(read.pixels.end(), row, row + kWidth);
    }
    read.pages = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return read;
}

TEST(TiffWithoutProfile, TheProfileIsWhereTheTiffLibraryReadsItAndTheRestReadsAsBefore)
{
    gFixtureFolder folder;
    const gBytes profile = GreyProfileBytes("Grey of the pages");
    for (const char* mode : {"wl", "wb", "wl8", "wb8"})
    {
        SCOPED_TRACE(mode);
        const std::string path = folder.File("pages.tif");
        WriteTiff(path, mode, profile);
        const gBytes file = ReadBytes(path);

        gTiffProfilePlace place;
        ASSERT_TRUE(gFindTiffProfile(file.data(), file.size(), &place));
        ASSERT_LE(place.offset + place.bytes, file.size());
        const gBytes found(file.begin() + static_cast<long>(place.offset),
                           file.begin() + static_cast<long>(place.offset + place.bytes));
        EXPECT_EQ(found, gTiffLibraryReading(file.data(), file.size(), true).TakeProfile());
        EXPECT_EQ(found, profile);

        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        const gTiffWithoutProfile view(descriptor, file.size(), place);
        close(descriptor);
        ASSERT_NE(view.Data(), nullptr);
        ASSERT_EQ(view.Size(), file.size());
        const std::string viewPath = folder.File("without.tif");
        WriteBytes(viewPath, gBytes(view.Data(), view.Data() + view.Size()));
        // Outside the changed directory the bytes are the file's.
        const gBytes viewBytes = ReadBytes(viewPath);
        size_t differing = 0;
        for (size_t at = 0; at < file.size(); ++at)
        {
            const bool inDirectory = at >= view.DirectoryAt() && at < view.DirectoryAt() + view.DirectoryBytes();
            differing += !inDirectory && viewBytes[at] != file[at] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);

        const gTiffRead before = ReadTiff(path);
        const gTiffRead after = ReadTiff(viewPath);
        EXPECT_TRUE(before.hasProfile);
        EXPECT_FALSE(after.hasProfile);
        EXPECT_EQ(after.description, "first page");
        EXPECT_EQ(after.xResolution, before.xResolution);
        EXPECT_EQ(after.pixels, before.pixels);
        EXPECT_EQ(after.pages, 2);
    }
}

// Through the decoding process: a TIFF with an EXIF directory and a profile
// keeps both, the profile read from the file and the EXIF by Exiv2 from the
// TIFF without the profile's entry.
TEST(TiffWithoutProfile, ATiffWithCameraDataKeepsItsProfileAndItsCameraData)
{
    gFixtureFolder folder;
    const std::string path = folder.File("camera.tif");
    WriteTiff(path, "wl", GreyProfileBytes("Grey of the camera"));
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->exifData()["Exif.Image.Artist"] = "A. Photographer";
        image->exifData()["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        image->writeMetadata();
    }

    testsupport::LogRecorder log;
    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_NE(image->GetProfile(), nullptr);
    EXPECT_EQ(image->GetProfileDescription(), "Grey of the camera");
    EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());

    gImageGray<unsigned short> grey;
    GreyOf(*image, &grey);
    const std::string saved = folder.File("saved.tif");
    ASSERT_TRUE(SaveGrey16(*image, &grey, saved.c_str(), nullptr));
    const gExiv2Read read(saved);
    EXPECT_EQ(read.Exif("Exif.Image.Artist"), "A. Photographer");
    EXPECT_EQ(read.Exif("Exif.Photo.ExposureTime"), "1/250");
}

} // namespace
