// Ordinary pictures from common writers (tests/data/writer-files, made by
// make-files.sh there with the writers themselves), in every container:
// loaded and saved as the program does, each saves with no word of lost
// camera data and carries what camera data it had. A BigTIFF's camera data,
// which no save carries, are still told, and so is a damaged second copy of
// a TIFF's IPTC.

#include <gtest/gtest.h>

#include "image/decoder/camera_read/file_container.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/image/saved_tags.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// After the toolkit's headers, which its Windows types would confuse.
#include "image/decoder/camera_read/found_camera_data.h"
#include "image/freeimage_bitmap.h"

namespace
{

const std::string kBigTiffLeftOut = "A BigTIFF's camera data cannot be carried into the saved file as they were "
                                    "written (their offsets are of 64 bits, a saved TIFF's of 32) and were left out "
                                    "of it.";

// A PNG's time of last change as EXIF writes a DateTime ("2026:12:18
// 03:06:00"); empty when it has no tIME chunk.
std::string PngTime(const std::vector<unsigned char>& png)
{
    for (size_t at = 8; at + 12 <= png.size();)
    {
        const size_t length =
            (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) | (size_t(png[at + 2]) << 8) | png[at + 3];
        const unsigned char* data = png.data() + at + 8;
        if (std::memcmp(png.data() + at + 4, "tIME", 4) == 0 && length == 7 && at + 8 + length <= png.size())
        {
            char text[32];
            std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", (data[0] << 8) | data[1], data[2],
                          data[3], data[4], data[5], data[6]);
            return text;
        }
        at += 12 + length;
    }
    return "";
}

// Every IPTC dataset's key and value, in the order read.
std::vector<std::string> IptcValues(const Exiv2::IptcData& iptc)
{
    std::vector<std::string> values;
    for (const Exiv2::Iptcdatum& datum : iptc)
        values.push_back(datum.key() + " " + datum.toString());
    return values;
}

} // namespace

TEST(WriterFiles, OrdinaryPicturesSaveWithNoWordAndCarryWhatTheyHad)
{
    const struct
    {
        const char* file;
        std::vector<std::string> warnings;
    } cases[] = {
        {"imagemagick-8bit.png", {}},
        {"imagemagick-16bit.png", {}},
        {"imagemagick-grey.png", {}},
        {"imagemagick-8bit.tif", {}},
        {"imagemagick-16bit.tif", {}},
        {"imagemagick-described.tif", {}},
        {"imagemagick.webp", {}},
        {"imagemagick.jpg", {}},
        {"imagemagick.psd", {}},
        {"imagemagick.jp2", {}},
        {"pil.png", {}},
        {"pil.tif", {}},
        {"pil.jpg", {}},
        {"pil.webp", {}},
        {"ppm2tiff.tif", {}},
        {"tiffcp-strips.tif", {}},
        {"tiffcp-tiles.tif", {}},
        {"tiffcp-planes.tif", {}},
        {"tiffcp-bigtiff.tif", {}},
        {"tiffcp-bigtiff-orientation-6.tif", {}},
        {"tiffcp-bigtiff-orientation-8.tif", {}},
        {"vips-bigtiff-profile.tif", {}},
        {"tiffcp-bigtiff-profile.tif", {}},
        // Its IPTC entry counts only part of the record its resources hold whole.
        {"imagemagick-iptc.tif", {}},
        // Its IPTC entry is of bytes swapped in fours, a count of them no
        // multiple of 4, which FreeImage's TIFF reader swaps past their end.
        {"imagemagick-iptc-big-endian.tif", {}},
        {"cwebp.webp", {}},
        {"opj_compress.jp2", {}},
        {"cjpeg.jpg", {}},
        {"optipng.png", {}},
        {"gmic.png", {}},
        {"pngcrush-without-time.png", {}},
        // A phone's makers' note written with 0 bytes; the PNG's EXIF in
        // two chunks, and exiv2's block of every entry twice.
        {"vips-jpegsave.jpg", {}},
        {"vips-pngsave.png", {}},
        {"vips-webpsave.webp", {}},
        {"exiv2-artist-of-vips.png", {}},
        // Its description is camera data that no save can carry.
        {"tiffcp-described-bigtiff.tif", {kBigTiffLeftOut}},
        {"tiffcp-described-bigtiff-big-endian.tif", {kBigTiffLeftOut}},
        // The damaged copy of its IPTC in the entry differs from the whole one.
        {"exiftool-iptc-city.tif",
         {"The photograph held its IPTC data twice, in copies that differ, and one of the copies was left out of the "
          "saved file; the rest of its camera data was kept."}},
    };
    const std::string folder = std::string(MZ_TEST_DATA_DIR) + "/writer-files/";
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.file);
        const std::string source = folder + item.file;
        gFixtureFolder out;
        const std::string saved = out.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved), item.warnings);
        // Exiv2 reads no BigTIFF: one saves with its words, or had only what
        // a save writes anew (as the TIFF it was copied from).
        if (!item.warnings.empty() || Exiv2::ImageFactory::getType(source) == Exiv2::ImageType::none)
            continue;

        const gExiv2Read original(source);
        const gExiv2Read written(saved);
        for (const Exiv2::Exifdatum& datum : original.image->exifData())
        {
            if (SaveWritesAnew(Exiv2::ExifKey(datum.key())))
                continue;
            EXPECT_EQ(written.Exif(datum.key().c_str()), datum.toString()) << datum.key();
        }
        EXPECT_EQ(IptcValues(written.image->iptcData()), IptcValues(original.image->iptcData()));
        for (const Exiv2::Xmpdatum& datum : original.image->xmpData())
            EXPECT_EQ(written.Xmp(datum.key().c_str()), datum.toString()) << datum.key();
        // A PNG's time of last change is carried as its DateTime or not at all.
        const std::string time = PngTime(ReadBytes(source));
        const std::string dateTime = written.Exif("Exif.Image.DateTime");
        if (!time.empty())
        {
            EXPECT_TRUE(dateTime == "(none)" || dateTime == time) << dateTime;
        }
    }
    // Of exiftool's edit, the whole record among its resources is carried
    // (Exiv2 reads the damaged copy in the entry: By-line and a Credit that
    // runs over the datasets after it).
    {
        gFixtureFolder out;
        const std::string saved = out.File("saved.tif");
        LoadAndSaveWarnings(folder + "exiftool-iptc-city.tif", saved);
        EXPECT_EQ(IptcValues(gExiv2Read(saved).image->iptcData()),
                  (std::vector<std::string>{
                      "Iptc.Application2.Byline Anna Lind", "Iptc.Application2.Credit Lind Photography",
                      "Iptc.Application2.City Lund", "Iptc.Application2.CountryName Sweden",
                      "Iptc.Application2.Copyright (c) 2026 Anna Lind", "Iptc.Application2.RecordVersion 4"}));
    }
    // A BigTIFF's profile travels with its picture, as a TIFF's does.
    for (const char* file : {"vips-bigtiff-profile.tif", "tiffcp-bigtiff-profile.tif"})
    {
        const std::unique_ptr<gImage> loaded(gImage::Load((folder + file).c_str()));
        ASSERT_TRUE(loaded) << file;
        EXPECT_NE(loaded->GetProfile(), nullptr) << file;
    }
    // What the table leans on: the writers' own camera data are there to
    // carry or to leave out.
    EXPECT_EQ(gExiv2Read(folder + "imagemagick-described.tif").Exif("Exif.Image.ImageDescription"), "gradient");
    EXPECT_EQ(gExiv2Read(folder + "exiv2-artist-of-vips.png").Exif("Exif.Image.Artist"), "Anna");
    EXPECT_EQ(gExiv2Read(folder + "vips-jpegsave.jpg").Exif("Exif.Photo.MakerNote"), "");
    for (const char* file : {"imagemagick-8bit.png", "imagemagick-16bit.png", "imagemagick-grey.png", "optipng.png"})
        EXPECT_NE(PngTime(ReadBytes(folder + file)), "") << file;
}

// A BigTIFF's camera data are not read, yet its orientation is: one turned
// loads upright, its sides exchanged and each pixel where the turn puts it.
TEST(WriterFiles, ATurnedBigTiffLoadsUpright)
{
    const std::string folder = std::string(MZ_TEST_DATA_DIR) + "/writer-files/";
    const std::unique_ptr<gImage> stored(gImage::Load((folder + "tiffcp-bigtiff.tif").c_str()));
    ASSERT_TRUE(stored);
    const int width = stored->GetWidth();
    const int height = stored->GetHeight();
    const struct
    {
        const char* file;
        // Where the upright picture's pixel (x, y) lies in the stored one.
        int (*storedX)(int x, int y, int width, int height);
        int (*storedY)(int x, int y, int width, int height);
    } cases[] = {
        {"tiffcp-bigtiff-orientation-6.tif", [](int, int y, int, int) { return y; },
         [](int x, int, int, int height) { return height - 1 - x; }},
        {"tiffcp-bigtiff-orientation-8.tif", [](int, int y, int width, int) { return width - 1 - y; },
         [](int x, int, int, int) { return x; }},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.file);
        const std::unique_ptr<gImage> upright(gImage::Load((folder + item.file).c_str()));
        ASSERT_TRUE(upright);
        ASSERT_EQ(upright->GetWidth(), height);
        ASSERT_EQ(upright->GetHeight(), width);
        ASSERT_EQ(upright->GetBytesPerPixel(), stored->GetBytesPerPixel());
        const size_t bytes = static_cast<size_t>(stored->GetBytesPerPixel());
        std::vector<unsigned char> expected(bytes), found(bytes);
        size_t differing = 0;
        for (int y = 0; y < upright->GetHeight(); ++y)
            for (int x = 0; x < upright->GetWidth(); ++x)
            {
                stored->GetPixel(item.storedX(x, y, width, height), item.storedY(x, y, width, height), expected.data());
                upright->GetPixel(x, y, found.data());
                differing += expected != found;
            }
        EXPECT_EQ(differing, 0u);
    }
}

// What the decoder counts as camera data of FreeImage's reading of a file.
TEST(WriterFiles, TagsNoSaveCarriesAreNoCameraData)
{
    const struct
    {
        const char* name;
        gFileContainer container;
        FREE_IMAGE_MDMODEL model;
        std::vector<uint16_t> tags;
        bool found;
    } cases[] = {
        {"none", gFileContainer::Tiff, FIMD_EXIF_MAIN, {}, false},
        {"a TIFF's colour primaries and white point", gFileContainer::Tiff, FIMD_EXIF_MAIN, {0x013E, 0x013F}, false},
        {"a TIFF's description beside them", gFileContainer::Tiff, FIMD_EXIF_MAIN, {0x013E, 0x013F, 0x010E}, true},
        {"a PNG's time of last change", gFileContainer::Png, FIMD_EXIF_MAIN, {0x0132}, false},
        {"a TIFF's DateTime", gFileContainer::Tiff, FIMD_EXIF_MAIN, {0x0132}, true},
        {"a PNG's camera make", gFileContainer::Png, FIMD_EXIF_MAIN, {0x010F}, true},
        {"an EXIF directory's components alone", gFileContainer::Jpeg, FIMD_EXIF_EXIF, {0x9101}, false},
        {"an exposure time", gFileContainer::Jpeg, FIMD_EXIF_EXIF, {0x829A}, true},
        {"a GPS tag", gFileContainer::Jpeg, FIMD_EXIF_GPS, {0x0002}, true},
        {"XMP", gFileContainer::Png, FIMD_XMP, {0}, true},
        {"IPTC", gFileContainer::Tiff, FIMD_IPTC, {0x0219}, true},
        {"a comment", gFileContainer::Png, FIMD_COMMENTS, {0}, false},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gBitmap picture(MakeFixtureBitmap(FIT_BITMAP, 24, 4, 3));
        ASSERT_TRUE(picture);
        for (const uint16_t id : item.tags)
        {
            FITAG* tag = FreeImage_CreateTag();
            ASSERT_NE(tag, nullptr);
            const std::string key = "tag" + std::to_string(id);
            FreeImage_SetTagKey(tag, key.c_str());
            FreeImage_SetTagID(tag, id);
            FreeImage_SetTagType(tag, FIDT_ASCII);
            FreeImage_SetTagCount(tag, 2);
            FreeImage_SetTagLength(tag, 2);
            FreeImage_SetTagValue(tag, "x");
            EXPECT_TRUE(FreeImage_SetMetadata(item.model, picture.get(), key.c_str(), tag));
            FreeImage_DeleteTag(tag);
        }
        EXPECT_EQ(gFoundCameraData(picture.get(), item.container, false, true), item.found);
    }
}
