// A makers' note whose offsets count from the TIFF header, moved to another
// place in another block: after re-basing, every value and sub-directory
// reads at the new place as it did at the old one, in the note's own byte
// order whatever the block's; a note that would read wrong is left as it
// was. And where a note's directory is found, and in which order.

#include "image/tiff/maker_note_layout.h"
#include "image/camera_data/maker_note_rebase.h"
#include "image/tiff/tiff_bytes.h"
#include "tiff_block_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr size_t kNoteSize = 148;

// An old-style Olympus note at `at` of a block, as the camera counts its
// offsets (from the block's header): the camera type out of its entry, an
// equipment sub-directory written as a value of its own (0x2010) and a
// main-information sub-directory named by a pointer (0x4000), each with a
// text out of its entry. `camera` moves the camera type's offset.
std::vector<unsigned char> OlympusNote(size_t at, bool little, long camera = 0)
{
    gTiffBlockBuilder note(kNoteSize, little);
    const uint32_t base = static_cast<uint32_t>(at);
    note.Text(0, "OLYMP\0\1\0", 8);
    note.U16(8, 3);
    note.Entry(10, 0x0207, 2, 6, static_cast<uint32_t>(base + 60 + camera)); // CameraType
    note.Entry(22, 0x2010, 7, 38, base + 80);                                // Equipment, as a value
    note.Entry(34, 0x4000, 4, 1, base + 120);                                // MainInfo, a pointer
    note.Text(60, "D4040", 6);
    note.U16(80, 1);
    note.Entry(82, 0x0101, 2, 10, base + 100); // SerialNumber
    note.Text(100, "143008611", 10);
    note.U16(120, 1);
    note.Entry(122, 0x0100, 2, 8, base + 140);
    note.Text(140, "14-54mm", 8);
    return note.Bytes();
}

// The text of the entry at `entry` (from the note's start), following its
// offset in `block`.
std::string TextAt(const std::vector<unsigned char>& block, size_t noteAt, size_t entry, bool little)
{
    const gTiffBytes tiff(block.data(), block.size(), little);
    const size_t count = tiff.U32(noteAt + entry + 4);
    const size_t value = tiff.U32(noteAt + entry + 8);
    if (!tiff.Fits(value, count) || count == 0)
        return "(outside)";
    return std::string(reinterpret_cast<const char*>(tiff.At(value)), count - 1);
}

// The sub-directory's first entry, from the note's start.
size_t SubEntry(const std::vector<unsigned char>& block, size_t noteAt, size_t entry, bool little)
{
    const gTiffBytes tiff(block.data(), block.size(), little);
    return tiff.U32(noteAt + entry + 8) - noteAt + 2;
}

// A block with its header in `blockLittle` order holding `note` at `at`,
// or as much of it as fits.
std::vector<unsigned char> Block(size_t size, bool blockLittle, const std::vector<unsigned char>& note, size_t at)
{
    gTiffBlockBuilder block(size, blockLittle);
    block.Text(0, blockLittle ? "II" : "MM", 2);
    block.U16(2, 42);
    std::memcpy(block.Bytes().data() + at, note.data(), std::min(note.size(), size - at));
    return block.Bytes();
}

TEST(MakerNoteRebase, ValuesAndSubDirectoriesReadAtTheNewPlaceInTheNotesOwnOrder)
{
    const size_t from = 200, to = 1000;
    for (bool noteLittle : {true, false})
        for (bool blockLittle : {true, false})
        {
            SCOPED_TRACE(std::string(noteLittle ? "II" : "MM") + " note in an " + (blockLittle ? "II" : "MM") +
                         " block");
            gPlacedMakerNote placed;
            placed.at = from;
            placed.size = kNoteSize;
            placed.little = noteLittle;
            const std::vector<unsigned char> note = OlympusNote(from, noteLittle);
            ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), nullptr, 0, &placed.layout));
            std::vector<unsigned char> block = Block(1200, blockLittle, note, to);
            EXPECT_TRUE(gRebaseMakerNote(block.data(), block.size(), placed, to));
            EXPECT_EQ(TextAt(block, to, 10, noteLittle), "D4040");
            EXPECT_EQ(TextAt(block, to, SubEntry(block, to, 22, noteLittle), noteLittle), "143008611");
            EXPECT_EQ(TextAt(block, to, SubEntry(block, to, 34, noteLittle), noteLittle), "14-54mm");
        }
}

TEST(MakerNoteRebase, ANoteThatWouldReadWrongIsLeftAsItWas)
{
    const size_t from = 200, to = 1000;
    struct gCase
    {
        const char* name;
        long camera; // moves the camera type's offset
        size_t at;   // where the note stands in the new block
    };
    const gCase cases[] = {
        {"a value before the note", -100, to},
        {"a value past the note's end", 90, to},
        {"a note that does not fit its new place", 0, 1100},
    };
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        gPlacedMakerNote placed;
        placed.at = from;
        placed.size = kNoteSize;
        const std::vector<unsigned char> note = OlympusNote(from, true, test.camera);
        ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), nullptr, 0, &placed.layout));
        std::vector<unsigned char> block = Block(1200, true, note, test.at);
        const std::vector<unsigned char> before = block;
        EXPECT_FALSE(gRebaseMakerNote(block.data(), block.size(), placed, test.at));
        EXPECT_EQ(block, before);
    }
}

// A note as Canon writes one: a directory at its start with a text stored
// after it, then a TIFF header and the place the note stood at when its
// offsets were written (`footerPlace`), in `footerOrder`.
std::vector<unsigned char> CanonNote(size_t at, uint32_t footerPlace, const char* footerOrder)
{
    gTiffBlockBuilder note(48, true);
    note.U16(0, 1);
    note.Entry(2, 0x0006, 2, 14, static_cast<uint32_t>(at + 20)); // ImageType
    note.Text(20, "IMG:PowerShot", 14);
    const bool little = footerOrder[0] == 'I';
    gTiffBlockBuilder footer(8, little);
    footer.Text(0, footerOrder, 2);
    footer.U16(2, 42);
    footer.U32(4, footerPlace);
    std::copy(footer.Bytes().begin(), footer.Bytes().end(), note.Bytes().end() - 8);
    return note.Bytes();
}

TEST(MakerNoteRebase, TheCanonFootersPlaceMovesAsFarAsTheOffsets)
{
    struct gCase
    {
        const char* name;
        uint32_t footerPlace;
        const char* footerOrder;
        size_t to;
        bool rebased;
        uint32_t movedPlace;
    };
    const size_t from = 200;
    const gCase cases[] = {
        {"the note's own place", 200, "II", 1000, true, 1000},
        {"the place of a note moved whole since", 136, "II", 1000, true, 936},
        {"in the other order", 200, "MM", 1000, true, 1000},
        {"a place that would fall below the header", 100, "II", 60, false, 100},
    };
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<unsigned char> note = CanonNote(from, test.footerPlace, test.footerOrder);
        gPlacedMakerNote placed;
        placed.at = from;
        placed.size = note.size();
        ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), reinterpret_cast<const unsigned char*>("Canon"), 6,
                                   &placed.layout));
        std::vector<unsigned char> block = Block(1200, false, note, test.to);
        const std::vector<unsigned char> before = block;
        EXPECT_EQ(gRebaseMakerNote(block.data(), block.size(), placed, test.to), test.rebased);
        const gTiffBytes footer(block.data() + test.to + note.size() - 8, 8, test.footerOrder[0] == 'I');
        EXPECT_EQ(footer.U32(4), test.movedPlace);
        if (test.rebased)
            EXPECT_EQ(TextAt(block, test.to, 2, true), "IMG:PowerShot");
        else
            EXPECT_EQ(block, before);
    }
}

// A Ricoh note's camera information (tag 0x2001): a title, then a
// big-endian directory whose one text counts from the TIFF header, or from
// the information's own start.
std::vector<unsigned char> RicohNote(size_t at, bool fromItself)
{
    gTiffBlockBuilder note(120, false);
    note.Text(0, "RICOH\0\0\0", 8);
    note.U16(8, 1);
    note.Entry(10, 0x2001, 7, 80, static_cast<uint32_t>(at + 40));
    note.Text(40, "[Ricoh Camera Info]", 20);
    note.U16(60, 1);
    note.Entry(62, 0x0004, 2, 8, static_cast<uint32_t>(fromItself ? 60 : at + 100));
    note.Text(100, "R123456", 8);
    return note.Bytes();
}

TEST(MakerNoteRebase, RicohCameraInformationReadsAtTheNewPlaceWhereverItCountsFrom)
{
    const size_t from = 200, to = 700;
    for (bool fromItself : {false, true})
    {
        SCOPED_TRACE(fromItself ? "from the information's start" : "from the TIFF header");
        const std::vector<unsigned char> note = RicohNote(from, fromItself);
        gPlacedMakerNote placed;
        placed.at = from;
        placed.size = note.size();
        placed.little = false;
        ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), nullptr, 0, &placed.layout));
        std::vector<unsigned char> block = Block(1000, true, note, to);
        EXPECT_TRUE(gRebaseMakerNote(block.data(), block.size(), placed, to));
        const gTiffBytes tiff(block.data(), block.size(), false);
        const size_t text = tiff.U32(to + 62 + 8) + (fromItself ? to + 40 : 0);
        ASSERT_TRUE(tiff.Fits(text, 8));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tiff.At(text))), "R123456");
    }
}

TEST(MakerNoteLayout, TheNoteIsReadInTheOrderItsDirectoryFits)
{
    struct gCase
    {
        const char* name;
        std::string note;
        const char* make;
        size_t directory;
        int byteOrder;
    };
    // Four entries, the first of TIFF's type 2 (ASCII) in either order.
    const std::string little = std::string("\1\0\2\0", 4) + std::string(4 * 12, '\0');
    const std::string big = std::string("\0\1\0\2", 4) + std::string(4 * 12, '\0');
    const gCase cases[] = {
        {"a Pentax note marked big-endian", std::string("AOC\0MM\0\4", 8) + big, "PENTAX", 6, 2},
        {"a Pentax note marked little-endian", std::string("AOC\0II\4\0", 8) + little, "PENTAX", 6, 1},
        {"a Pentax note marked big-endian, little-endian inside", std::string("AOC\0MM\4\0", 8) + little, "PENTAX", 6,
         1},
        {"a Pentax note marked big-endian, its count damaged", std::string("AOC\0MM\4\0", 8) + big, "PENTAX", 6, 2},
        {"a Canon note left little-endian", std::string("\4\0", 2) + little, "Canon", 0, 1},
        {"a Canon note left big-endian", std::string("\0\4", 2) + big, "Canon", 0, 2},
        // A count whose bytes were exchanged fits, but its entries do not read.
        {"a Canon note that reads in neither order", std::string("\4\0", 2) + big, "Canon", 0, 0},
        {"a Ricoh note", std::string("RICOH\0\0\0\0\4", 10) + big, "RICOH", 8, 2},
        {"a Ricoh note, its name in lower case", std::string("Ricoh\0\0\0\4\0", 10) + little, "RICOH", 8, 1},
    };
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        gMakerNote layout;
        EXPECT_TRUE(gFindMakerNote(reinterpret_cast<const unsigned char*>(test.note.data()), test.note.size(),
                                   reinterpret_cast<const unsigned char*>(test.make), std::strlen(test.make), &layout));
        EXPECT_EQ(layout.directory, test.directory);
        EXPECT_EQ(layout.byteOrder, test.byteOrder);
    }
}

} // namespace

namespace
{

// A note of a layout no make or header tells: its base is the one that puts
// every value stored apart inside the note, after its directory; a note
// whose values fit by both counts, or by neither, is not placed on a guess.
TEST(MakerNoteLayout, ANoteOfAnUnknownLayoutCountsFromWhereItsValuesFit)
{
    struct gCase
    {
        const char* name;
        size_t header; // bytes of the maker's name before the directory
        bool little;
        size_t at;      // where the note stands, from the TIFF header
        uint32_t value; // the offset stored for the ASCII value; 0: none stored apart
        bool baseIsNote;
        bool baseUnknown;
    };
    // The directory ends (with its link) 30 bytes after the header; the
    // note has 64 bytes after it.
    const gCase cases[] = {
        {"counted from the TIFF header", 0, true, 1000, 1040, false, false},
        {"counted from the TIFF header, big-endian", 0, false, 1000, 1040, false, false},
        {"counted from the TIFF header, after a name", 8, true, 1000, 1048, false, false},
        {"counted from the note", 0, true, 1000, 40, true, false},
        {"counted from the note, after a name, big-endian", 8, false, 1000, 48, true, false},
        {"no value stored apart", 0, true, 1000, 0, true, false},
        {"inside by both counts", 0, true, 10, 50, true, true},
        {"inside by neither count", 0, true, 1000, 5000, false, true},
        {"into the directory by one count", 0, true, 20, 40, true, false},
    };
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        gTiffBlockBuilder note(test.header + 64, test.little);
        if (test.header)
            note.Text(0, "TACHI\0\1\0", 8);
        note.U16(test.header, 2);
        note.Entry(test.header + 2, 0x0001, 3, 1, 0);
        note.Entry(test.header + 14, 0x0002, 2, test.value ? 8 : 4, test.value ? test.value : 0x41424300);
        gMakerNote layout;
        EXPECT_TRUE(gFindUnknownMakerNote(note.Bytes().data(), note.Bytes().size(), test.at, &layout));
        EXPECT_EQ(layout.directory, test.header);
        EXPECT_EQ(layout.byteOrder, test.little ? 1 : 2);
        EXPECT_EQ(layout.baseIsNote, test.baseIsNote);
        EXPECT_EQ(layout.baseUnknown, test.baseUnknown);
    }
    // Bytes that read as no directory go as they came.
    const std::string opaque = "TACHI photo data 0123456789 without any directory at all......";
    gMakerNote layout;
    EXPECT_FALSE(
        gFindUnknownMakerNote(reinterpret_cast<const unsigned char*>(opaque.data()), opaque.size(), 1000, &layout));
}

} // namespace

namespace
{

// A Nikon note (its own TIFF header at 10, its directory at 18) whose only
// entry links to a preview directory `link` bytes past that header.
std::vector<unsigned char> NikonNoteLinkingTo(uint32_t link)
{
    gTiffBlockBuilder note(60, true);
    note.Text(0, "Nikon\0\2\0\0\0II*\0", 14);
    note.U32(14, 8);
    note.U16(18, 1);
    note.Entry(20, 0x0011, 13, 1, link);
    note.U16(40, 1); // a preview directory inside the note, at 30 past the header
    note.Entry(42, 0x0201, 4, 1, 0);
    return note.Bytes();
}

TEST(MakerNotePreviewLinks, ALinkPastTheNoteIsTakenOutAndOneInsideItStays)
{
    const struct
    {
        const char* name;
        uint32_t link;
        size_t leftOut;
    } rows[] = {
        {"a preview directory inside the note", 30, 0},
        {"a preview directory past the note's end", 400, 1},
        {"a preview directory whose count would stand past the end", 49, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> note = NikonNoteLinkingTo(row.link);
        gPlacedMakerNote placed;
        placed.at = 100;
        placed.size = note.size();
        placed.little = true;
        ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), reinterpret_cast<const unsigned char*>("NIKON"), 5,
                                   &placed.layout));
        EXPECT_EQ(gLeaveOutPreviewsBesideNote(note.data(), placed), row.leftOut);
        const gTiffBytes bytes(note.data(), note.size(), true);
        EXPECT_EQ(bytes.U16(18), row.leftOut == 0 ? 1u : 0u);
    }
}

} // namespace

namespace
{

// A block in `blockLittle` order whose first directory names `make` and
// whose EXIF directory holds `note` as the makers' note, at 100.
std::vector<unsigned char> BlockWithNote(bool blockLittle, const std::string& make,
                                         const std::vector<unsigned char>& note)
{
    const size_t exif = 8 + 2 + 2 * 12 + 4, makeAt = exif + 2 + 12 + 4, noteAt = 100;
    gTiffBlockBuilder block(noteAt + note.size(), blockLittle);
    block.Text(0, blockLittle ? "II" : "MM", 2);
    block.U16(2, 42);
    block.U32(4, 8);
    block.U16(8, 2);
    block.Entry(10, 0x010F, 2, static_cast<uint32_t>(make.size() + 1), makeAt);
    block.Entry(22, 0x8769, 4, 1, exif);
    block.U16(exif, 1);
    block.Entry(exif + 2, 0x927C, 7, static_cast<uint32_t>(note.size()), noteAt);
    block.Text(makeAt, make.c_str(), make.size() + 1);
    std::memcpy(block.Bytes().data() + noteAt, note.data(), note.size());
    return block.Bytes();
}

TEST(MakerNoteLayout, ANoteWithNoOrderOfItsOwnIsReadInItsBlocksOrder)
{
    // Four entries that read in neither order: the count is little-endian,
    // the entries big-endian.
    std::vector<unsigned char> note = {4, 0, 0, 1, 0, 2};
    note.resize(2 + 4 * 12 + 4);
    for (bool blockLittle : {true, false})
    {
        SCOPED_TRACE(blockLittle ? "II block" : "MM block");
        const std::vector<unsigned char> block = BlockWithNote(blockLittle, "Canon", note);
        gPlacedMakerNote placed;
        ASSERT_TRUE(gFindPlacedMakerNote(block.data(), block.size(), &placed));
        EXPECT_EQ(placed.layout.byteOrder, 0);
        EXPECT_EQ(placed.little, blockLittle);
    }
}

// A Pentax note counted from the TIFF header, at `at`, whose preview (8
// bytes at its offset 60) is pointed at with a SHORT: it lies in the note,
// yet a SHORT may not hold the pointer's new place once the note moves. A
// serial number stored at 70.
std::vector<unsigned char> PentaxNoteWithShortPreviewStart(uint32_t at)
{
    gTiffBlockBuilder note(80, false);
    note.Text(0, "AOC\0MM", 6);
    note.U16(6, 3);
    note.Entry(8, 0x0003, 4, 1, 8);        // PreviewLength
    note.Entry(20, 0x0004, 3, 1, 0);       // PreviewStart, a SHORT
    note.U16(28, at + 60);                 //   in the value's first two bytes
    note.Entry(32, 0x0229, 2, 8, at + 70); // SerialNumber
    note.Text(60, "preview", 8);
    note.Text(70, "4263518", 8);
    return note.Bytes();
}

TEST(MakerNotePreviews, AShortPointerCountedFromTheHeaderIsTakenOutNotMovedAsALong)
{
    const uint32_t from = 200, to = 1000;
    std::vector<unsigned char> note = PentaxNoteWithShortPreviewStart(from);
    gPlacedMakerNote placed;
    placed.at = from;
    placed.size = note.size();
    placed.little = false;
    ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), nullptr, 0, &placed.layout));
    ASSERT_FALSE(placed.layout.baseIsNote);
    EXPECT_EQ(gLeaveOutPreviewsBesideNote(note.data(), placed), 1u);
    std::vector<unsigned char> block = Block(1200, true, note, to);
    ASSERT_TRUE(gRebaseMakerNote(block.data(), block.size(), placed, to));
    const gTiffBytes tiff(block.data(), block.size(), false);
    // The pair is taken out; the serial number still reads.
    ASSERT_EQ(tiff.U16(to + 6), 1u);
    EXPECT_EQ(tiff.U16(to + 8), 0x0229u);
    EXPECT_EQ(TextAt(block, to, 8, false), "4263518");
}

// The GR's camera information: no title, a big-endian directory named by a
// pointer (tag 0x2001), its text counted from the TIFF header.
std::vector<unsigned char> RicohGrNote(size_t at, bool little)
{
    gTiffBlockBuilder note(120, little);
    note.Text(0, "RICOH\0\0\0", 8);
    note.U16(8, 1);
    note.Entry(10, 0x2001, 4, 1, static_cast<uint32_t>(at + 40));
    note.U16(40, 1);
    note.Entry(42, 0x0004, 2, 8, static_cast<uint32_t>(at + 100));
    note.Text(100, "R123456", 8);
    return note.Bytes();
}

TEST(MakerNoteRebase, RicohGrCameraInformationReadsAtTheNewPlace)
{
    const size_t from = 200, to = 700;
    for (bool little : {false, true})
    {
        SCOPED_TRACE(little ? "a little-endian note, which no reader reads so" : "a big-endian note");
        const std::vector<unsigned char> note = RicohGrNote(from, little);
        gPlacedMakerNote placed;
        placed.at = from;
        placed.size = note.size();
        placed.little = little;
        ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), nullptr, 0, &placed.layout));
        std::vector<unsigned char> block = Block(1000, true, note, to);
        EXPECT_EQ(gRebaseMakerNote(block.data(), block.size(), placed, to), !little);
        if (!little)
        {
            EXPECT_EQ(TextAt(block, to, SubEntry(block, to, 10, false), false), "R123456");
        }
    }
}

TEST(MakerNoteRebase, OlympusSubDirectoriesJustPastTheNotesSizeMoveWithIt)
{
    const size_t from = 200, to = 1000;
    const struct
    {
        const char* name;
        size_t declared; // the note's size as the EXIF gives it
        size_t extent;   // 0: cannot be moved
    } rows[] = {
        {"nothing past the note", kNoteSize, kNoteSize},
        {"the main-information directory past it", 118, kNoteSize},
        {"both sub-directories past it", 80, kNoteSize},
        {"a value of the note's own directory past it", 64, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<unsigned char> note = OlympusNote(from, true);
        gPlacedMakerNote placed;
        placed.at = from;
        placed.size = row.declared;
        placed.little = true;
        ASSERT_TRUE(gFindMakerNote(note.data(), note.size(), nullptr, 0, &placed.layout));
        EXPECT_EQ(gMakerNoteExtent(note.data(), note.size(), placed), row.extent);
        // Without the bytes past it, the note does not move.
        EXPECT_EQ(gMakerNoteCanBeRebased(note.data(), placed), row.declared == kNoteSize);
        if (row.extent == 0)
            continue;
        placed.size = row.extent;
        std::vector<unsigned char> block = Block(1200, true, note, to);
        EXPECT_TRUE(gRebaseMakerNote(block.data(), block.size(), placed, to));
        EXPECT_EQ(TextAt(block, to, SubEntry(block, to, 22, true), true), "143008611");
        EXPECT_EQ(TextAt(block, to, SubEntry(block, to, 34, true), true), "14-54mm");
    }
}

} // namespace
