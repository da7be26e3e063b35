// Makers' notes whose offsets count from the TIFF header, in a camera's
// layout (the note before the EXIF directory, where no writer that lays the
// EXIF out anew puts it), through Load then the save from a JPEG, a PNG,
// a WebP and a JPEG 2000 file: every value of the note and of its sub-directories reads in
// the save as in the source, and nothing is said to be lost.

#include <gtest/gtest.h>

#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/image/png_bytes.h"
#include "tiff_block_builder.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kAscii = 2, kLong = 4, kRational = 5;
constexpr uint32_t kNoteAt = 100;

struct gCameraNote
{
    const char* name;
    const char* make;
    const char* model;
    bool blockLittle;
    bool noteLittle;
    std::vector<unsigned char> note;      // its offsets counted for kNoteAt
    size_t declared;                      // its size as the EXIF gives it
    std::vector<uint32_t> subDirectories; // the tags that point at one
    size_t header = 8;                    // the bytes before its directory
};

// A Caplio's note: its firmware version and a focal length stored after
// its directory.
gCameraNote RicohNote(bool blockLittle)
{
    gTiffBlockBuilder note(56, false);
    note.Text(0, std::string("RICOH\0\0", 7));
    note.U16(8, 2);
    note.Entry(10, 0x0005, kAscii, 8, kNoteAt + 40);
    note.Entry(22, 0x1003, kRational, 1, kNoteAt + 48);
    note.Text(40, "Rev0110");
    note.U32(48, 183);
    note.U32(52, 10);
    return {blockLittle ? "a Ricoh note in a little-endian EXIF" : "a Ricoh note",
            "RICOH",
            "Caplio RR1",
            blockLittle,
            false,
            note.Bytes(),
            note.Bytes().size(),
            {}};
}

// A GR's note: its camera information a directory named by a pointer.
gCameraNote RicohGrNote()
{
    gTiffBlockBuilder note(80, false);
    note.Text(0, std::string("RICOH\0\0", 7));
    note.U16(8, 2);
    note.Entry(10, 0x0005, kAscii, 8, kNoteAt + 40);
    note.Entry(22, 0x2001, kLong, 1, kNoteAt + 50);
    note.Text(40, "Rev0110");
    note.U16(50, 1);
    note.Entry(52, 0x0004, kAscii, 8, kNoteAt + 70);
    note.Text(70, "R123456");
    return {"a Ricoh GR's note", "RICOH IMAGING COMPANY, LTD.", "GR",    false, false,
            note.Bytes(),        note.Bytes().size(),           {0x2001}};
}

// An FE-370's note: its equipment and camera settings directories just
// past the size the EXIF gives the note.
gCameraNote OlympusFe370Note()
{
    gTiffBlockBuilder note(120, true);
    note.Text(0, std::string("OLYMP\0\1", 7));
    note.U16(8, 3);
    note.Entry(10, 0x0207, kAscii, 6, kNoteAt + 50);
    note.Entry(22, 0x2010, kLong, 1, kNoteAt + 60);
    note.Entry(34, 0x2020, kLong, 1, kNoteAt + 90);
    note.Text(50, "D4040");
    note.U16(60, 1);
    note.Entry(62, 0x0101, kAscii, 10, kNoteAt + 78);
    note.Text(78, "143008611");
    note.U16(90, 1);
    note.Entry(92, 0x0100, kAscii, 8, kNoteAt + 108);
    note.Text(108, "14-54mm");
    return {
        "an Olympus FE-370's note", "OLYMPUS IMAGING CORP.", "FE370", true, true, note.Bytes(), 60, {0x2010, 0x2020}};
}

// A Pentax note as a little-endian camera writes it, marked "AOC\0II", in
// an EXIF an editor turned big-endian: a serial number and an exposure time
// stored after its directory.
gCameraNote PentaxNoteLeftLittleEndian()
{
    gTiffBlockBuilder note(56, true);
    note.Text(0, std::string("AOC\0II", 6));
    note.U16(6, 2);
    note.Entry(8, 0x0012, kRational, 1, kNoteAt + 40);
    note.Entry(20, 0x0229, kAscii, 8, kNoteAt + 48);
    note.U32(40, 1);
    note.U32(44, 250);
    note.Text(48, "4263518");
    return {"a Pentax note left little-endian in a big-endian EXIF",
            "PENTAX Corporation",
            "PENTAX K10D",
            false,
            true,
            note.Bytes(),
            note.Bytes().size(),
            {},
            6};
}

// The first directory (make, model, EXIF pointer), the note at kNoteAt,
// then the EXIF directory (the date, the note).
std::vector<unsigned char> BlockOf(const gCameraNote& camera)
{
    const uint32_t exif = kNoteAt + static_cast<uint32_t>(camera.note.size());
    gTiffBlockBuilder block(exif + 2 + 2 * 12 + 4 + 20, camera.blockLittle);
    block.Text(0, camera.blockLittle ? "II" : "MM");
    block.U16(2, 42);
    block.U32(4, 8);
    block.U16(8, 3);
    const uint32_t make = 50, model = make + static_cast<uint32_t>(std::strlen(camera.make)) + 1;
    block.Entry(10, 0x010F, kAscii, static_cast<uint32_t>(std::strlen(camera.make) + 1), make);
    block.Entry(22, 0x0110, kAscii, static_cast<uint32_t>(std::strlen(camera.model) + 1), model);
    block.Entry(34, 0x8769, kLong, 1, exif);
    block.Text(make, camera.make);
    block.Text(model, camera.model);
    std::memcpy(block.Bytes().data() + kNoteAt, camera.note.data(), camera.note.size());
    block.U16(exif, 2);
    block.Entry(exif + 2, 0x9003, kAscii, 20, exif + 30);
    block.Entry(exif + 14, 0x927C, 7, static_cast<uint32_t>(camera.declared), kNoteAt);
    block.Text(exif + 30, "2021:06:05 14:03:22");
    return block.Bytes();
}

uint32_t Number(const unsigned char* at, int length, bool little)
{
    uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value |= uint32_t(at[little ? i : length - 1 - i]) << (8 * i);
    return value;
}

// Each entry of the note's directory (after its header) and of the
// sub-directories it points at, with the bytes of its value, read as a
// reader of the make reads them: offsets from the TIFF header.
std::vector<std::vector<unsigned char>> NoteValues(const std::string& path, const gCameraNote& camera)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    const uint32_t at = MakersNoteAt(file, &tiff);
    std::vector<std::vector<unsigned char>> values;
    const bool little = camera.noteLittle;
    const auto walk = [&](size_t directory, auto&& self) -> void {
        if (directory + 2 > file.size())
            return;
        for (uint32_t i = 0; i < Number(&file[directory], 2, little) && directory + 14 + 12 * i <= file.size(); ++i)
        {
            const unsigned char* entry = &file[directory + 2 + 12 * i];
            const uint32_t type = Number(entry + 2, 2, little);
            const uint32_t bytes = (type == kRational ? 8 : type == kLong ? 4 : 1) * Number(entry + 4, 4, little);
            const size_t value = bytes > 4 ? tiff + Number(entry + 8, 4, little) : entry + 8 - file.data();
            std::vector<unsigned char> read(entry, entry + 4);
            if (value + bytes <= file.size())
                read.insert(read.end(), file.begin() + static_cast<long>(value),
                            file.begin() + static_cast<long>(value + bytes));
            const bool sub = std::find(camera.subDirectories.begin(), camera.subDirectories.end(),
                                       Number(entry, 2, little)) != camera.subDirectories.end();
            if (!sub)
                values.push_back(read);
            else
                self(tiff + Number(entry + 8, 4, little), self);
        }
    };
    if (at != 0)
        walk(tiff + at + camera.header, walk);
    return values;
}

TEST(MakersNotesInContainers, AreSavedWithTheirValuesWhereverTheirOffsetsCountFrom)
{
    const gCameraNote cameras[] = {RicohNote(false), RicohNote(true), RicohGrNote(), OlympusFe370Note(),
                                   PentaxNoteLeftLittleEndian()};
    for (const gCameraNote& camera : cameras)
        for (const gNamedContainer& container : kExifBlockContainers)
        {
            SCOPED_TRACE(std::string(camera.name) + ", " + container.name);
            gFixtureFolder folder;
            const std::string source = WriteWithExifBlock(folder, container.container, BlockOf(camera));
            const std::vector<std::vector<unsigned char>> before = NoteValues(source, camera);
            // Each value reads in the source, the sub-directories' too.
            ASSERT_GE(before.size(), 2u);
            for (const std::vector<unsigned char>& value : before)
                EXPECT_GT(value.size(), 4u);
            const std::string saved = folder.File("saved.tif");
            EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
            EXPECT_EQ(NoteValues(saved, camera), before);
        }
}

// A PNG as FreeImage writes it, with `block` (after "Exif\0\0") in a zTXt
// "Raw profile type exif" text, as image editors write EXIF.
std::string WritePngWithExifText(const gFixtureFolder& folder, const std::vector<unsigned char>& block)
{
    const std::string path = folder.File("text.png");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_PNG, path));
    std::vector<unsigned char> exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), block.begin(), block.end());
    const std::string text = testpng::RawProfileText("exif", exif, exif.size());
    const char keyword[] = "Raw profile type exif";
    std::vector<unsigned char> data(keyword, keyword + sizeof keyword);
    data.push_back(0); // deflate
    const std::vector<unsigned char> deflated = testpng::Deflated(std::vector<unsigned char>(text.begin(), text.end()));
    data.insert(data.end(), deflated.begin(), deflated.end());
    std::vector<unsigned char> png = ReadBytes(path);
    const testpng::gBytes chunk = testpng::Chunk("zTXt", data);
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    WriteBytes(path, png);
    return path;
}

// EXIF in a PNG's text reads as in its eXIf chunk, at the size of a real
// camera's block that no JPEG segment holds (65,526 bytes).
TEST(MakersNotesInContainers, AreSavedFromAPngsTextAsFromItsExifChunk)
{
    for (const gCameraNote& camera : {RicohGrNote(), OlympusFe370Note(), PentaxNoteLeftLittleEndian()})
    {
        SCOPED_TRACE(camera.name);
        gFixtureFolder folder;
        std::vector<unsigned char> block = BlockOf(camera);
        block.resize(65526, 0);
        const std::vector<std::vector<unsigned char>> before =
            NoteValues(WriteWithExifBlock(folder, gCameraContainer::Png, block), camera);
        ASSERT_GE(before.size(), 2u);
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(WritePngWithExifText(folder, block), saved), std::vector<std::string>());
        EXPECT_EQ(NoteValues(saved, camera), before);
    }
}

} // namespace
