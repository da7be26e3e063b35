// Leaving out a damaged EXIF block's broken parts in one walk: the block
// left is the one that finding and leaving out one part at a time, each
// found by a check of the whole, leaves, and it is walked once.

#include <gtest/gtest.h>

#include "image/camera_data/camera_data_census.h"
#include "image/decoder/camera_read/exif_block.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_leave_out.h"
#include "image/tiff/tiff_structure_check.h"
#include "tests/image/camera_makes.h"
#include "tests/image/hostile_camera_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// One part at a time, as the check finds them: the entry taken out of its
// directory (the rest closing up), or the link cut; the whole emptied when
// the check breaks there, or after 32 parts.
size_t LeftOutOneAtATime(gCameraBytes* block)
{
    for (size_t leftOut = 0; !block->empty(); ++leftOut)
    {
        gTiffFault fault;
        if (gTiffStructureSound(block->data(), block->size(), nullptr, &fault))
            return leftOut;
        const gTiffBytes tiff(block->data(), block->size(), fault.little);
        const size_t at = fault.directory + 2 + 12 * fault.entry;
        if (leftOut == 32 || fault.part == gTiffFault::Part::Whole)
        {
            block->clear();
            return leftOut + 1;
        }
        if (fault.part == gTiffFault::Part::NextLink)
        {
            std::memset(block->data() + at, 0, 4);
            continue;
        }
        const size_t entries = tiff.U16(fault.directory);
        const size_t end = fault.directory + 2 + 12 * entries + (fault.makerNote ? 0 : 4);
        std::memmove(block->data() + at, block->data() + at + 12, end - at - 12);
        std::memset(block->data() + end - 12, 0, 12);
        const size_t left = entries - 1;
        (*block)[fault.directory + (fault.little ? 0 : 1)] = static_cast<unsigned char>(left);
        (*block)[fault.directory + (fault.little ? 1 : 0)] = static_cast<unsigned char>(left >> 8);
    }
    return 0;
}

// Leaves out both ways and expects the same block and count; the parts
// left out when that took one walk, else 0.
size_t ExpectTheSameAsOneAtATime(const gCameraBytes& damaged)
{
    gCameraBytes expected = damaged;
    const size_t expectedParts = LeftOutOneAtATime(&expected);
    gCameraBytes left = damaged;
    gTiffWalkWork work;
    EXPECT_EQ(gLeaveOutBrokenParts(&left, &work), expectedParts);
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(left.empty() || gTiffStructureSound(left.data(), left.size()));
    return work.walks == 1 ? expectedParts : 0;
}

// A first directory of broken parts of every kind: entries whose values
// leave the block, an EXIF directory that cannot be read, a sub-image
// list naming one readable directory and one past the block, an entry of a
// type TIFF does not define, and a link to a next directory past the block.
gCameraBytes ManyKindsBroken()
{
    gTiffWriter tiff;
    tiff.U16(9);
    tiff.Entry(0x010E, 2, 400, 0x7FFF0000); // a description past the block
    tiff.Entry(0x010F, 2, 4, 0x00636261);   // Make, held in the entry
    tiff.Entry(0x0110, 2, 300, 0x7FFF0000); // a model past the block
    tiff.Entry(0x014A, 4, 2, 126);          // two sub-images: 134 and one past the block
    tiff.Entry(0x0131, 0, 1, 0);            // a type TIFF does not define
    tiff.Entry(0x0132, 2, 20, 0x7FFF0000);  // a date past the block
    tiff.Entry(0x8769, 4, 1, 0x7FFF0000);   // the EXIF directory past the block
    tiff.Entry(0x8825, 4, 1, 134);          // GPS: the sub-image's directory named again
    tiff.Entry(0xC4A5, 7, 2, 0x00000101);   // held in the entry
    tiff.U32(0x7FFF0000);                   // the next directory past the block
    EXPECT_EQ(tiff.Here(), 122u);
    tiff.U32(0);
    tiff.U32(134);
    tiff.U32(0x7FFF0000);
    tiff.U16(1);
    tiff.Entry(0x0100, 4, 1, 40);
    tiff.U32(0);
    return tiff.bytes;
}

// A sub-image list naming a directory past the block after one that names
// a directory X, which the EXIF directory's interoperability pointer names
// too. X is read through the list first; once the list is left out, its
// naming by the EXIF directory is its first, and its bytes count once.
gCameraBytes NamedAgainAfterItsNamerIsLeftOut()
{
    gTiffWriter tiff;
    tiff.U16(2);
    tiff.Entry(0x8769, 4, 1, 64); // the EXIF directory
    tiff.Entry(0x014A, 4, 2, 38); // sub-images: past the block, then 46
    tiff.U32(0);
    tiff.U32(0x7FFF0000);
    tiff.U32(46);
    tiff.U16(1); // 46: the sub-image, naming X
    tiff.Entry(0x014A, 4, 1, 82);
    tiff.U32(0);
    tiff.U16(1); // 64: the EXIF directory, naming X
    tiff.Entry(0xA005, 4, 1, 82);
    tiff.U32(0);
    tiff.U16(1); // 82: X
    tiff.Entry(0x0001, 2, 4, 0x00383952);
    tiff.U32(0);
    EXPECT_EQ(tiff.Here(), 100u);
    return tiff.bytes;
}

TEST(TiffLeaveOut, ManyBrokenPartsAreLeftOutInOneWalkAsOneAtATime)
{
    EXPECT_GE(ExpectTheSameAsOneAtATime(ManyKindsBroken()), 6u);
    EXPECT_EQ(ExpectTheSameAsOneAtATime(NamedAgainAfterItsNamerIsLeftOut()), 1u);

    // More than damage breaks: emptied, as one at a time empties it.
    gTiffWriter manyBroken;
    manyBroken.U16(40);
    for (uint32_t i = 0; i < 40; ++i)
        manyBroken.Entry(0x8000 + i, 7, 100, 0x7FFF0000);
    manyBroken.U32(0);
    EXPECT_EQ(ExpectTheSameAsOneAtATime(manyBroken.bytes), 33u);
}

// The EXIF blocks of the makes' fixtures, with words of their structure
// overwritten as damage does (offsets and counts past the block, small
// offsets, bytes swapped), several at once.
TEST(TiffLeaveOut, DamagedCameraBlocksLeaveTheSameAsOneAtATime)
{
    gFixtureFolder folder;
    uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    size_t multiPartWalks = 0;
    for (const gCameraFile& file : CameraFiles())
    {
        if (file.container != gCameraContainer::Jpeg)
            continue;
        SCOPED_TRACE(file.name);
        const gCameraBytes jpeg = ReadBytes(WriteCameraFile(folder, file));
        gFoundExifBlock found;
        ASSERT_TRUE(gFindExifBlock(jpeg.data(), jpeg.size(),
                                   gFilePartsOf(jpeg.data(), jpeg.size(), gFileContainer::Jpeg), &found));
        const gCameraBytes block(found.block, found.block + found.size);
        for (int variant = 0; variant < 300; ++variant)
        {
            SCOPED_TRACE(variant);
            gCameraBytes damaged = block;
            const int words = 1 + static_cast<int>(next() % 6);
            for (int w = 0; w < words; ++w)
            {
                const size_t at = 8 + 2 * (next() % ((damaged.size() - 12) / 2));
                const uint32_t kinds[] = {0x7FFF0000u, next() % 64, 0xFFFFFFF0u, next() % uint32_t(damaged.size())};
                const uint32_t value = kinds[next() % 4];
                std::memcpy(damaged.data() + at, &value, 4);
            }
            if (ExpectTheSameAsOneAtATime(damaged) >= 2)
                ++multiPartWalks;
        }
    }
    // The damage does break several parts of some blocks at once.
    EXPECT_GT(multiPartWalks, 0u);
}

} // namespace
