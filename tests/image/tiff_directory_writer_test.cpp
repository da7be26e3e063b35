// What the directory writer writes, the directory reader reads back as it
// was given, in either byte order; each entry's field lies where the writer
// says, and nothing is written past what a classic TIFF's offsets reach.

#include "image/tiff/tiff_directory.h"
#include "image/tiff/tiff_directory_writer.h"

#include <gtest/gtest.h>
#include <tiff.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

TEST(TiffDirectoryWriter, TheReaderReadsWhatItWroteWhereItSays)
{
    for (const bool little : {true, false})
    {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        gTiffDirectoryWriter writer(little);
        gTiffEntry strips;
        strips.tag = TIFFTAG_STRIPOFFSETS;
        strips.type = TIFF_LONG;
        strips.count = 3;
        writer.Put(strips);
        writer.PutBytes(TIFFTAG_MODEL, TIFF_ASCII, reinterpret_cast<const unsigned char*>("Model-X"), 8);
        writer.PutNumber(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 640);
        writer.PutBytes(TIFFTAG_MAKE, TIFF_ASCII, reinterpret_cast<const unsigned char*>("Cam"), 4);
        writer.PutNumber(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
        writer.PutNumber(TIFFTAG_ORIENTATION, TIFF_SHORT, 6);
        writer.Remove(TIFFTAG_ORIENTATION);
        // Bytes held after others not held: an odd number of each, so that
        // the file's word boundaries are not the held bytes'.
        std::vector<unsigned char> held(9, 0xEE);
        const uint64_t skipped = 101;
        const uint32_t at = writer.AppendTo(&held, skipped);
        ASSERT_NE(at, 0u);
        EXPECT_EQ(at % 2, 0u);

        // The file: the bytes not held (zeros), then those held.
        std::vector<unsigned char> file(skipped, 0);
        for (const unsigned char byte : held)
            file.push_back(byte);
        const gTiffBytes bytes(file.data(), file.size(), little);
        const gTiffDirectory read(bytes, at, true);
        const uint16_t tags[] = {TIFFTAG_IMAGEWIDTH, TIFFTAG_COMPRESSION, TIFFTAG_MAKE, TIFFTAG_MODEL,
                                 TIFFTAG_STRIPOFFSETS};
        ASSERT_EQ(read.Entries(), 5u);
        ASSERT_TRUE(read.HasLink());
        EXPECT_EQ(read.Link(), 0u);
        for (uint32_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(read.Entry(i).tag, tags[i]);
            EXPECT_EQ(writer.FieldAt(tags[i]) + skipped, read.EntryAt(i) + 8) << tags[i];
        }
        EXPECT_EQ(read.Numbers(0), std::vector<uint32_t>{640});
        EXPECT_EQ(read.Numbers(1), std::vector<uint32_t>{COMPRESSION_NONE});
        EXPECT_EQ(std::memcmp(read.Entry(2).field, "Cam", 4), 0);
        // The model's value is stored after the directory, on a word.
        const gTiffEntry model = read.Entry(3);
        EXPECT_EQ(model.count, 8u);
        EXPECT_EQ(read.ValueAt(3) % 2, 0u);
        ASSERT_TRUE(bytes.Fits(read.ValueAt(3), 8));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.At(read.ValueAt(3))), 8), std::string("Model-X", 8));
        EXPECT_EQ(read.Entry(4).count, 3u);
    }
}

TEST(TiffDirectoryWriter, NothingIsWrittenPastWhatClassicOffsetsReach)
{
    gTiffDirectoryWriter writer(true);
    writer.PutBytes(TIFFTAG_MODEL, TIFF_ASCII, reinterpret_cast<const unsigned char*>("Model-X"), 8);
    // After 8 bytes held, the directory and the model's value (2 + 12 + 4
    // + 8 bytes) end 1 byte short of 4 GB, or 1 byte past it.
    const struct
    {
        uint64_t skipped;
        bool written;
    } cases[] = {{uint64_t(0xFFFFFFFF) - 1 - 8 - 26, true}, {uint64_t(0xFFFFFFFF) + 1 - 8 - 26, false}};
    for (const auto& item : cases)
    {
        std::vector<unsigned char> held(8, 0);
        EXPECT_EQ(writer.AppendTo(&held, item.skipped) != 0, item.written) << item.skipped;
    }
}
