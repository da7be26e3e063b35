// The photograph's camera data at the edges of what the load and the save
// hold: the orientation read from a sound tag or the XMP, a part named as
// left out never written, the saved file's own packets within their bounds,
// and a picture that loads when its tags find no memory.

#include <gtest/gtest.h>

#include "image/camera_data_warnings.h"
#include "image/image.h"
#include "image/photo_metadata.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_camera_data.h"

#include <dlfcn.h>
#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

// How the next bitmap this thread asks FreeImage for is refused.
enum class gRefusal
{
    None,
    Null,     // as FreeImage answers when memory runs out
    Exception // as an allocation of the program's own fails beside it
};
thread_local gRefusal refuseNextBitmap = gRefusal::None;
thread_local bool refusedBitmap = false;

} // namespace

// FreeImage's own, for the whole test program, so that a test can have the
// next bitmap this thread asks for refused; otherwise FreeImage's answers.
FIBITMAP* DLL_CALLCONV FreeImage_Allocate(int width, int height, int bpp, unsigned redMask, unsigned greenMask,
                                          unsigned blueMask)
{
    const gRefusal refusal = refuseNextBitmap;
    refuseNextBitmap = gRefusal::None;
    if (refusal != gRefusal::None)
        refusedBitmap = true;
    if (refusal == gRefusal::Exception)
        throw std::bad_alloc();
    if (refusal == gRefusal::Null)
        return nullptr;
    using gAllocate = FIBITMAP*(DLL_CALLCONV*)(int, int, int, unsigned, unsigned, unsigned);
    static const gAllocate allocate = reinterpret_cast<gAllocate>(dlsym(RTLD_NEXT, "FreeImage_Allocate"));
    return allocate ? allocate(width, height, bpp, redMask, greenMask, blueMask) : nullptr;
}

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
        ASSERT_TRUE(gReadPhotoMetadata(jpeg.data(), jpeg.size(), &read));
        EXPECT_EQ(read.orientation, item.orientation);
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
    ASSERT_TRUE(gReadPhotoMetadata(jpeg.data(), jpeg.size(), &camera));
    ASSERT_FALSE(camera.exif.empty());
    ASSERT_FALSE(camera.iptc.empty());
    ASSERT_FALSE(camera.xmp.empty());
    const std::string tiffPath = folder.File("plain.tif");
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_UINT16, 16, 30, 40), FIF_TIFF, tiffPath, TIFF_NONE));
    const gCameraBytes tiff = ReadBytes(tiffPath);

    const struct
    {
        unsigned flag;
        const char* warned;
    } cases[] = {
        {kLeftOutExifTooLarge, "EXIF"},
        {kLeftOutIptcTooLarge, "IPTC"},
        {kLeftOutXmpTooLarge, "XMP"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.warned);
        gPhotoMetadata sent = camera;
        sent.leftOut = item.flag;
        const gCameraBytes blob = gSerialisePhotoMetadata(sent);
        gPhotoMetadata read;
        ASSERT_TRUE(gDeserialisePhotoMetadata(blob.data(), blob.size(), &read));
        EXPECT_EQ(read.leftOut, item.flag);
        gCameraDataOutcome outcome;
        outcome.leftOut = read.leftOut;
        const std::vector<std::string> warnings = gCameraDataWarnings(outcome);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(item.warned), std::string::npos) << warnings[0];

        const std::string saved = folder.File("saved.tif");
        ASSERT_EQ(WritePhotoMetadataAs(tiff, read, 30, 40, saved), gPhotoMetadataWrite::Written);
        const gExiv2Read file(saved);
        EXPECT_EQ(file.Exif("Exif.Image.Make") == "(none)", item.flag == kLeftOutExifTooLarge);
        EXPECT_EQ(file.Keywords().empty(), item.flag == kLeftOutIptcTooLarge);
        EXPECT_EQ(file.Xmp("Xmp.xmp.Rating") == "(none)", item.flag == kLeftOutXmpTooLarge);
    }
}

// The saved TIFF's own XMP packet and IPTC datasets (as FreeImage wrote
// them from the decoding process's records) are held to the carried bounds
// before Exiv2 reads the file: one byte or one dataset over is refused.
TEST(CameraDataFaults, TheSavedFilesOwnPacketsAreHeldToTheirBounds)
{
    gFixtureFolder folder;
    const std::string path = folder.File("saved.tif");
    // A packet of exactly the bound, padded as writers pad theirs.
    const std::string packet = XmpPacket("", "");
    const size_t end = packet.rfind("<?xpacket end");
    std::string atBound = packet;
    atBound.insert(end, kMaxCarriedXmpBytes - packet.size(), ' ');
    // IPTC datasets of 5 bytes, padded to whole LONGs as the tag holds them.
    const auto iptc = [](size_t datasets) {
        gCameraBytes bytes = ManyIptcRecords(datasets, 0);
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        return bytes;
    };
    const gCameraBytes xmpAtBound(atBound.begin(), atBound.end());
    gCameraBytes xmpOver = xmpAtBound;
    xmpOver.push_back(' ');
    const struct
    {
        const char* name;
        uint32_t tag;
        gCameraBytes value;
        gPhotoMetadataWrite expected;
    } cases[] = {
        {"XMP at the bound", TIFFTAG_XMLPACKET, xmpAtBound, gPhotoMetadataWrite::Written},
        {"XMP a byte over", TIFFTAG_XMLPACKET, xmpOver, gPhotoMetadataWrite::MetadataNotWritten},
        {"IPTC at the bound", TIFFTAG_RICHTIFFIPTC, iptc(kMaxCarriedIptcDatasets), gPhotoMetadataWrite::Written},
        {"IPTC a dataset over", TIFFTAG_RICHTIFFIPTC, iptc(kMaxCarriedIptcDatasets + 1),
         gPhotoMetadataWrite::MetadataNotWritten},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_UINT16, 16, 30, 40), FIF_TIFF, path, TIFF_NONE));
        TIFF* file = TIFFOpen(path.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        // Counted in values of the tag's type (the TIFF library's, not ours).
        const int valueBytes = TIFFDataWidth(TIFFFieldDataType(TIFFFieldWithTag(file, item.tag)));
        ASSERT_GT(valueBytes, 0);
        const uint32_t count = static_cast<uint32_t>(item.value.size() / static_cast<size_t>(valueBytes));
        ASSERT_EQ(TIFFSetField(file, item.tag, count, item.value.data()), 1);
        TIFFRewriteDirectory(file);
        TIFFClose(file);
        EXPECT_EQ(WritePhotoMetadataAs(ReadBytes(path), gPhotoMetadata(), 30, 40, folder.File("out.tif")),
                  item.expected);
    }
}

// The bitmap that carries the tags to the save cannot be had (FreeImage
// finds no memory for it, or an allocation fails as it is made; it is the
// first bitmap a load asks for in this process): the picture loads all the
// same, with its resolution and camera data and without the tags, rather
// than failing for want of memory.
TEST(CameraDataFaults, APictureLoadsWithoutItsTagsWhenTheirBitmapFindsNoMemory)
{
    gFixtureFolder folder;
    CameraJpeg(folder);
    const std::string path = folder.File("camera.jpg");
    std::unique_ptr<gImage> whole(gImage::Load(path.c_str()));
    ASSERT_NE(whole, nullptr) << gImage::GetLoadError();

    for (const gRefusal refusal : {gRefusal::Null, gRefusal::Exception})
    {
        SCOPED_TRACE(refusal == gRefusal::Null ? "refused" : "thrown");
        refuseNextBitmap = refusal;
        refusedBitmap = false;
        std::unique_ptr<gImage> loaded(gImage::Load(path.c_str()));
        EXPECT_TRUE(refusedBitmap);
        ASSERT_NE(loaded, nullptr) << gImage::GetLoadError();
        EXPECT_EQ(gImage::GetLoadError(), "");
        EXPECT_EQ(loaded->GetWidth(), whole->GetWidth());
        EXPECT_EQ(loaded->GetHeight(), whole->GetHeight());
        FIBITMAP* bitmap = loaded->GetSourceBitmap();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(bitmap), FreeImage_GetDotsPerMeterX(whole->GetSourceBitmap()));
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(bitmap), FreeImage_GetDotsPerMeterY(whole->GetSourceBitmap()));
        for (const FREE_IMAGE_MDMODEL model : {FIMD_EXIF_MAIN, FIMD_EXIF_EXIF, FIMD_IPTC, FIMD_XMP})
            EXPECT_EQ(FreeImage_GetMetadataCount(model, bitmap), 0u) << model;
        // The camera data travel apart from the bitmap, and are kept.
        EXPECT_NE(loaded->GetPhotoMetadata(), nullptr);
    }
}
