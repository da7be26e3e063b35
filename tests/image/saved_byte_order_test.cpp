// A photograph is saved in the byte order of its EXIF, so that the values
// Exiv2 moves as bytes (UNDEFINED values holding numbers, a makers' note's
// binary blocks) read in the save as they read in the source: through the
// whole program path, Load then the save, in either byte order.

// The toolkit before FreeImage, which defines _WINDOWS_.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>

#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/tiff_block_builder.h"
#include "tests/image/tiff_structure.h"
#include "tests/image/save_grey.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

// `numbers` as 16-bit integers in `order`, in Exiv2's text for bytes.
std::string Bytes16(const std::vector<int>& numbers, Exiv2::ByteOrder order)
{
    std::string text;
    for (int number : numbers)
    {
        const unsigned value = static_cast<uint16_t>(number);
        const unsigned first = order == Exiv2::bigEndian ? value >> 8 : value & 0xFF;
        const unsigned second = order == Exiv2::bigEndian ? value & 0xFF : value >> 8;
        text += (text.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(second);
    }
    return text;
}

// The value of `key` as signed 16-bit integers in `order`.
std::vector<int> Numbers16(const Exiv2::ExifData& exif, const char* key, Exiv2::ByteOrder order)
{
    std::vector<int> numbers;
    const Exiv2::ExifData::const_iterator datum = exif.findKey(Exiv2::ExifKey(key));
    if (datum == exif.end())
        return numbers;
    std::vector<Exiv2::byte> bytes(datum->size());
    datum->copy(bytes.data(), order);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        numbers.push_back(static_cast<int16_t>(order == Exiv2::bigEndian ? bytes[i] << 8 | bytes[i + 1]
                                                                         : bytes[i + 1] << 8 | bytes[i]));
    return numbers;
}

std::string Exif(const Exiv2::ExifData& exif, const char* key)
{
    const Exiv2::ExifData::const_iterator datum = exif.findKey(Exiv2::ExifKey(key));
    return datum == exif.end() ? "(none)" : datum->toString();
}

// The byte order a reader reads the makers' note in, as Exiv2 found it.
Exiv2::ByteOrder NoteOrder(const Exiv2::ExifData& exif)
{
    return Exif(exif, "Exif.MakerNote.ByteOrder") == "MM" ? Exiv2::bigEndian : Exiv2::littleEndian;
}

// The mark a Pentax note ("AOC\0" and its order) gives of its order, in the
// file at `path` whose EXIF starts at `tiff`.
std::string NoteMark(const std::string& path, size_t tiff, const Exiv2::ExifData& exif)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    const size_t at = tiff + static_cast<size_t>(std::stoul(Exif(exif, "Exif.MakerNote.Offset")));
    return at + 6 <= file.size()
               ? std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 6)
               : "(none)";
}

// Where the EXIF's TIFF header stands in a JPEG written by Exiv2.
size_t ExifHeaderIn(const std::string& path)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    const std::string text(file.begin(), file.end());
    const size_t found = text.find(std::string("Exif\0\0", 6));
    return found == std::string::npos ? 0 : found + 6;
}

// Whose CFA pattern is 2 x 2 (its repeat sizes are SHORTs in the file's
// byte order), and whose Pentax note holds a binary block of int16s.
gCameraFile PentaxPhotograph(Exiv2::ByteOrder order, const std::string& block)
{
    return {order == Exiv2::bigEndian ? "Pentax, MM" : "Pentax, II",
            gCameraContainer::Jpeg,
            order,
            "Pentax",
            {{"Exif.Image.Make", Exiv2::asciiString, "PENTAX Corporation"},
             {"Exif.Image.Model", Exiv2::asciiString, "PENTAX K10D"},
             {"Exif.Photo.ExifVersion", Exiv2::undefined, "48 50 50 49"},
             {"Exif.Photo.CFAPattern", Exiv2::undefined, ""},
             {"Exif.Pentax.Version", Exiv2::unsignedByte, "3 0 0 0"},
             {"Exif.Pentax.Quality", Exiv2::unsignedShort, "1"},
             {"Exif.Pentax.0x0221", Exiv2::undefined, block.c_str()}}};
}

TEST(SavedByteOrder, UndefinedValuesReadAsTheyDidInTheSourceInEitherByteOrder)
{
    const std::vector<int> matrix = {5857, 2334, 0, 0, 8192, 0, -1, 335, 7856};
    for (Exiv2::ByteOrder order : {Exiv2::bigEndian, Exiv2::littleEndian})
    {
        const std::string block = Bytes16(matrix, order);
        const std::string cfa = Bytes16({2, 2}, order) + " 0 1 1 2";
        gCameraFile file = PentaxPhotograph(order, block);
        file.tags[3].value = cfa.c_str();
        SCOPED_TRACE(file.name);
        gFixtureFolder folder;
        const std::string source = WriteCameraFile(folder, file);
        gExiv2Read before(source);
        const Exiv2::ExifData& was = before.image->exifData();
        // The fixture is what it claims to be.
        EXPECT_EQ(before.image->byteOrder(), order);
        EXPECT_EQ(NoteOrder(was), order);
        EXPECT_EQ(Numbers16(was, "Exif.Pentax.0x0221", order), matrix);
        const std::vector<int> pattern = Numbers16(was, "Exif.Photo.CFAPattern", order);
        EXPECT_EQ(std::vector<int>(pattern.begin(), pattern.begin() + std::min<size_t>(pattern.size(), 2)),
                  (std::vector<int>{2, 2}));

        std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
        ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
        gImageGray<unsigned short> grey;
        grey.Create(photograph->GetWidth(), photograph->GetHeight());
        for (int y = 0; y < grey.GetHeight(); ++y)
            for (int x = 0; x < grey.GetWidth(); ++x)
                grey.GetRow(y)[x] = static_cast<unsigned short>(x * 1031 + y * 263 + 5);
        const std::string saved = folder.File("saved.tif");
        testsupport::LogRecorder log;
        EXPECT_TRUE(SaveGrey16(*photograph, &grey, saved.c_str(), nullptr));
        EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());

        gExiv2Read after(saved);
        const Exiv2::ExifData& is = after.image->exifData();
        EXPECT_EQ(after.image->byteOrder(), order);
        // Each read as a reader reads it: the CFA pattern in the file's
        // order, the note's block in the order its directory is read in,
        // which its mark gives.
        EXPECT_EQ(Numbers16(is, "Exif.Photo.CFAPattern", after.image->byteOrder()), pattern);
        EXPECT_EQ(Numbers16(is, "Exif.Pentax.0x0221", NoteOrder(is)), matrix);
        EXPECT_EQ(NoteMark(saved, 0, is), NoteMark(source, ExifHeaderIn(source), was));
        for (const char* key : {"Exif.Pentax.Version", "Exif.Pentax.Quality", "Exif.Pentax.0x0221", "Exif.Image.Model"})
            EXPECT_EQ(Exif(is, key), Exif(was, key)) << key;
        // The pixels, whose samples' two bytes differ, read as they were saved.
        const gTiffStructure structure = ReadStructure(saved);
        std::vector<uint16_t> samples, expected;
        for (int y = 0; y < grey.GetHeight() && y < static_cast<int>(structure.rows.size()); ++y)
            for (int x = 0; x < grey.GetWidth(); ++x)
            {
                samples.push_back(structure.Sample16(x, y));
                expected.push_back(grey.GetRow(y)[x]);
            }
        EXPECT_EQ(samples.size(), static_cast<size_t>(grey.GetWidth()) * grey.GetHeight());
        EXPECT_EQ(samples, expected);
    }
}

// The resolution of a camera JPEG that gives it in its EXIF only is set in
// the saved TIFF's own entries, in the byte order of its EXIF.
TEST(SavedByteOrder, TheExifResolutionIsWrittenInTheExifsOwnOrder)
{
    gFixtureFolder folder;
    for (bool little : {true, false})
    {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        // A first directory of one entry: the make.
        gTiffBlockBuilder block(26, little);
        block.Header();
        block.U32(4, 8);
        block.U16(8, 1);
        block.Entry(10, 0x010F, TIFF_ASCII, 4, 0);
        block.Text(18, "Cam");
        gPhotoMetadata metadata;
        metadata.exif = block.Bytes();
        metadata.hasExifResolution = metadata.resolutionOnlyInExif = true;
        metadata.xResolution = 300;
        metadata.yResolution = 118.11;
        metadata.resolutionUnit = 3;
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(WritePhotoMetadataAs(ThroughTheCheck(metadata), 5, 3, saved), gPhotoMetadataWrite::Written);
        const gTiffStructure structure = ReadStructure(saved);
        EXPECT_EQ(ReadBytes(saved)[0], little ? 'I' : 'M');
        EXPECT_FLOAT_EQ(structure.xResolution, 300);
        EXPECT_NEAR(structure.yResolution, 118.11, 0.001);
        EXPECT_EQ(structure.resolutionUnit, 3);
        EXPECT_EQ(gExiv2Read(saved).Exif("Exif.Image.Make"), "Cam");
    }
}

} // namespace
