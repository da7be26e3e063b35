// The facts of an EXIF block that the loader's check finds once (its byte
// order, its makers' note and how the note travels), and the save that takes
// them as told: the note it carries is the one the facts describe, its
// offsets moved as they say.

#include <gtest/gtest.h>

#include "image/camera_data/camera_data_write.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/camera_data/camera_data_facts.h"
#include "image/tiff/tiff_bytes.h"
#include "tests/image/fixture_files.h"
#include "tiff_block_builder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr size_t kNoteAt = 200;
constexpr size_t kNoteSize = 148;

// An EXIF block of an Olympus camera, in one order with its note: the first
// directory names the make and the EXIF directory, which holds the note at
// kNoteAt, `declared` bytes long as the EXIF gives it. The note counts its
// offsets from the block's header: its camera type out of its entry
// (`camera` moves that offset), an equipment sub-directory written as a
// value of its own (0x2010) and a main-information one named by a pointer
// (0x4000), each with a text out of its entry.
std::vector<unsigned char> OlympusExif(bool little, size_t declared, int camera = 0)
{
    gTiffBlockBuilder block(400, little);
    block.Header();
    block.U32(4, 8);
    block.U16(8, 2);
    block.Entry(10, 0x010F, 2, 8, 40); // Make
    block.Entry(22, 0x8769, 4, 1, 60); // the EXIF directory
    block.Text(40, "OLYMPUS", 8);
    block.U16(60, 1);
    block.Entry(62, 0x927C, 7, static_cast<uint32_t>(declared), kNoteAt);
    const uint32_t base = kNoteAt;
    block.Text(base, "OLYMP\0\1\0", 8);
    block.U16(base + 8, 3);
    block.Entry(base + 10, 0x0207, 2, 6, static_cast<uint32_t>(base + 60 + camera)); // CameraType
    block.Entry(base + 22, 0x2010, 7, 38, base + 80);                                // Equipment, as a value
    block.Entry(base + 34, 0x4000, 4, 1, base + 120);                                // MainInfo, a pointer
    block.Text(base + 60, "D4040", 6);
    block.U16(base + 80, 1);
    block.Entry(base + 82, 0x0101, 2, 10, base + 100); // SerialNumber
    block.Text(base + 100, "143008611", 10);
    block.U16(base + 120, 1);
    block.Entry(base + 122, 0x0100, 2, 8, base + 140);
    block.Text(base + 140, "14-54mm", 8);
    return block.Bytes();
}

// The text an entry of the note at `note` in `tiff` points at, its offset
// counted from the header; `entry` from the note's start.
std::string TextAt(const std::vector<unsigned char>& tiff, size_t note, size_t entry)
{
    const gTiffBytes bytes(tiff.data(), tiff.size());
    const size_t count = bytes.U32(note + entry + 4);
    const size_t value = bytes.U32(note + entry + 8);
    if (count == 0 || !bytes.Fits(value, count))
        return "(outside)";
    return std::string(reinterpret_cast<const char*>(bytes.At(value)), count - 1);
}

// The first entry of the sub-directory an entry of the note names.
size_t SubEntry(const std::vector<unsigned char>& tiff, size_t note, size_t entry)
{
    return gTiffBytes(tiff.data(), tiff.size()).U32(note + entry + 8) - note + 2;
}

std::unique_ptr<gCheckedPhotoMetadata> Checked(const std::vector<unsigned char>& exif)
{
    gPhotoMetadata metadata;
    metadata.exif = exif;
    const std::vector<unsigned char> blob = gSerialisePhotoMetadata(metadata);
    return gDeserialisePhotoMetadata(blob.data(), blob.size());
}

TEST(CameraDataFacts, TheCheckFindsTheNoteOnceAndTellsHowItTravels)
{
    const struct
    {
        const char* name;
        bool little;
        size_t declared;
        int camera;
        size_t carried; // the note's size as it travels
        bool rebased;
    } rows[] = {
        {"every value inside the note, little-endian", true, kNoteSize, 0, kNoteSize, true},
        {"every value inside the note, big-endian", false, kNoteSize, 0, kNoteSize, true},
        {"its sub-directories just past its declared size", true, 80, 0, kNoteSize, true},
        {"a value before the note", true, kNoteSize, -100, kNoteSize, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<gCheckedPhotoMetadata> checked =
            Checked(OlympusExif(row.little, row.declared, row.camera));
        ASSERT_NE(checked, nullptr);
        const gCameraDataFacts& facts = checked->Facts();
        EXPECT_EQ(facts.exifBigEndian, !row.little);
        ASSERT_TRUE(facts.hasMakerNote);
        EXPECT_EQ(facts.makerNote.at, kNoteAt);
        EXPECT_EQ(facts.makerNote.size, row.declared);
        EXPECT_EQ(facts.makerNote.layout.maker, gMaker::Olympus);
        EXPECT_EQ(facts.makerNote.little, row.little);
        EXPECT_EQ(facts.carriedNote.size, row.carried);
        EXPECT_EQ(facts.canBeRebased, row.rebased);
        EXPECT_EQ(facts.offsetsFound, row.rebased);
        // The camera type's, the equipment's and its serial number's, the
        // main information's and its lens's: from the note's start.
        if (row.rebased)
            EXPECT_EQ(facts.offsets, (std::vector<uint32_t>{18, 30, 42, 90, 130}));
        else
            EXPECT_TRUE(facts.offsets.empty());
        EXPECT_EQ(std::vector<unsigned char>(facts.carriedBytes),
                  std::vector<unsigned char>(checked->Metadata().exif.begin() + kNoteAt,
                                             checked->Metadata().exif.begin() + kNoteAt + row.carried));
    }

    // A block without a note, or without a header, has only its order.
    gTiffBlockBuilder plain(64, false);
    plain.Header();
    plain.U32(4, 8);
    EXPECT_TRUE(Checked(plain.Bytes())->Facts().exifBigEndian);
    EXPECT_FALSE(Checked(plain.Bytes())->Facts().hasMakerNote);
    EXPECT_FALSE(Checked({})->Facts().exifBigEndian);
}

// The save carries the note the facts describe, grown to their size, and
// moves the offsets they found: each text reads at the note's new place.
TEST(CameraDataFacts, TheSaveMovesTheNoteAsTheFactsDescribeIt)
{
    gFixtureFolder folder;
    const std::string path = folder.File("grey.tif");
    FIBITMAP* grey = MakeFixtureBitmap(FIT_UINT16, 16, 8, 6);
    ASSERT_TRUE(SaveFixture(grey, FIF_TIFF, path, TIFF_NONE));
    for (size_t declared : {kNoteSize, size_t(80)})
    {
        SCOPED_TRACE(declared == kNoteSize ? "the whole note" : "sub-directories past its declared size");
        const std::unique_ptr<gCheckedPhotoMetadata> checked = Checked(OlympusExif(true, declared));
        ASSERT_NE(checked, nullptr);
        std::vector<unsigned char> tiff = ReadBytes(path);
        std::vector<unsigned char> saved;
        ASSERT_EQ(gWritePhotoMetadata(tiff.data(), tiff.size(), *checked, 8, 6,
                                      [&](const unsigned char* bytes, size_t size) {
                                          saved.assign(bytes, bytes + size);
                                          return true;
                                      }),
                  gPhotoMetadataWrite::Written);
        gPlacedMakerNote now;
        ASSERT_TRUE(gFindPlacedMakerNote(saved.data(), saved.size(), &now));
        EXPECT_NE(now.at, kNoteAt);
        EXPECT_EQ(now.size, kNoteSize);
        EXPECT_EQ(TextAt(saved, now.at, 10), "D4040");
        EXPECT_EQ(TextAt(saved, now.at, SubEntry(saved, now.at, 22)), "143008611");
        EXPECT_EQ(TextAt(saved, now.at, SubEntry(saved, now.at, 34)), "14-54mm");
    }
}

} // namespace
