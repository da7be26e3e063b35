// What the loader's plan of an EXIF block keeps of its directories: as many
// entries as readers take, no entry that links a directory the save did not
// write, a makers' note kept whole past an entry no reader reads, and the
// damaged counts of the directories it writes anew.

#include <gtest/gtest.h>

#include "image/camera_data/camera_block_plan.h"
#include "image/camera_data/camera_data_census.h"
#include "image/save/camera_data_warnings.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/hostile_camera_data.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr uint32_t kAscii = 2, kShort = 3, kLong = 4, kIfd = 13;
// A type TIFF does not define.
constexpr uint32_t kNoTiffType = 99;

constexpr char kLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";

gCameraBlockPlan PlanOf(const gCameraBytes& exif, gCameraCensus* census)
{
    *census = gTakeCameraCensus(exif.data(), exif.size());
    gCameraBlockPlan plan;
    EXPECT_TRUE(gPlanCameraBlock(exif, gTiffHole(), *census, &plan));
    return plan;
}

// A first directory of Make "Cam" and the EXIF and GPS pointers; an EXIF
// directory of the interoperability pointer alone; a GPS directory of
// `gpsEntries` and an interoperability directory of
// `interoperabilityEntries` SHORT entries, of tags from 1.
gCameraBytes DirectoriesOf(uint32_t gpsEntries, uint32_t interoperabilityEntries)
{
    const uint32_t exifAt = 8 + 2 + 12 * 3 + 4;
    const uint32_t gpsAt = exifAt + 2 + 12 + 4;
    const uint32_t interoperabilityAt = gpsAt + 2 + 12 * gpsEntries + 4;
    gTiffWriter tiff;
    tiff.U16(3);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.Entry(0x8825, kLong, 1, gpsAt);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(0xA005, kLong, 1, interoperabilityAt);
    tiff.U32(0);
    for (const uint32_t entries : {gpsEntries, interoperabilityEntries})
    {
        tiff.U16(entries);
        for (uint32_t tag = 1; tag <= entries; ++tag)
            tiff.Entry(tag, kShort, 1, tag);
        tiff.U32(0);
    }
    return tiff.bytes;
}

} // namespace

// Readers take a directory of 256 entries: a GPS or interoperability
// directory of so many is kept whole, one of more left out whole and named.
TEST(PlannedDirectories, ADirectoryOfAsManyEntriesAsReadersTakeIsKept)
{
    const struct
    {
        const char* name;
        uint32_t gpsEntries, interoperabilityEntries;
        size_t gpsKept, interoperabilityKept;
        const char* lost;
    } cases[] = {
        {"a GPS directory of 256 entries", 256, 1, 256, 1, ""},
        {"a GPS directory of 257 entries", 257, 1, 0, 1, "the GPS directory (257 tags)"},
        {"an interoperability directory of 256 entries", 1, 256, 1, 256, ""},
        {"an interoperability directory of 257 entries", 1, 257, 1, 0, "the interoperability directory (257 tags)"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gCameraCensus census;
        const gCameraBlockPlan plan = PlanOf(DirectoriesOf(item.gpsEntries, item.interoperabilityEntries), &census);
        EXPECT_EQ(plan.gps.size(), item.gpsKept);
        EXPECT_EQ(plan.interoperability.size(), item.interoperabilityKept);
        EXPECT_EQ(gCameraDataLostText(gCameraDataLostByPlan(census, plan)), item.lost);
    }
}

namespace
{

// A first directory of Make "Cam", the EXIF pointer and `firstExtra`; an
// EXIF directory of ISOSpeedRatings 200 and `exifExtra`; then 64 bytes.
gCameraBytes WithEntries(const std::vector<std::vector<uint32_t>>& firstExtra,
                         const std::vector<std::vector<uint32_t>>& exifExtra)
{
    const uint32_t exifAt = 8 + 2 + 12 * (2 + static_cast<uint32_t>(firstExtra.size())) + 4;
    gTiffWriter tiff;
    tiff.U16(2 + static_cast<uint32_t>(firstExtra.size()));
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.Entry(0x8769, kLong, 1, exifAt);
    for (const auto& entry : firstExtra)
        tiff.Entry(entry[0], entry[1], entry[2], entry[3]);
    tiff.U32(0);
    tiff.U16(1 + static_cast<uint32_t>(exifExtra.size()));
    tiff.Entry(0x8827, kShort, 1, 200);
    for (const auto& entry : exifExtra)
        tiff.Entry(entry[0], entry[1], entry[2], entry[3]);
    tiff.U32(0);
    tiff.bytes.resize(tiff.bytes.size() + 64, 0x55);
    return tiff.bytes;
}

} // namespace

// An entry of type IFD links a directory, and the saved file links only
// directories the save wrote: the entry is left out and named, its
// neighbours kept.
TEST(PlannedDirectories, AnEntryOfTypeIfdIsLeftOutAndNamed)
{
    // Each aims at the first directory.
    const struct
    {
        const char* name;
        gCameraBytes exif;
        const char* key;
        const char* lost;
    } cases[] = {
        {"in the first directory", WithEntries({{0xC000, kIfd, 1, 8}}, {}), "Exif.Image.0xc000",
         "1 tag of the first directory (0xC000)"},
        {"in the EXIF directory", WithEntries({}, {{0xC000, kIfd, 1, 8}}), "Exif.Photo.0xc000",
         "1 tag of the EXIF directory (0xC000)"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gPhotoMetadata metadata;
        metadata.exif = item.exif;
        metadata.census = gTakeCameraCensus(item.exif.data(), item.exif.size());
        gFixtureFolder folder;
        const std::string path = folder.File("saved.tif");
        gCameraDataOutcome outcome;
        ASSERT_EQ(WritePhotoMetadataAs(ThroughTheCheck(metadata), 30, 40, path, &outcome.exifLost),
                  gPhotoMetadataWrite::Written);
        EXPECT_EQ(gCameraDataWarnings(outcome), std::vector<std::string>{kLost + std::string(item.lost) + "."});
        const gExiv2Read saved(path);
        EXPECT_EQ(saved.Exif(item.key), "(none)");
        EXPECT_EQ(saved.Exif("Exif.Image.Make"), "Cam");
        EXPECT_EQ(saved.Exif("Exif.Photo.ISOSpeedRatings"), "200");
    }
}

// A makers' note is left out whole only for a part of it that readers
// would read wrong: an entry of a type TIFF does not define is read by no
// one, and the note around it is kept.
TEST(PlannedDirectories, AnEntryOfNoTiffTypeLeavesTheNoteWhole)
{
    gTiffWriter note;
    note.bytes.clear();
    note.U16(3);
    note.Entry(0x0001, kShort, 1, 7);
    note.Entry(0x0002, kNoTiffType, 1, 0);
    note.Entry(0x0003, kShort, 1, 9);
    note.U32(0);
    gCameraCensus census;
    const gCameraBlockPlan plan = PlanOf(ExifWithMakerNote("Canon", note.bytes), &census);
    EXPECT_TRUE(plan.noteKept);
    EXPECT_EQ(gCameraDataLostText(gCameraDataLostByPlan(census, plan)), "");
}

namespace
{

// A first directory of Make "Cam" and the EXIF pointer, linking a
// thumbnail's directory; an EXIF directory of ISOSpeedRatings 200; the
// thumbnail's JPEG of 32 bytes. `swapped`: the directory (0 none, 1 the
// EXIF, 2 the thumbnail's) whose entry count has its bytes exchanged, as
// damage leaves it.
gCameraBytes ThumbnailBlock(int swapped)
{
    const uint32_t exifAt = 8 + 2 + 12 * 2 + 4;
    const uint32_t thumbnailDirectoryAt = exifAt + 2 + 12 + 4;
    const uint32_t jpegAt = thumbnailDirectoryAt + 2 + 12 * 2 + 4;
    gTiffWriter tiff;
    tiff.U16(2);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.U32(thumbnailDirectoryAt);
    tiff.U16(1);
    tiff.Entry(0x8827, kShort, 1, 200);
    tiff.U32(0);
    tiff.U16(2);
    tiff.Entry(0x0201, kLong, 1, jpegAt);
    tiff.Entry(0x0202, kLong, 1, 32);
    tiff.U32(0);
    tiff.bytes.resize(jpegAt + 32, 0xFF);
    if (swapped != 0)
    {
        const uint32_t at = swapped == 1 ? exifAt : thumbnailDirectoryAt;
        std::swap(tiff.bytes[at], tiff.bytes[at + 1]);
    }
    return tiff.bytes;
}

} // namespace

// The plan counts the damaged entry counts of the directories it writes
// anew, not those of directories the saved file does not hold.
TEST(PlannedDirectories, OnlyTheDamagedCountsOfDirectoriesWrittenAnewAreCounted)
{
    const struct
    {
        const char* name;
        int swapped;
        size_t damaged;
    } cases[] = {
        {"the EXIF directory's count", 1, 1},
        {"the thumbnail directory's count", 2, 0},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gCameraCensus census;
        const gCameraBlockPlan plan = PlanOf(ThumbnailBlock(item.swapped), &census);
        EXPECT_EQ(plan.damagedCounts, item.damaged);
        EXPECT_EQ(plan.exif.size(), 1u);
    }
}
