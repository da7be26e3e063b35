// Turning the TIFF the save makes to big-endian: the turned file reads as
// the one FreeImage made (its pixels, its profile, every entry's value), and
// a file of any other structure is refused and left as it was.

#include "image/save/tiff_byte_order.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/tiff_structure.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

// A grey picture of `bits` per sample as FreeImage writes it for the save,
// with a resolution and an embedded profile. The 16-bit samples have high
// and low bytes that differ, so an unturned sample shows.
std::vector<unsigned char> FreeImageTiff(int bits, int width, int height)
{
    FIBITMAP* bitmap =
        bits == 16 ? FreeImage_AllocateT(FIT_UINT16, width, height, 16, 0, 0, 0) : FreeImage_Allocate(width, height, 8);
    for (int y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        // At x = 1, y = 0 the 16-bit sample is 280, bytes 0x01 and 0x18; left unturned in a
        // big-endian file it would read as 0x1801, or 6145. Larger sums wrap in the cast, which
        // does no harm, as the rows are compared between two files and not with this formula.
        for (int x = 0; x < width; ++x)
            if (bits == 16)
                reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(x * 263 + y * 1031 + 17);
            else
                row[x] = static_cast<BYTE>(x * 7 + y * 3);
    }
    FreeImage_SetDotsPerMeterX(bitmap, 11811);
    FreeImage_SetDotsPerMeterY(bitmap, 5906);
    // A profile is big-endian by its own format, whatever the file's order.
    std::vector<unsigned char> profile = GreyProfileBytes("Grey for the turn");
    profile.push_back(0);
    FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
    FIMEMORY* memory = FreeImage_OpenMemory();
    // Saved without compression, because the turn refuses a compressed file, as the refusal test
    // below checks.
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_TIFF, bitmap, memory, TIFF_NONE));
    FreeImage_Unload(bitmap);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // The acquired pointer leads into the memory stream's own buffer, so the bytes are copied out
    // before the stream is closed.
    std::vector<unsigned char> tiff(data, data + size);
    FreeImage_CloseMemory(memory);
    return tiff;
}

// The same file with first-directory entries of every type of TIFF's, their
// values inside their entries and out of them, written by Exiv2.
std::vector<unsigned char> WithEntriesOfEveryType(const std::vector<unsigned char>& tiff)
{
    // Most multi-byte values have bytes that differ, so a wrong turn changes them: 258 is 0x0102
    // and 16909060 is 0x01020304. Length decides where a value stands: two shorts take 4 bytes and
    // fit in the entry's value field, three take 6 and are stored elsewhere with their offset in
    // the entry.
    static const struct
    {
        const char* key;
        Exiv2::TypeId type;
        const char* value;
    } entries[] = {
        {"Exif.Image.0xc601", Exiv2::unsignedByte, "1 2 3 250 251 252"},
        {"Exif.Image.0xc602", Exiv2::asciiString, "a text of its own"},
        {"Exif.Image.0xc603", Exiv2::unsignedShort, "258 772"},
        {"Exif.Image.0xc604", Exiv2::unsignedShort, "258 772 1286"},
        {"Exif.Image.0xc605", Exiv2::unsignedLong, "16909060"},
        {"Exif.Image.0xc606", Exiv2::unsignedLong, "16909060 84281096"},
        {"Exif.Image.0xc607", Exiv2::unsignedRational, "1/3 65537/1000"},
        {"Exif.Image.0xc608", Exiv2::signedByte, "-1 -2 3 4 -5"},
        {"Exif.Image.0xc609", Exiv2::undefined, "1 2 3 4 5 6 7"},
        {"Exif.Image.0xc60a", Exiv2::signedShort, "-2 -259 1000"},
        {"Exif.Image.0xc60b", Exiv2::signedLong, "-5 -16909060"},
        {"Exif.Image.0xc60c", Exiv2::signedRational, "-1/3 7/-9"},
        {"Exif.Image.0xc60d", Exiv2::tiffFloat, "1.5 -2.25 1e+10"},
        {"Exif.Image.0xc60e", Exiv2::tiffDouble, "3.125 -1e+100"},
    };
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(tiff.data(), static_cast<long>(tiff.size()));
    image->readMetadata();
    // The new entries are added to a copy of what the file already has, since setExifData replaces
    // the whole set; starting from an empty one would drop the entries FreeImage wrote.
    Exiv2::ExifData exif = image->exifData();
    for (const auto& entry : entries)
    {
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(entry.type);
        EXPECT_EQ(value->read(entry.value), 0) << entry.key;
        exif.add(Exiv2::ExifKey(entry.key), value.get());
    }
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // After writeMetadata the image's own io holds the rewritten file. The mapped bytes belong to
    // it, so they are copied into the returned vector while the image is still alive.
    io.open();
    const Exiv2::byte* bytes = io.mmap();
    return std::vector<unsigned char>(bytes, bytes + io.size());
}

// Every entry of the file's first directory as Exiv2 reads it: its type,
// count and value, by key.
std::map<std::string, std::string> EntriesOf(const std::vector<unsigned char>& tiff)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(tiff.data(), static_cast<long>(tiff.size()));
    image->readMetadata();
    std::map<std::string, std::string> entries;
    // The type's name and the count go into the string beside the value, so an entry that kept its
    // digits but changed its type or count still compares as different. A key that occurs twice
    // keeps its last entry.
    for (const Exiv2::Exifdatum& datum : image->exifData())
        entries[datum.key()] =
            std::string(datum.typeName()) + " " + std::to_string(datum.count()) + " " + datum.toString();
    return entries;
}

// The rows as FreeImage reads them, top row first, samples in the
// machine's order.
std::vector<std::vector<unsigned char>> FreeImageRows(const std::string& path)
{
    std::vector<std::vector<unsigned char>> rows;
    FIBITMAP* bitmap = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    // A file that can't be loaded gives no rows. Two failed loads would therefore compare equal,
    // so the caller also checks the number of rows.
    if (!bitmap)
        return rows;
    const unsigned height = FreeImage_GetHeight(bitmap);
    // The length of a row without the padding that aligns it: 37 bytes for 37 8-bit samples, where
    // the row takes 40 in memory. Padding is no part of the picture and must not be compared.
    const unsigned bytes = FreeImage_GetLine(bitmap);
    for (unsigned y = 0; y < height; ++y)
    {
        // FreeImage keeps the bottom row first, so row 0 of the result is scan line height - 1.
        const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        rows.emplace_back(row, row + bytes);
    }
    FreeImage_Unload(bitmap);
    return rows;
}

TEST(TiffByteOrder, ATurnedFileReadsAsTheOneFreeImageMade)
{
    struct gCase
    {
        const char* name;
        int bits, width, height;
        bool everyType;
    };
    // Odd widths, and heights of several strips.
    const gCase cases[] = {
        {"16-bit, several strips", 16, 33, 1000, false},
        {"8-bit, several strips", 8, 37, 901, false},
        {"16-bit, one row", 16, 1, 1, false},
        {"16-bit, entries of every type", 16, 45, 300, true},
        {"8-bit, entries of every type", 8, 3, 5, true},
    };
    gFixtureFolder folder;
    for (const gCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> tiff = FreeImageTiff(c.bits, c.width, c.height);
        if (c.everyType)
            tiff = WithEntriesOfEveryType(tiff);
        const std::string before = folder.File("before.tif");
        const std::string after = folder.File("after.tif");
        WriteBytes(before, tiff);
        // The turn works in place, so it gets a copy; the little-endian bytes are still needed for
        // the entries compared below.
        std::vector<unsigned char> turned = tiff;
        EXPECT_TRUE(gTurnTiffBigEndian(turned.data(), turned.size()));
        WriteBytes(after, turned);
        EXPECT_EQ(std::string(turned.begin(), turned.begin() + 2), "MM");

        // Both files are read back by the same reader and compared with each other. The width, the
        // bit depth and the profile that must not be empty are checked on their own, so that two
        // equally failed reads don't pass as equal.
        const gTiffStructure was = ReadStructure(before);
        const gTiffStructure is = ReadStructure(after);
        EXPECT_EQ(is.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(is.bitsPerSample, c.bits);
        EXPECT_EQ(is.rows, was.rows);
        EXPECT_EQ(is.profile, was.profile);
        EXPECT_FALSE(is.profile.empty());
        EXPECT_EQ(FreeImageRows(after), FreeImageRows(before));
        EXPECT_EQ(FreeImageRows(after).size(), static_cast<size_t>(c.height));

        const std::map<std::string, std::string> entries = EntriesOf(tiff);
        EXPECT_EQ(EntriesOf(turned), entries);
        // Shows that Exiv2 did read the directory, since two empty maps would also be equal.
        EXPECT_EQ(entries.count("Exif.Image.StripOffsets"), 1u);
        if (c.everyType)
        {
            // The last entry of the table that WithEntriesOfEveryType adds; without it the
            // comparison above could pass on a file that lacks the added types.
            EXPECT_EQ(entries.count("Exif.Image.0xc60e"), 1u);
        }
    }
}

// Where the entry of `tag` stands in the little-endian file's first
// directory; 0 when it has none.
size_t EntryOf(const std::vector<unsigned char>& tiff, uint16_t tag)
{
    const auto u16 = [&](size_t at) { return static_cast<uint16_t>(tiff[at] | tiff[at + 1] << 8); };
    // Bytes 4 to 7 of the header give the directory's offset. The top byte is widened before its
    // shift, as a value of 128 or more shifted by 24 would reach the sign bit of an int.
    const size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t(tiff[7]) << 24;
    // A directory is a two-byte count followed by entries of 12 bytes, each starting with its tag.
    // With the directory at 8, entry 2 stands at 8 + 2 + 24 = 34.
    for (size_t i = 0; i < u16(directory); ++i)
        if (u16(directory + 2 + 12 * i) == tag)
            return directory + 2 + 12 * i;
    // Offset 0 belongs to the file's header, so it can't be mistaken for an entry's place.
    return 0;
}

void Put16(std::vector<unsigned char>* tiff, size_t at, uint32_t value)
{
    (*tiff)[at] = static_cast<unsigned char>(value);
    (*tiff)[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>* tiff, size_t at, uint32_t value)
{
    // The low half goes first, as in the little-endian file being changed: 0x01020304 is stored as
    // 04 03 02 01. On a turned file these helpers would write the wrong order.
    Put16(tiff, at, value & 0xFFFF);
    Put16(tiff, at + 2, value >> 16);
}

uint32_t Get32(const std::vector<unsigned char>& tiff, size_t at)
{
    return tiff[at] | tiff[at + 1] << 8 | tiff[at + 2] << 16 | uint32_t(tiff[at + 3]) << 24;
}

// Where the first directory gives the offset of the next one.
size_t NextDirectoryLink(const std::vector<unsigned char>& tiff)
{
    const size_t directory = Get32(tiff, 4);
    // The link follows the last entry: with 14 entries in a directory at 8 it stands at 8 + 2 +
    // 168 = 178.
    return directory + 2 + 12 * size_t(tiff[directory] | tiff[directory + 1] << 8);
}

TEST(TiffByteOrder, AFileOfAnyOtherStructureIsRefusedAndLeftAsItWas)
{
    using gChange = std::function<void(std::vector<unsigned char>*)>;
    // Gives the start of the entry, from which the changes count: the type is at +2, the count at
    // +4, the value or its offset at +8. A missing tag fails the test but doesn't stop it.
    const auto entry = [](std::vector<unsigned char>* t, uint16_t tag) {
        const size_t at = EntryOf(*t, tag);
        EXPECT_NE(at, 0u) << tag;
        return at;
    };
    // FreeImage writes StripOffsets as LONGs, out of the entry.
    const auto stripOffset = [&](std::vector<unsigned char>* t, size_t strip) {
        // Follows the offset in the entry to the array of strip offsets and gives the place of one
        // element, not the strip itself. This holds just while there are two strips or more, as a
        // single LONG would be stored in the entry.
        return Get32(*t, entry(t, 273) + 8) + 4 * strip;
    };
    // Each change touches one place and leaves the rest as FreeImage wrote it. The odd strip size,
    // 8183, is one byte less than 124 rows of 33 two-byte samples (124 * 66 = 8184), so its last
    // sample would be cut in half.
    const struct
    {
        const char* name;
        gChange change;
    } cases[] = {
        {"compressed", [&](auto* t) { Put16(t, entry(t, 259) + 8, 5); }},
        {"tiled (RowsPerStrip as TileWidth)", [&](auto* t) { Put16(t, entry(t, 278), 322); }},
        {"an EXIF directory", [&](auto* t) { Put16(t, entry(t, 254), 0x8769); }},
        {"a sub-image", [&](auto* t) { Put16(t, entry(t, 254), 330); }},
        {"an entry of type 0", [&](auto* t) { Put16(t, entry(t, 296) + 2, 0); }},
        {"an entry of type IFD", [&](auto* t) { Put16(t, entry(t, 254) + 2, 13); }},
        {"an entry of a BigTIFF type", [&](auto* t) { Put16(t, entry(t, 296) + 2, 16); }},
        {"a strip past the end", [&](auto* t) { Put32(t, stripOffset(t, 1), static_cast<uint32_t>(t->size())); }},
        {"the profile past the end", [&](auto* t) { Put32(t, entry(t, 34675) + 8, static_cast<uint32_t>(t->size())); }},
        {"a value's count past the end", [&](auto* t) { Put32(t, entry(t, 282) + 4, 0x10000000); }},
        {"the directory past the end", [&](auto* t) { Put32(t, 4, static_cast<uint32_t>(t->size() - 10)); }},
        {"a second directory", [&](auto* t) { Put32(t, NextDirectoryLink(*t), 8); }},
        {"two strips in one place", [&](auto* t) { Put32(t, stripOffset(t, 1), Get32(*t, stripOffset(t, 0))); }},
        {"the profile over a strip", [&](auto* t) { Put32(t, entry(t, 34675) + 8, Get32(*t, stripOffset(t, 1))); }},
        {"a value over the profile", [&](auto* t) { Put32(t, entry(t, 282) + 8, Get32(*t, entry(t, 34675) + 8)); }},
        {"a tag given twice (Photometric as Compression)", [&](auto* t) { Put16(t, entry(t, 262), 259); }},
        {"tags out of order", [&](auto* t) { Put16(t, entry(t, 254), 0x1000); }},
        {"32-bit samples", [&](auto* t) { Put16(t, entry(t, 258) + 8, 32); }},
        {"planes apart", [&](auto* t) { Put16(t, entry(t, 284) + 8, 2); }},
        {"a 16-bit strip of an odd size", [&](auto* t) { Put16(t, Get32(*t, entry(t, 279) + 8), 8183); }},
        {"no header", [&](auto* t) { (*t)[0] = (*t)[1] = 'X'; }},
        {"cut after its header", [&](auto* t) { t->resize(8); }},
    };
    // 1000 rows give the several strips that the cases on strip 1 need.
    const std::vector<unsigned char> sound = FreeImageTiff(16, 33, 1000);
    // The cases change a file that is turned when sound.
    std::vector<unsigned char> copy = sound;
    ASSERT_TRUE(gTurnTiffBigEndian(copy.data(), copy.size()));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> tiff = sound;
        c.change(&tiff);
        // A change that wrote the value already there would test nothing, so the bytes must differ
        // from the sound file first.
        EXPECT_NE(tiff, sound);
        const std::vector<unsigned char> changed = tiff;
        EXPECT_FALSE(gTurnTiffBigEndian(tiff.data(), tiff.size()));
        // Refusal must leave every byte alone, so the turn has to settle whether it accepts the
        // structure before it writes anything, the byte order's mark included.
        EXPECT_EQ(tiff, changed);
    }
}

} // namespace

namespace
{

// The resolution of a camera JPEG that gives it in its EXIF only is set in
// the saved TIFF's own entries, in that TIFF's byte order.
TEST(TiffByteOrder, ATurnedFileTakesTheExifResolutionInItsOwnOrder)
{
    gPhotoMetadata metadata;
    metadata.hasExifResolution = metadata.resolutionOnlyInExif = true;
    metadata.xResolution = 300;
    // 118.11 per centimetre is about 300 per inch. The two directions get different numbers so
    // that a mix-up of X and Y would show, and unit 3 is TIFF's centimetre.
    metadata.yResolution = 118.11;
    metadata.resolutionUnit = 3;
    gFixtureFolder folder;
    for (bool turned : {false, true})
    {
        SCOPED_TRACE(turned ? "big-endian" : "little-endian");
        std::vector<unsigned char> tiff = FreeImageTiff(16, 5, 3);
        // The little-endian pass skips the turn through the short circuit and counts as true; the
        // other pass needs the turn to succeed.
        EXPECT_EQ(!turned || gTurnTiffBigEndian(tiff.data(), tiff.size()), true);
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(WritePhotoMetadataAs(tiff, ThroughTheCheck(metadata), 5, 3, saved), gPhotoMetadataWrite::Written);
        const gTiffStructure structure = ReadStructure(saved);
        // The first byte of the saved file shows that writing the metadata kept the order it was
        // given, rather than going back to little-endian.
        EXPECT_EQ(ReadBytes(saved)[0], turned ? 'M' : 'I');
        EXPECT_FLOAT_EQ(structure.xResolution, 300);
        // Compared with a tolerance, because TIFF stores a resolution as a fraction of two
        // integers and the reader's result may be rounded.
        EXPECT_NEAR(structure.yResolution, 118.11, 0.001);
        EXPECT_EQ(structure.resolutionUnit, 3);
    }
}

} // namespace
