// A Photoshop file's EXIF, which it keeps among its image resources, is
// saved at its own offsets as every other container's.

#include <gtest/gtest.h>

#include "image/decoder/camera_read/psd_exif.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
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

namespace
{

using gBytes = std::vector<unsigned char>;

void PutBigEndian(gBytes* out, uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(value >> shift));
}

// An image resource: its signature, number, empty name (padded to two
// bytes), its data's length and the data, padded to an even length.
gBytes Resource(uint32_t id, const gBytes& data)
{
    gBytes resource = {'8', 'B', 'I', 'M'};
    PutBigEndian(&resource, id, 2);
    resource.insert(resource.end(), {0, 0});
    PutBigEndian(&resource, static_cast<uint32_t>(data.size()), 4);
    resource.insert(resource.end(), data.begin(), data.end());
    if (data.size() & 1)
        resource.push_back(0);
    return resource;
}

// A Photoshop file's header, no colour mode data, and `resources`.
gBytes Psd(const gBytes& resources)
{
    gBytes psd = {'8', 'B', 'P', 'S', 0, 1};
    psd.resize(26, 0);
    PutBigEndian(&psd, 0, 4);
    PutBigEndian(&psd, static_cast<uint32_t>(resources.size()), 4);
    psd.insert(psd.end(), resources.begin(), resources.end());
    return psd;
}

} // namespace

// The EXIF resource is found past resources of odd length, whose data are
// padded to an even length; one that holds no TIFF structure is told as
// damaged.
TEST(PsdCameraData, TheExifResourceIsFoundPastResourcesOfOddLength)
{
    const gBytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    gBytes both = Resource(0x0404, gBytes(5, 7));
    const gBytes exif = Resource(0x0422, tiff);
    both.insert(both.end(), exif.begin(), exif.end());
    const struct
    {
        const char* name;
        gBytes file;
        gExifChunk found;
    } rows[] = {
        {"after a resource of odd length", Psd(both), gExifChunk::Read},
        {"alone", Psd(exif), gExifChunk::Read},
        {"holding no TIFF structure", Psd(Resource(0x0422, gBytes(10, 'x'))), gExifChunk::Damaged},
        {"none", Psd(Resource(0x0404, gBytes(5, 7))), gExifChunk::None},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const unsigned char* block = nullptr;
        size_t size = 0;
        EXPECT_EQ(gFindPsdExifBlock(row.file.data(), row.file.size(), &block, &size), row.found);
        EXPECT_EQ(row.found == gExifChunk::Read ? gBytes(block, block + size) : gBytes(),
                  row.found == gExifChunk::Read ? tiff : gBytes());
    }
}
