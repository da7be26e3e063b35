// Where a directory's real entries end: a directory that is not chained
// (EXIF, GPS, a makers' note's) may store a value right after its entries,
// and a value stored apart that lies over its declared entries ends them
// before the first entry it touches.

#include <gtest/gtest.h>

#include "image/tiff/tiff_directory.h"
#include "tests/image/tiff_block_builder.h"

#include <cstdint>

TEST(TiffDirectoryEntries, AValueStoredOverTheEntriesEndsThemBeforeTheFirstItTouches)
{
    // At 8, a directory declaring 3 entries (from 10 to 46): an ASCII value
    // of 8 bytes stored apart at `valueAt`, then two SHORTs.
    const uint32_t entriesAt = 10;
    const struct
    {
        const char* name;
        uint32_t valueAt;
        bool chained;
        uint32_t entries;
    } cases[] = {
        {"right after the entries", entriesAt + 36, false, 3},
        {"at the second entry", entriesAt + 12, false, 1},
        {"halfway into the second entry", entriesAt + 18, false, 1},
        {"halfway into the third entry", entriesAt + 30, false, 2},
        {"halfway into the second entry of a chained directory", entriesAt + 18, true, 3},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        for (const bool little : {true, false})
        {
            gTiffBlockBuilder block(80, little);
            block.Header();
            block.U32(4, 8);
            block.U16(8, 3);
            block.Entry(entriesAt, 0x010F, 2, 8, item.valueAt);
            block.Entry(entriesAt + 12, 0x0112, 3, 1, 1);
            block.Entry(entriesAt + 24, 0x0128, 3, 1, 2);
            const gTiffDirectory directory(gTiffBytes(block.Bytes().data(), block.Bytes().size()), 8, item.chained);
            ASSERT_TRUE(directory.Readable());
            EXPECT_EQ(directory.Declared(), 3u);
            EXPECT_EQ(directory.Entries(), item.entries);
        }
    }
}
