// A TIFF's colour profile goes to the loader from the file's own bytes, and
// its IPTC from the file's first directory; the TIFF's readers are given it
// without their entries: the profile's place found is the one the TIFF
// library reads, and the TIFF without the entries reads as the same TIFF
// without a profile and IPTC, in either byte order, classic or big.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/profiles/tiff_profile.h"
#include "image/decoder/profiles/tiff_without_entries.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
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

// IPTC datasets (By-line "Anna Lind", City "Lund") as the 4-byte numbers
// the TIFF library takes an IPTC entry in.
uint32_t iptcNumbers[] = {0x1c025000, 0x09416e6e, 0x61204c69, 0x6e641c02, 0x5a00044c, 0x756e6400};

void SetIptc(TIFF* tiff)
{
    TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(std::size(iptcNumbers)), iptcNumbers);
}

// Two pages, as the TIFF library writes them in `mode` ("wl", "wb", and
// "wl8", "wb8" for a BigTIFF): the first with a description, the profile
// (none when empty), IPTC when `iptc`, and more tags after their entries;
// the second a smaller picture.
void WriteTiff(const std::string& path, const char* mode, const gBytes& profile, bool iptc = false)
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
            if (!profile.empty())
                TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
            if (iptc)
                SetIptc(tiff);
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
    bool hasIptc = true;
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
    read.hasIptc = TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &length, &data) == 1;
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

TEST(TiffWithoutEntries, TheProfileAndIptcAreTakenOutAndTheRestReadsAsBefore)
{
    gFixtureFolder folder;
    const gBytes profile = GreyProfileBytes("Grey of the pages");
    const struct
    {
        const char* name;
        bool profile;
        bool iptc;
    } cases[] = {
        {"profile", true, false},
        {"IPTC", false, true},
        {"profile and IPTC", true, true},
    };
    for (const auto& item : cases)
        for (const char* mode : {"wl", "wb", "wl8", "wb8"})
        {
            SCOPED_TRACE(std::string(item.name) + " " + mode);
            const std::string path = folder.File("pages.tif");
            WriteTiff(path, mode, item.profile ? profile : gBytes(), item.iptc);
            const gBytes file = ReadBytes(path);

            gTiffProfilePlace place;
            ASSERT_EQ(gFindTiffProfile(file.data(), file.size(), &place), item.profile);
            if (item.profile)
            {
                ASSERT_LE(place.offset + place.bytes, file.size());
                const gBytes found(file.begin() + static_cast<long>(place.offset),
                                   file.begin() + static_cast<long>(place.offset + place.bytes));
                EXPECT_EQ(found, gTiffLibraryReading(file.data(), file.size(), true).TakeProfile());
                EXPECT_EQ(found, profile);
            }

            const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(descriptor, 0);
            const std::unique_ptr<gTiffWithoutEntries> view =
                gTiffWithoutEntries::Of(descriptor, file.data(), file.size(), nullptr, &place);
            close(descriptor);
            ASSERT_NE(view, nullptr);
            ASSERT_NE(view->Data(), nullptr);
            ASSERT_EQ(view->Size(), file.size());
            EXPECT_EQ(view->ProfileTakenOut(), item.profile);
            EXPECT_EQ(view->IptcTakenOut(), item.iptc);
            const std::string viewPath = folder.File("without.tif");
            WriteBytes(viewPath, gBytes(view->Data(), view->Data() + view->Size()));
            // Outside the changed directory the bytes are the file's.
            const gBytes viewBytes = ReadBytes(viewPath);
            size_t differing = 0;
            for (size_t at = 0; at < file.size(); ++at)
            {
                const bool inDirectory = at >= view->DirectoryAt() && at < view->DirectoryAt() + view->DirectoryBytes();
                differing += !inDirectory && viewBytes[at] != file[at] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u);

            const gTiffRead before = ReadTiff(path);
            const gTiffRead after = ReadTiff(viewPath);
            EXPECT_EQ(before.hasProfile, item.profile);
            EXPECT_EQ(before.hasIptc, item.iptc);
            EXPECT_FALSE(after.hasProfile);
            EXPECT_FALSE(after.hasIptc);
            EXPECT_EQ(after.description, "first page");
            EXPECT_EQ(after.xResolution, before.xResolution);
            EXPECT_EQ(after.pixels, before.pixels);
            EXPECT_EQ(after.pages, 2);
        }
    // A TIFF with neither is read as it is.
    const std::string path = folder.File("plain.tif");
    WriteTiff(path, "wl", gBytes());
    const gBytes file = ReadBytes(path);
    gTiffProfilePlace place;
    EXPECT_EQ(gTiffWithoutEntries::Of(-1, file.data(), file.size(), nullptr, &place), nullptr);
}

// Through the decoding process: a TIFF with an EXIF directory and a profile
// keeps both, the profile read from the file and the EXIF by Exiv2 from the
// TIFF without the profile's entry.
TEST(TiffWithoutEntries, ATiffWithCameraDataKeepsItsProfileAndItsCameraData)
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

// A BigTIFF's camera data cannot be carried, and are told left out: its
// IPTC among them, which FreeImage is not given.
TEST(TiffWithoutEntries, ABigTiffsIptcIsToldLeftOut)
{
    gFixtureFolder folder;
    for (const char* mode : {"wl8", "wb8"})
    {
        SCOPED_TRACE(mode);
        const std::string path = folder.File("iptc.tif");
        TIFF* tiff = TIFFOpen(path.c_str(), mode);
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
        SetIptc(tiff);
        for (int y = 0; y < kHeight; ++y)
        {
            unsigned char row[kWidth] = {};
            TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0);
        }
        TIFFClose(tiff);
        EXPECT_EQ(LoadAndSaveWarnings(path, folder.File("saved.tif")),
                  std::vector<std::string>{
                      "A BigTIFF's camera data cannot be carried into the saved file as they were written (their "
                      "offsets are of 64 bits, a saved TIFF's of 32) and were left out of it."});
    }
}

} // namespace
