// How a makers' note's directory is told to read: in which byte order, and
// from which place the offsets of its values count.

#include <gtest/gtest.h>

#include "image/tiff/maker_note_layout.h"
#include "tests/image/tiff_block_builder.h"

#include <cstdint>
#include <string>

// A note of a make whose notes are a directory from their first byte, with
// no mark of its order: the order in which only its directory reads, its
// first entry of one of TIFF's types, is the note's; where neither reads,
// the block's (0).
TEST(MakerNoteReading, ANoteIsReadInTheOrderInWhichOnlyItsDirectoryReads)
{
    const std::string make = "Canon";
    const struct
    {
        const char* name;
        uint32_t firstType;
        bool little;
        int order;
    } cases[] = {
        {"a SHORT first, little-endian", 3, true, 1},
        {"a SHORT first, big-endian", 3, false, 2},
        {"an entry of type 0 first, little-endian", 0, true, 0},
        {"an entry of type 0 first, big-endian", 0, false, 0},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        // One entry, then the link: its count of 1 reads as 256 in the
        // other order, which the note's bytes do not hold.
        gTiffBlockBuilder note(2 + 12 + 4, item.little);
        note.U16(0, 1);
        note.Entry(2, 0x0001, item.firstType, 1, 5);
        gMakerNote layout;
        ASSERT_TRUE(gFindMakerNote(note.Bytes().data(), note.Bytes().size(),
                                   reinterpret_cast<const unsigned char*>(make.c_str()), make.size() + 1, &layout));
        EXPECT_EQ(layout.byteOrder, item.order);
    }
}

// A note of a layout no one knows counts its offsets from the place that
// puts each value stored apart inside it after its directory: right after
// its entries is inside (such a directory has no link), a byte sooner is
// over them, by either place the note is moved on no guess.
TEST(MakerNoteReading, AValueRightAfterAnUnknownNotesEntriesTellsWhereItsOffsetsCount)
{
    // At 200 from the header: a directory of one ASCII entry of 8 bytes,
    // whose value follows it.
    const uint32_t noteAt = 200, entriesEnd = 2 + 12;
    const struct
    {
        const char* name;
        uint32_t offset;
        bool baseIsNote, baseUnknown;
    } cases[] = {
        {"counted from the note's start", entriesEnd, true, false},
        {"counted from the header", noteAt + entriesEnd, false, false},
        {"a byte into the entries", entriesEnd - 1, false, true},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gTiffBlockBuilder note(entriesEnd + 8, true);
        note.U16(0, 1);
        note.Entry(2, 0x0001, 2, 8, item.offset);
        note.Text(entriesEnd, "value01");
        gMakerNote layout;
        ASSERT_TRUE(gFindUnknownMakerNote(note.Bytes().data(), note.Bytes().size(), noteAt, &layout));
        EXPECT_EQ(layout.directory, 0u);
        EXPECT_EQ(layout.byteOrder, 1);
        EXPECT_EQ(layout.baseIsNote, item.baseIsNote);
        EXPECT_EQ(layout.baseUnknown, item.baseUnknown);
    }
}
