// Makers' notes moved to the saved file, through Load then the save:
// - of layouts the program knows no make or header of: a directory at the
//   note's start or after its maker's name, its values found from the TIFF
//   header or from the note's own start. The save keeps every value where a
//   reader of the note finds it, or leaves the note out and says so; it
//   never moves one whose values it cannot place.
// - with a pointer to a preview as a plain number: the saved pointer points
//   at the bytes it did, or is left out and named; so is Canon's pointer to
//   its original decision data, a JPEG's offset from the file's start.

#include <gtest/gtest.h>

#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{

enum class gBase
{
    Header,  // offsets counted from the TIFF header, as most makers count
    Note,    // from the note's own start
    Neither, // values that lie outside the note by either count
};

struct gUnknownNote
{
    const char* name;
    std::string header; // the maker's name before the directory
    gBase base;
    Exiv2::ByteOrder exifOrder;
    bool noteLittle;
};

uint32_t Number(const unsigned char* bytes, int length, bool little)
{
    uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value |= uint32_t(bytes[little ? i : length - 1 - i]) << (8 * i);
    return value;
}

void Put(std::vector<unsigned char>* bytes, size_t at, uint32_t value, int length, bool little)
{
    for (int i = 0; i < length; ++i)
        (*bytes)[at + (little ? i : length - 1 - i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A note as cameras of unknown makes write one: its header, a directory of a
// SHORT in its entry and an ASCII, a RATIONAL and UNDEFINED bytes stored
// after it, their offsets counted from the note's start.
std::vector<unsigned char> NoteBytes(const std::string& header, bool little)
{
    struct gEntry
    {
        uint16_t tag, type;
        std::vector<unsigned char> value;
    };
    const std::string text = "Firmware 1.04 (unit 7)";
    const std::vector<gEntry> entries = {
        {0x0001, 3, {0, 0}},
        {0x0002, 2, std::vector<unsigned char>(text.begin(), text.end() + 1)},
        {0x0003, 5, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0004, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    std::vector<unsigned char> note(header.begin(), header.end());
    const size_t directory = note.size();
    note.resize(directory + 2 + 12 * entries.size() + 4);
    Put(&note, directory, static_cast<uint32_t>(entries.size()), 2, little);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        const gEntry& e = entries[i];
        const uint32_t typeSize = e.type == 3 ? 2 : e.type == 5 ? 8 : 1;
        Put(&note, entry, e.tag, 2, little);
        Put(&note, entry + 2, e.type, 2, little);
        Put(&note, entry + 4, static_cast<uint32_t>(e.value.size() / typeSize), 4, little);
        if (e.value.size() <= 4)
        {
            Put(&note, entry + 8, 0, 4, little);
            Put(&note, entry + 8, 640, 2, little); // the SHORT's value
            continue;
        }
        Put(&note, entry + 8, static_cast<uint32_t>(note.size()), 4, little);
        note.insert(note.end(), e.value.begin(), e.value.end());
    }
    // The RATIONAL 35/10, in the note's order.
    const size_t rational = directory + 2 + 12 * 2;
    const uint32_t at = Number(note.data() + rational + 8, 4, little);
    Put(&note, at, 35, 4, little);
    Put(&note, at + 4, 10, 4, little);
    return note;
}

// Each entry of the note of the file at `path` and the bytes of its value,
// read as a reader of that layout reads them: empty when it has no note.
std::vector<std::vector<unsigned char>> NoteValues(const std::string& path, const gUnknownNote& row)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    uint32_t size = 0;
    const uint32_t at = MakersNoteAt(file, &tiff, &size);
    std::vector<std::vector<unsigned char>> values;
    if (at == 0 || tiff + at + size > file.size())
        return values;
    const unsigned char* note = file.data() + tiff + at;
    const size_t directory = row.header.size();
    const size_t base = row.base == gBase::Note ? tiff + at : tiff;
    for (uint32_t i = 0; i < Number(note + directory, 2, row.noteLittle); ++i)
    {
        const unsigned char* entry = note + directory + 2 + 12 * i;
        const uint32_t type = Number(entry + 2, 2, row.noteLittle);
        const uint32_t bytes = (type == 3 ? 2 : type == 5 ? 8 : 1) * Number(entry + 4, 4, row.noteLittle);
        const size_t value = bytes > 4 ? base + Number(entry + 8, 4, row.noteLittle) : entry + 8 - file.data();
        std::vector<unsigned char> read(entry, entry + 8);
        if (value + bytes <= file.size())
            read.insert(read.end(), file.begin() + static_cast<long>(value),
                        file.begin() + static_cast<long>(value + bytes));
        values.push_back(read);
    }
    return values;
}

// A JPEG of a make Exiv2 knows no note of, with the row's note; its offsets
// are set once the note's place in the EXIF is known.
std::string WriteSource(const gFixtureFolder& folder, const gUnknownNote& row)
{
    const std::string path = folder.File("camera.jpg");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_JPEG, path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Tachikawa Optical";
    exif["Exif.Image.Model"] = "TK-20";
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    const std::vector<unsigned char> note = NoteBytes(row.header, row.noteLittle);
    Exiv2::DataValue bytes(Exiv2::undefined);
    bytes.read(note.data(), static_cast<long>(note.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &bytes);
    image->setExifData(exif);
    image->setByteOrder(row.exifOrder);
    image->writeMetadata();

    std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    uint32_t size = 0;
    const uint32_t at = MakersNoteAt(file, &tiff, &size);
    EXPECT_EQ(size, note.size());
    const size_t directory = tiff + at + row.header.size();
    for (uint32_t i = 0; i < Number(file.data() + directory, 2, row.noteLittle); ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        const uint32_t offset = Number(file.data() + entry + 8, 4, row.noteLittle);
        if (Number(file.data() + entry + 2, 2, row.noteLittle) == 3)
            continue;
        const uint32_t moved = row.base == gBase::Header ? offset + at
                               : row.base == gBase::Note ? offset
                                                         : at + size + offset;
        Put(&file, entry + 8, moved, 4, row.noteLittle);
    }
    WriteBytes(path, file);
    return path;
}

// A note of a layout no one knows is carried at its own offsets: its values
// read where they did, whichever place they count from. One whose values lie
// outside the camera's block (in the picture's bytes) is left out, and named.
TEST(UnknownMakersNotes, AreSavedWithTheirValuesOrLeftOutAndNamed)
{
    const std::string name("TACHI\0\1\0", 8);
    const gUnknownNote rows[] = {
        {"header-based, after a name, II", name, gBase::Header, Exiv2::littleEndian, true},
        {"header-based, after a name, MM", name, gBase::Header, Exiv2::bigEndian, false},
        {"header-based, at the start, II", "", gBase::Header, Exiv2::littleEndian, true},
        {"header-based, at the start, MM", "", gBase::Header, Exiv2::bigEndian, false},
        {"header-based, II note in an MM EXIF", "TKO ", gBase::Header, Exiv2::bigEndian, true},
        {"note-based, after a name, II", name, gBase::Note, Exiv2::littleEndian, true},
        {"note-based, at the start, MM", "", gBase::Note, Exiv2::bigEndian, false},
        {"values outside by either count, II", name, gBase::Neither, Exiv2::littleEndian, true},
        {"values outside by either count, MM", "", gBase::Neither, Exiv2::bigEndian, false},
    };
    for (const gUnknownNote& row : rows)
    {
        SCOPED_TRACE(row.name);
        gFixtureFolder folder;
        const std::string source = WriteSource(folder, row);
        const std::vector<std::vector<unsigned char>> before = NoteValues(source, row);
        // The fixture reads as the row says: every value inside the file.
        EXPECT_EQ(before.size(), 4u);
        for (const std::vector<unsigned char>& value : before)
            EXPECT_GT(value.size(), 8u);
        const std::string saved = folder.File("saved.tif");
        const std::vector<std::string> warnings = LoadAndSaveWarnings(source, saved);
        if (row.base == gBase::Neither)
        {
            EXPECT_EQ(NoteValues(saved, row).size(), 0u);
            EXPECT_EQ(warnings, std::vector<std::string>{"Some of the photograph's camera data could not be kept and "
                                                         "were left out of the saved file: the makers' note."});
        }
        else
        {
            EXPECT_EQ(NoteValues(saved, row), before);
            EXPECT_EQ(warnings, std::vector<std::string>());
        }
    }
}

// A note after a header of 6 bytes, as Pentax ("AOC\0" and its order) and
// Casio ("QVC\0\0\0", always big-endian) write it: a serial number stored
// after its directory, and a preview of `kPreview` bytes that it points at
// with its tag 0x0004 (0x0003 its length), stored at the note's end when
// `inside`. Offsets count from the note's start until the note is placed.
const std::string kPreview = "<Dummy preview image data>";

std::vector<unsigned char> NoteWithPreview(const std::string& header, bool little, bool inside)
{
    const std::string serial = "4263518";
    std::vector<unsigned char> note(header.begin(), header.end());
    const size_t directory = note.size();
    const size_t entries = 4;
    note.resize(directory + 2 + 12 * entries + 4);
    Put(&note, directory, entries, 2, little);
    const auto entry = [&](size_t i, uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        const size_t at = directory + 2 + 12 * i;
        Put(&note, at, tag, 2, little);
        Put(&note, at + 2, type, 2, little);
        Put(&note, at + 4, count, 4, little);
        Put(&note, at + 8, value, 4, little);
    };
    entry(0, 0x0003, 4, 1, static_cast<uint32_t>(kPreview.size()));
    entry(1, 0x0004, 4, 1, 0); // set when placed
    entry(2, 0x0008, 3, 1, 0);
    Put(&note, directory + 2 + 12 * 2 + 8, 2, 2, little); // Quality
    entry(3, 0x0229, 2, static_cast<uint32_t>(serial.size() + 1), static_cast<uint32_t>(note.size()));
    note.insert(note.end(), serial.begin(), serial.end() + 1);
    if (inside)
        note.insert(note.end(), kPreview.begin(), kPreview.end());
    return note;
}

struct gPreviewNote
{
    const char* name;
    const char* make;
    std::string header; // of 6 bytes, the directory after it
    Exiv2::ByteOrder exifOrder;
    bool noteLittle;
    bool inside;
};

// The JPEG of the row; the preview beside the note stands in the EXIF
// directory's UserComment.
std::string WritePreviewSource(const gFixtureFolder& folder, const gPreviewNote& row)
{
    const std::string path = folder.File("pentax.jpg");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_JPEG, path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = row.make;
    exif["Exif.Image.Model"] = "Model 7";
    Exiv2::DataValue comment(Exiv2::undefined);
    comment.read(reinterpret_cast<const Exiv2::byte*>(kPreview.data()), static_cast<long>(kPreview.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.UserComment"), &comment);
    const std::vector<unsigned char> note = NoteWithPreview(row.header, row.noteLittle, row.inside);
    Exiv2::DataValue bytes(Exiv2::undefined);
    bytes.read(note.data(), static_cast<long>(note.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &bytes);
    image->setExifData(exif);
    image->setByteOrder(row.exifOrder);
    image->writeMetadata();

    std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    uint32_t size = 0;
    const uint32_t at = MakersNoteAt(file, &tiff, &size);
    EXPECT_EQ(size, note.size());
    const size_t directory = tiff + at + 6;
    // The serial number counts from the TIFF header, as Pentax counts.
    const size_t serial = directory + 2 + 12 * 3 + 8;
    Put(&file, serial, Number(file.data() + serial, 4, row.noteLittle) + at, 4, row.noteLittle);
    const auto preview = std::search(file.begin() + static_cast<long>(row.inside ? tiff + at : tiff), file.end(),
                                     kPreview.begin(), kPreview.end());
    EXPECT_NE(preview, file.end());
    Put(&file, directory + 2 + 12 + 8, static_cast<uint32_t>(preview - file.begin() - static_cast<long>(tiff)), 4,
        row.noteLittle);
    WriteBytes(path, file);
    return path;
}

// The note of the file at `path`, as a reader finds it: the serial
// number, and the bytes its preview pointer points at ("" when it has none).
struct gPreviewRead
{
    bool found = false;
    std::string serial;
    bool hasPreview = false;
    std::string preview;
    // From the directory's end to its first value stored apart: where
    // readers tell the note's base from.
    int64_t firstValueAfterDirectory = -1;
};

gPreviewRead ReadPreviewNote(const std::string& path)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    gPreviewRead read;
    size_t tiff = 0;
    uint32_t size = 0;
    const uint32_t at = MakersNoteAt(file, &tiff, &size);
    if (at == 0 || tiff + at + size > file.size() || size < 8)
        return read;
    const unsigned char* note = file.data() + tiff + at;
    // Exiv2 marks the notes it writes "MM" in either order: the order is
    // the one in which the directory fits the note.
    const bool marked = note[4] == 'I';
    const bool little = 8 + 12 * Number(note + 6, 2, marked) <= size ? marked : !marked;
    read.found = true;
    uint32_t length = 0, start = 0;
    for (uint32_t i = 0; i < Number(note + 6, 2, little); ++i)
    {
        const unsigned char* entry = note + 8 + 12 * i;
        const uint32_t tag = Number(entry, 2, little), value = Number(entry + 8, 4, little);
        const uint32_t count = Number(entry + 4, 4, little);
        static const uint32_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        const uint32_t type = Number(entry + 2, 2, little);
        if (type < 13 && uint64_t(sizes[type]) * count > 4)
        {
            const int64_t after = int64_t(value) - at - (8 + 12 * Number(note + 6, 2, little));
            if (read.firstValueAfterDirectory < 0 || after < read.firstValueAfterDirectory)
                read.firstValueAfterDirectory = after;
        }
        if (tag == 0x0229 && tiff + value + count <= file.size())
            read.serial.assign(file.begin() + static_cast<long>(tiff + value),
                               file.begin() + static_cast<long>(tiff + value + count - 1));
        length = tag == 0x0003 ? value : length;
        read.hasPreview = read.hasPreview || tag == 0x0004;
        start = tag == 0x0004 ? value : start;
    }
    if (read.hasPreview && tiff + start + length <= file.size())
        read.preview.assign(file.begin() + static_cast<long>(tiff + start),
                            file.begin() + static_cast<long>(tiff + start + length));
    return read;
}

// A preview the note points at, inside it or beside it, stays where the
// note expects it.
TEST(MakersNotePreviews, PointAtTheirBytesInTheSave)
{
    const char* const pentax = "PENTAX Corporation";
    const std::string ii("AOC\0II", 6), mm("AOC\0MM", 6);
    // Exiv2 keeps no bytes of a Casio note it reads, and writes it anew.
    const char* const casio = "CASIO COMPUTER CO.,LTD.";
    const std::string qvc("QVC\0\0\0", 6);
    const gPreviewNote rows[] = {
        {"preview beside the note, II", pentax, ii, Exiv2::littleEndian, true, false},
        {"preview beside the note, MM", pentax, mm, Exiv2::bigEndian, false, false},
        {"preview beside a II note in an MM EXIF", pentax, ii, Exiv2::bigEndian, true, false},
        {"preview beside an MM note in an II EXIF", pentax, mm, Exiv2::littleEndian, false, false},
        {"preview inside the note, II", pentax, ii, Exiv2::littleEndian, true, true},
        {"preview inside the note, MM", pentax, mm, Exiv2::bigEndian, false, true},
        {"preview beside a note Exiv2 writes anew, MM", casio, qvc, Exiv2::bigEndian, false, false},
        {"preview beside a note Exiv2 writes anew, II", casio, qvc, Exiv2::littleEndian, false, false},
    };
    for (const gPreviewNote& row : rows)
    {
        SCOPED_TRACE(row.name);
        gFixtureFolder folder;
        const std::string source = WritePreviewSource(folder, row);
        const gPreviewRead before = ReadPreviewNote(source);
        EXPECT_EQ(before.preview, kPreview);
        EXPECT_EQ(before.serial, "4263518");
        const std::string saved = folder.File("saved.tif");
        const std::vector<std::string> warnings = LoadAndSaveWarnings(source, saved);
        const gPreviewRead after = ReadPreviewNote(saved);
        EXPECT_TRUE(after.found);
        EXPECT_EQ(after.serial, "4263518");
        EXPECT_EQ(after.firstValueAfterDirectory, before.firstValueAfterDirectory);
        EXPECT_EQ(after.preview, kPreview);
        EXPECT_EQ(warnings, std::vector<std::string>());
    }
}

// An EOS-1D Mark III's note points at its original decision data with an
// offset from the start of the JPEG (0 when there is none): the number is
// carried as it is, with the note.
TEST(MakersNotePreviews, CanonsOriginalDecisionDataPointerIsCarried)
{
    const struct
    {
        const char* name;
        uint32_t offset;
    } rows[] = {{"pointing into the file", 3326}, {"pointing nowhere", 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        gFixtureFolder folder;
        const std::string source = folder.File("eos.jpg");
        ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_JPEG, source));
        {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source);
            image->readMetadata();
            Exiv2::ExifData exif;
            exif["Exif.Image.Make"] = "Canon";
            exif["Exif.Image.Model"] = "Canon EOS-1D Mark III";
            exif["Exif.Canon.OwnerName"] = "A. Photographer";
            exif["Exif.Canon.0x0083"] = row.offset;
            image->setExifData(exif);
            image->writeMetadata();
        }
        const std::string saved = folder.File("saved.tif");
        const std::vector<std::string> warnings = LoadAndSaveWarnings(source, saved);
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(saved);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        ASSERT_NE(exif.findKey(Exiv2::ExifKey("Exif.Canon.OwnerName")), exif.end());
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Canon.OwnerName"))->toString(), "A. Photographer");
        ASSERT_NE(exif.findKey(Exiv2::ExifKey("Exif.Canon.0x0083")), exif.end());
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Canon.0x0083"))->toLong(), static_cast<long>(row.offset));
        EXPECT_EQ(warnings, std::vector<std::string>());
    }
}

} // namespace
