// The save writes the grey rows straight into the file, each at its place,
// behind the directories the save wrote with everything but the pixels. Any
// reader must find the picture as it was given: in either byte order, at
// any width, whatever the order the rows came in; and a file not finished
// must leave no trace.

// The toolkit before FreeImage, which defines _WINDOWS_.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>

#include "image/camera_data/photo_metadata.h"
#include "image/save/grey_tiff_stream.h"
#include "image/save/tiff_strip_placement.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/support/standard_error_capture.h"
#include "tests/image/save_grey.h"

#include <lcms2_plugin.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Samples whose two bytes differ, and differ from row to row.
unsigned short SampleAt(int x, int y)
{
    return static_cast<unsigned short>(x * 1031 + y * 263 + 5);
}

void FillGrey(gImageGray<unsigned short>* grey, int width, int height)
{
    grey->Create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey->GetRow(y)[x] = SampleAt(x, y);
}

// A file as the TIFF library reads it: rows top first, in this machine's order.
struct TiffRead
{
    bool read = false;
    bool bigEndian = false;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::vector<std::vector<uint16_t>> rows;
};

TiffRead ReadWithTheTiffLibrary(const std::string& path)
{
    TiffRead file;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return file;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &file.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &file.height);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &file.rowsPerStrip);
    file.bigEndian = TIFFIsBigEndian(tiff) != 0;
    file.read = TIFFScanlineSize(tiff) == static_cast<tmsize_t>(file.width) * 2;
    for (uint32_t y = 0; y < file.height && file.read; ++y)
    {
        file.rows.emplace_back(file.width);
        file.read = TIFFReadScanline(tiff, file.rows.back().data(), y, 0) == 1;
    }
    TIFFClose(tiff);
    return file;
}

// The same, as FreeImage reads it (bottom row first in its bitmap).
std::vector<std::vector<uint16_t>> ReadWithFreeImage(const std::string& path)
{
    std::vector<std::vector<uint16_t>> rows;
    FIBITMAP* bitmap = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    if (!bitmap)
        return rows;
    const unsigned width = FreeImage_GetWidth(bitmap);
    const unsigned height = FreeImage_GetHeight(bitmap);
    if (FreeImage_GetImageType(bitmap) == FIT_UINT16)
        for (unsigned y = 0; y < height; ++y)
        {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(bitmap, height - 1 - y));
            rows.emplace_back(row, row + width);
        }
    FreeImage_Unload(bitmap);
    return rows;
}

std::vector<std::vector<uint16_t>> RowsOf(const gImageGray<unsigned short>& grey)
{
    std::vector<std::vector<uint16_t>> rows;
    for (int y = 0; y < grey.GetHeight(); ++y)
        rows.emplace_back(grey.GetRow(y), grey.GetRow(y) + grey.GetWidth());
    return rows;
}

// The rows a strip holds when FreeImage writes the whole picture itself.
uint32_t FreeImageRowsPerStrip(const gFixtureFolder& folder, int width, int height)
{
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_UINT16, width, height, 16, 0, 0, 0);
    const std::string path = folder.File("by_freeimage.tif");
    const bool saved = FreeImage_Save(FIF_TIFF, bitmap, path.c_str(), TIFF_NONE);
    FreeImage_Unload(bitmap);
    const uint32_t rows = saved ? ReadWithTheTiffLibrary(path).rowsPerStrip : 0;
    std::remove(path.c_str());
    return rows;
}

// A photograph whose EXIF is in `order`: its saves are in that order too.
std::unique_ptr<gImage> PhotographIn(Exiv2::ByteOrder order, const gFixtureFolder& folder)
{
    const gCameraFile camera = {order == Exiv2::bigEndian ? "MM" : "II",
                                gCameraContainer::Jpeg,
                                order,
                                "",
                                {{"Exif.Image.Make", Exiv2::asciiString, "Maker"},
                                 {"Exif.Photo.ExifVersion", Exiv2::undefined, "48 50 50 49"}}};
    return std::unique_ptr<gImage>(gImage::Load(WriteCameraFile(folder, camera).c_str()));
}

// A 301 x 97 8-bit grey camera TIFF in `order`, its picture before its
// camera data. A save carries its camera data around the place of its
// picture, which holds the first 39 rows of a 16-bit one.
std::unique_ptr<gImage> CameraTiffIn(Exiv2::ByteOrder order, const gFixtureFolder& folder)
{
    const std::string path = folder.File("camera.tif");
    if (!WritePictureFirstCameraTiff(path, 301, 97, 1, order == Exiv2::bigEndian))
        return nullptr;
    return std::unique_ptr<gImage>(gImage::Load(path.c_str()));
}

TEST(GreyTiffStream, ReadersFindThePictureInEitherByteOrderAtAnyWidth)
{
    struct Size
    {
        const char* name;
        int width, height;
    };
    const Size sizes[] = {
        {"one strip, fewer rows than a strip holds", 5, 3},
        {"strips of four rows, the last one shorter", 1001, 11},
        {"an odd width, a strip a row, wider than a write swaps at once", 16391, 3},
    };
    for (Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian})
    {
        const bool big = order == Exiv2::bigEndian;
        gFixtureFolder folder;
        const std::unique_ptr<gImage> photograph = PhotographIn(order, folder);
        ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
        for (const Size& size : sizes)
        {
            SCOPED_TRACE(std::string(big ? "MM, " : "II, ") + size.name);
            gImageGray<unsigned short> grey;
            FillGrey(&grey, size.width, size.height);
            const std::string path = folder.File("saved.tif");
            testsupport::LogRecorder log;
            ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr));
            EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());

            const TiffRead read = ReadWithTheTiffLibrary(path);
            ASSERT_TRUE(read.read);
            EXPECT_EQ(read.bigEndian, big);
            EXPECT_EQ(read.width, static_cast<uint32_t>(size.width));
            EXPECT_EQ(read.height, static_cast<uint32_t>(size.height));
            // The strips FreeImage gave the whole picture before.
            EXPECT_EQ(read.rowsPerStrip, FreeImageRowsPerStrip(folder, size.width, size.height));
            EXPECT_TRUE(read.rows == RowsOf(grey));
            EXPECT_TRUE(ReadWithFreeImage(path) == RowsOf(grey));
        }
    }
}

// The rows that fill the hole the camera data leave where the photograph's
// picture lay start at its first 4-byte boundary, and only whole strips go
// there; the strips' arrays and the rows after the file stand on such a
// boundary too, wherever the hole starts and the file ends.
TEST(GreyTiffStream, StripsStandOnFourByteBoundariesInTheHoleAndAfterTheFile)
{
    // Strips of 4 rows of 20 bytes; the hole holds 12 of them after any padding.
    for (const uint64_t holeAt : {8u, 9u, 10u, 11u, 4097u})
    {
        SCOPED_TRACE(holeAt);
        gTiffHole hole;
        hole.at = holeAt;
        hole.bytes = 1000;
        gTiffStrips strips;
        ASSERT_TRUE(gPlanTiffStrips(hole.End() + 101, hole, 10, 100, 20, 4, &strips));
        EXPECT_EQ(strips.RowAt(0), (holeAt + 3) / 4 * 4);
        EXPECT_EQ(strips.holeRows, 48u);
        EXPECT_LE(strips.RowAt(47) + 20, hole.End());
        EXPECT_EQ(strips.arraysAt % 4, 0u);
        EXPECT_EQ(strips.RowAt(48) % 4, 0u);
        EXPECT_GE(strips.arraysAt, hole.End() + 101);
    }
}

// The render's threads put bands of rows as they finish them, the file's
// writer single rows: each lands at its place, in either byte order, also
// where the first rows fill the place a camera TIFF's picture took and a
// band reaches past it.
TEST(GreyTiffStream, RowsPutOutOfOrderFromManyThreadsLandInTheirPlaces)
{
    gImageGray<unsigned short> grey;
    FillGrey(&grey, 301, 97);
    for (const bool tiffSource : {false, true})
        for (Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian})
        {
            SCOPED_TRACE(std::string(order == Exiv2::bigEndian ? "MM" : "II") + (tiffSource ? ", TIFF" : ", JPEG"));
            gFixtureFolder folder;
            const std::unique_ptr<gImage> photograph =
                tiffSource ? CameraTiffIn(order, folder) : PhotographIn(order, folder);
            ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
            const std::string path = folder.File("saved.tif");
            gGreyTiffStream stream;
            ASSERT_EQ(stream.Open(path, grey.GetWidth(), grey.GetHeight(), nullptr, photograph->GetCarriedFromSource()),
                      0);
            // Bands of five rows, packed as the render packs them (the one
            // of rows 35 to 39 past the TIFF's place), and the last ten rows
            // one by one.
            std::vector<unsigned short> packed;
            for (const std::vector<uint16_t>& row : RowsOf(grey))
                packed.insert(packed.end(), row.begin(), row.end());
            constexpr int kThreads = 4;
            constexpr int kBand = 5;
            const int banded = grey.GetHeight() - 10;
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int first = (banded - 1) / kBand * kBand - t * kBand; first >= 0; first -= kThreads * kBand)
                        stream.PutRows(first, std::min(kBand, banded - first),
                                       packed.data() + static_cast<size_t>(first) * grey.GetWidth());
                });
            for (int y = grey.GetHeight() - 1; y >= banded; --y)
                stream.Put(y, grey.GetRow(y));
            for (std::thread& thread : threads)
                thread.join();
            ASSERT_EQ(stream.Finish(), 0);
            const TiffRead read = ReadWithTheTiffLibrary(path);
            ASSERT_TRUE(read.read);
            EXPECT_EQ(read.bigEndian, order == Exiv2::bigEndian);
            EXPECT_TRUE(read.rows == RowsOf(grey));
            if (tiffSource)
            {
                EXPECT_EQ(FirstStripAt(path), 8u);
            }
        }
}

// A row that never came would stand as black: such a file is not saved,
// though another row came twice.
TEST(GreyTiffStream, AFileWithARowMissingIsNotSaved)
{
    gFixtureFolder folder;
    const std::string path = folder.File("saved.tif");
    const std::vector<unsigned char> earlier(321, 'e');
    WriteBytes(path, earlier);
    gImageGray<unsigned short> grey;
    FillGrey(&grey, 30, 50);
    gGreyTiffStream gap;
    ASSERT_EQ(gap.Open(path, grey.GetWidth(), grey.GetHeight(), nullptr, gCarriedFromSource()), 0);
    for (int y = 0; y < grey.GetHeight(); ++y)
    {
        const int put = y == 40 ? 41 : y;
        gap.Put(put, grey.GetRow(put));
    }
    EXPECT_NE(gap.Finish(), 0);
    EXPECT_EQ(ReadBytes(path), earlier);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"saved.tif"});
}

// A render cancelled part-way stops putting rows and never finishes the file.
TEST(GreyTiffStream, AnUnfinishedFileLeavesTheEarlierOneAndNoTemporary)
{
    gFixtureFolder folder;
    const std::string path = folder.File("saved.tif");
    const std::vector<unsigned char> earlier(321, 'e');
    WriteBytes(path, earlier);
    gImageGray<unsigned short> grey;
    FillGrey(&grey, 64, 50);
    {
        gGreyTiffStream stream;
        ASSERT_EQ(stream.Open(path, grey.GetWidth(), grey.GetHeight(), nullptr, gCarriedFromSource()), 0);
        for (int y = 0; y < 20; ++y)
            stream.Put(y, grey.GetRow(y));
        EXPECT_EQ(folder.Names().size(), 2u) << "the file is written beside the earlier one";
    }
    EXPECT_EQ(ReadBytes(path), earlier);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"saved.tif"});
}

// The TIFF library's messages go to the program's log once a save has begun,
// never to standard error, and its answers to FreeImage's questions about
// tags it does not know are dropped. Nothing else in the program installs
// the handlers, so the save must.
TEST(GreyTiffStream, OpeningSendsTheTiffLibrarysMessagesToTheLog)
{
    gFixtureFolder folder;
    gGreyTiffStream stream;
    ASSERT_EQ(stream.Open(folder.File("saved.tif"), 4, 3, nullptr, gCarriedFromSource()), 0);
    testsupport::LogRecorder log;
    testsupport::StandardErrorCapture capture;
    ASSERT_TRUE(capture.Capturing());
    TIFFErrorExt(nullptr, "TIFFFieldWithTag", "Internal error, unknown tag 0x%x", 0xc612);
    TIFFErrorExt(nullptr, "TIFFWriteDirectory", "Error writing directory");
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(log.At(wxLOG_Error), std::vector<std::string>{"TIFFWriteDirectory: Error writing directory"});
}

// A TIFF library error raised on the thread that opens a stream, while it
// opens: the stream reports its failures itself, so the library's own
// words go to the debug log only. The error comes from inside the
// profile's serialisation, the one hook into the open a test has: a
// LittleCMS context whose allocator raises it, for a profile made in that
// context.
std::atomic<bool> g_raiseTiffError{false};
std::atomic<int> g_tiffErrorsRaised{0};

void* RaisingMalloc(cmsContext, cmsUInt32Number size)
{
    if (g_raiseTiffError.exchange(false))
    {
        TIFFErrorExt(nullptr, "TIFFWriteDirectory", "Error writing directory");
        ++g_tiffErrorsRaised;
    }
    return std::malloc(size);
}
void RaisingFree(cmsContext, void* block)
{
    std::free(block);
}
void* RaisingRealloc(cmsContext, void* block, cmsUInt32Number size)
{
    return std::realloc(block, size);
}

TEST(GreyTiffStream, TheTiffLibrarysErrorsWhileOpeningGoToTheDebugLogOnly)
{
    cmsPluginMemHandler raising{};
    raising.base = {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr};
    raising.MallocPtr = RaisingMalloc;
    raising.FreePtr = RaisingFree;
    raising.ReallocPtr = RaisingRealloc;
    const cmsContext context = cmsCreateContext(&raising, nullptr);
    ASSERT_NE(context, nullptr);
    const cmsHPROFILE profile = cmsCreate_sRGBProfileTHR(context);
    ASSERT_NE(profile, nullptr);

    gFixtureFolder folder;
    gGreyTiffStream stream;
    testsupport::LogRecorder log;
    g_tiffErrorsRaised = 0;
    g_raiseTiffError = true;
    EXPECT_EQ(stream.Open(folder.File("saved.tif"), 4, 3, profile, gCarriedFromSource()), 0);
    g_raiseTiffError = false;
    cmsCloseProfile(profile);
    cmsDeleteContext(context);

    ASSERT_EQ(g_tiffErrorsRaised.load(), 1) << "the profile was not written while the stream opened";
    EXPECT_EQ(log.At(wxLOG_Error), std::vector<std::string>());
    EXPECT_EQ(log.At(wxLOG_Debug), std::vector<std::string>{"TIFFWriteDirectory: Error writing directory"});
}

} // namespace
