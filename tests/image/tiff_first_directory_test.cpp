// A TIFF's first directory is read once by the program's reader and once by
// the TIFF library, and each reading is handed to every reader of the
// camera data: handed the reading of a copy edited apart from the file, each
// reader answers from the copy, never from a reading of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/camera_read/camera_data_read.h"
#include "tests/image/fixture_files.h"

#include <tiff.h>

namespace
{

using gBytes = std::vector<unsigned char>;

const std::string kFolder = std::string(MZ_TEST_DATA_DIR) + "/writer-files/";

// `tiff` (little-endian, as ImageMagick writes it) with its first
// directory's orientation set to `orientation`.
gBytes Turned(gBytes tiff, uint16_t orientation)
{
    const gTiffFirstDirectory first(gTiffBytes(tiff.data(), tiff.size()));
    uint32_t i = 0;
    EXPECT_TRUE(first.Find(TIFFTAG_ORIENTATION, &i));
    const size_t at = static_cast<size_t>(first.ValueAt(i));
    tiff[at] = static_cast<unsigned char>(orientation);
    tiff[at + 1] = 0;
    return tiff;
}

// `bytes` with every `from` replaced by `to`, of as many bytes.
gBytes Replaced(gBytes bytes, const std::string& from, const std::string& to)
{
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
         at = std::search(at, bytes.end(), from.begin(), from.end()))
        at = std::copy(to.begin(), to.end(), at);
    return bytes;
}

bool Holds(const gBytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace

TEST(TiffFirstDirectory, EveryReaderTakesTheReadingItIsHanded)
{
    const struct
    {
        const char* name;
        const char* file;
        // The copy whose reading is handed over.
        std::function<gBytes(const gBytes&)> edited;
        std::function<void(const gPhotoMetadata&)> expect;
    } cases[] = {
        {"a TIFF's orientation, by the program's reading", "imagemagick-described.tif",
         [](const gBytes& file) { return Turned(file, 6); },
         [](const gPhotoMetadata& read) { EXPECT_EQ(read.orientation, 6); }},
        {"a TIFF's IPTC, by the program's reading", "imagemagick-iptc.tif",
         [](const gBytes& file) { return Replaced(file, "Anna Lind", "Anja Lind"); },
         [](const gPhotoMetadata& read) {
             EXPECT_TRUE(Holds(read.iptc, "Anja Lind"));
             EXPECT_FALSE(Holds(read.iptc, "Anna Lind"));
         }},
        {"a BigTIFF's orientation, by the TIFF library's reading", "tiffcp-bigtiff.tif",
         [](const gBytes&) { return ReadBytes(kFolder + "tiffcp-bigtiff-orientation-6.tif"); },
         [](const gPhotoMetadata& read) { EXPECT_EQ(read.orientation, 6); }},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gBytes file = ReadBytes(kFolder + item.file);
        const gBytes copy = item.edited(file);
        const gTiffFirstDirectory first(gTiffBytes(copy.data(), copy.size()));
        gTiffLibraryReading library(copy.data(), copy.size(), false);
        // Told of the file as the decoder tells it, but for FreeImage's
        // reading of it, which reads past ImageMagick's IPTC entry.
        gDecodedFile decoded;
        decoded.container = gFileContainer::Tiff;
        gPhotoMetadata own;
        gReadPhotoMetadata(file.data(), file.size(), decoded, &own);
        decoded.tiffFirstDirectory = &first;
        decoded.tiffLibrary = &library;
        gPhotoMetadata read;
        EXPECT_TRUE(gReadPhotoMetadata(file.data(), file.size(), decoded, &read));
        item.expect(read);
        // Read on its own, the file says otherwise.
        EXPECT_EQ(own.orientation, 1);
        EXPECT_FALSE(Holds(own.iptc, "Anja Lind"));
    }
}
