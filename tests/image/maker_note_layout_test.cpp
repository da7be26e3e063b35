// Where a maker's note's offsets count from: a Nikon note's from its own TIFF
// header, a Canon note that an editor moved from the place its trailer
// names, that place read in the note's own byte order whatever order its
// trailer's mark gives.

#include "image/tiff/maker_note_layout.h"
#include "tests/image/tiff_block_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

gMakerNote Layout(const std::vector<unsigned char>& note, const std::string& make)
{
    gMakerNote layout;
    EXPECT_TRUE(gFindMakerNote(note.data(), note.size(), reinterpret_cast<const unsigned char*>(make.c_str()),
                               make.size() + 1, &layout));
    return layout;
}

TEST(MakerNoteLayout, ANikonNoteCountsFromItsOwnTiffHeader)
{
    for (const bool little : {true, false})
    {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        // "Nikon\0\2\x10\0\0", then a TIFF header and a directory of one entry.
        gTiffBlockBuilder note(10 + 8 + 2 + 12 + 4, little);
        note.Text(0, "Nikon\0\2\x10\0\0", 10);
        note.Header(10);
        note.U32(14, 8);
        note.U16(18, 1);
        note.Entry(20, 0x0001, 7, 4, 0x30323130);
        const gMakerNote layout = Layout(note.Bytes(), "NIKON CORPORATION");
        const uint64_t at = 4000;
        const uint64_t base = gMakerNoteBase(note.Bytes().data(), note.Bytes().size(), at, layout, little, 0);
        ASSERT_GE(base, at);
        const std::vector<unsigned char>& bytes = note.Bytes();
        const size_t header = static_cast<size_t>(base - at);
        ASSERT_LE(header + 4, bytes.size());
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(header), bytes.begin() + static_cast<long>(header) + 4),
                  little ? std::string("II*\0", 4) : std::string("MM\0*", 4));
    }
}

TEST(MakerNoteLayout, AMovedCanonNoteCountsFromThePlaceItsTrailerNamesInTheNotesOwnOrder)
{
    // The trailer's mark in the other order than the note's: the place after
    // it is still written in the note's.
    for (const bool little : {true, false})
    {
        SCOPED_TRACE(little ? "a little-endian note marked MM" : "a big-endian note marked II");
        const uint64_t was = 3000;
        const uint64_t at = 5000;
        gTiffBlockBuilder note(2 + 12 + 4 + 8, little);
        note.U16(0, 1);
        note.Entry(2, 0x0001, 3, 1, 7);
        const size_t trailer = 2 + 12 + 4;
        note.Text(trailer, little ? "MM\0*" : "II*\0", 4);
        note.U32(trailer + 4, static_cast<uint32_t>(was));
        const gMakerNote layout = Layout(note.Bytes(), "Canon");
        ASSERT_EQ(layout.maker, gMaker::Canon);
        EXPECT_EQ(gMakerNoteBase(note.Bytes().data(), note.Bytes().size(), at, layout, little, 8), 8 + at - was);
    }
}

} // namespace
