// The saved file laid out from the check's plan of the EXIF block: no
// camera byte changed but the pictures' bytes cleared, every directory the
// saved file links one that TIFF readers open, and what is left out named.

#include <gtest/gtest.h>

#include "image/camera_data/camera_block_plan.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/camera_data/camera_data_census.h"
#include "image/save/camera_data_warnings.h"
#include "image/camera_data/photo_metadata.h"
#include "image/decoder/camera_read/exif_block.h"
#include "image/tiff/tiff_directory.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/hostile_camera_data.h"
#include "tests/image/saved_tags.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

// The errors libtiff's own readers give on the file: its first directory,
// and its EXIF and GPS directories where the first links them.
std::vector<std::string> LibtiffErrors(const std::string& path)
{
    std::vector<std::string> errors;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(
        options,
        [](TIFF*, void* data, const char* module, const char* format, va_list arguments) {
            char text[512];
            std::vsnprintf(text, sizeof text, format, arguments);
            static_cast<std::vector<std::string>*>(data)->push_back(std::string(module ? module : "") + ": " + text);
            return 1;
        },
        &errors);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
    {
        errors.push_back("not opened");
        return errors;
    }
    toff_t exif = 0, gps = 0;
    const bool hasExif = TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif) == 1;
    const bool hasGps = TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps) == 1;
    if (hasExif && !TIFFReadEXIFDirectory(tiff, exif))
        errors.push_back("no EXIF directory read");
    if (hasGps && !TIFFReadGPSDirectory(tiff, gps))
        errors.push_back("no GPS directory read");
    TIFFClose(tiff);
    return errors;
}

// `metadata` through the check, saved with a 30 x 40 picture as `path`; the
// save's warnings.
std::vector<std::string> SaveChecked(const gPhotoMetadata& metadata, const std::string& path)
{
    const gCheckedPhotoMetadata checked = ThroughTheCheck(metadata);
    gCameraDataOutcome outcome;
    outcome.leftOut = checked.Metadata().leftOut;
    EXPECT_EQ(WritePhotoMetadataAs(checked, 30, 40, path, &outcome.exifLost), gPhotoMetadataWrite::Written);
    return gCameraDataWarnings(outcome);
}

std::vector<std::string> SaveBlock(const gCameraBytes& exif, const std::string& path)
{
    gPhotoMetadata metadata;
    metadata.exif = exif;
    metadata.census = gTakeCameraCensus(exif.data(), exif.size());
    return SaveChecked(metadata, path);
}

constexpr char kLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";

// A first directory (Make "Cam", an EXIF pointer and, when `gpsType` is
// not 0, a GPS pointer of that type), an EXIF directory of ExposureTime
// (1/200) and an interoperability pointer, a GPS directory of
// GPSLatitudeRef "N", an interoperability directory of its index "R98".
// `exifType` and `exifCount` are the EXIF pointer's; `firstExtra` entries
// join the first directory; `gpsAtInteroperability` aims the GPS pointer at
// the interoperability directory.
struct gShape
{
    uint32_t exifType = kLong;
    uint32_t exifCount = 1;
    bool soundExifPointerAfter = false;
    bool exifAtGps = false; // the first EXIF pointer aims at the GPS directory
    uint32_t gpsType = kLong;
    bool gpsAtInteroperability = false;
    std::vector<std::vector<uint32_t>> firstExtra; // tag, type, count, field
};

gCameraBytes Shaped(const gShape& shape)
{
    const uint32_t firstEntries = 2 + (shape.soundExifPointerAfter ? 1 : 0) + uint32_t(shape.firstExtra.size()) + 1;
    const uint32_t exifAt = 8 + 2 + 12 * firstEntries + 4;
    const uint32_t exposureAt = exifAt + 2 + 24 + 4;
    const uint32_t gpsAt = exposureAt + 8;
    const uint32_t interoperabilityAt = gpsAt + 2 + 12 + 4;
    gTiffWriter tiff;
    tiff.U16(firstEntries);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    for (const auto& extra : shape.firstExtra)
        tiff.Entry(extra[0], extra[1], extra[2], extra[3]);
    tiff.Entry(0x8769, shape.exifType, shape.exifCount, shape.exifAtGps ? gpsAt : exifAt);
    if (shape.soundExifPointerAfter)
        tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.Entry(0x8825, shape.gpsType, shape.gpsType == kUndefined ? 4 : 1,
               shape.gpsAtInteroperability ? interoperabilityAt : gpsAt);
    tiff.U32(0);
    EXPECT_EQ(tiff.Here(), exifAt);
    tiff.U16(2);
    tiff.Entry(0x829A, kRational, 1, exposureAt);
    tiff.Entry(0xA005, kLong, 1, interoperabilityAt);
    tiff.U32(0);
    tiff.U32(1);
    tiff.U32(200);
    tiff.U16(1);
    tiff.Entry(0x0001, kAscii, 2, 0x4E);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(0x0001, kAscii, 4, 0x00383952);
    tiff.U32(0);
    return tiff.bytes;
}

} // namespace

// Pointers of a type other than LONG or IFD, a GPS pointer aimed at the
// interoperability directory, and the first directory's tags that describe
// other pictures or another kind of file: the saved file links only
// directories the check walked, each written anew, and libtiff reads them
// all; what is left out is named.
TEST(CameraBlockPlan, TheSavedDirectoriesAreOnlyThoseTheCheckWalked)
{
    gShape exifUndefined;
    exifUndefined.exifType = kUndefined;
    exifUndefined.exifCount = 4;
    gShape exifShortBeforeLong;
    exifShortBeforeLong.exifType = kShort;
    exifShortBeforeLong.exifCount = 2;
    exifShortBeforeLong.soundExifPointerAfter = true;
    exifShortBeforeLong.exifAtGps = true;
    gShape gpsUndefined;
    gpsUndefined.gpsType = kUndefined;
    gShape gpsAtInteroperability;
    gpsAtInteroperability.gpsAtInteroperability = true;
    gShape otherKinds; // a layer block, a DNG's version, a count of 0
    otherKinds.firstExtra = {
        {0x935C, kUndefined, 4, 0x01020304}, {0xC612, kByte, 4, 0x00000101}, {0x013B, kAscii, 0, 0}};
    const struct
    {
        const char* name;
        gShape shape;
        const char* exposure; // Exif.Photo.ExposureTime as saved
        const char* latitude; // Exif.GPSInfo.GPSLatitudeRef
        const char* index;    // Exif.Iop.InteroperabilityIndex
        std::vector<std::string> warnings;
    } cases[] = {
        {"sound", gShape(), "1/200", "N", "R98", {}},
        {"an EXIF pointer typed UNDEFINED",
         exifUndefined,
         "(none)",
         "N",
         "(none)",
         {std::string(kLost) + "the EXIF directory."}},
        {"an EXIF pointer typed SHORT, aimed at the GPS directory, before a sound one",
         exifShortBeforeLong,
         "1/200",
         "N",
         "R98",
         {}},
        {"a GPS pointer typed UNDEFINED",
         gpsUndefined,
         "1/200",
         "(none)",
         "R98",
         {std::string(kLost) + "the GPS directory."}},
        // The directory is read as the GPS directory, as it was first named.
        {"a GPS pointer aimed at the interoperability directory",
         gpsAtInteroperability,
         "1/200",
         "R98",
         "(none)",
         {std::string(kLost) + "the interoperability directory."}},
        {"ImageSourceData, DNGVersion and an Artist of count 0", otherKinds, "1/200", "N", "R98", {}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const std::string path = folder.File("saved.tif");
        EXPECT_EQ(SaveBlock(Shaped(item.shape), path), item.warnings);
        EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());
        const gExiv2Read saved(path);
        EXPECT_EQ(saved.Exif("Exif.Image.Make"), "Cam");
        EXPECT_EQ(saved.Exif("Exif.Photo.ExposureTime"), item.exposure);
        EXPECT_EQ(saved.Exif("Exif.GPSInfo.GPSLatitudeRef"), item.latitude);
        EXPECT_EQ(saved.Exif("Exif.Iop.InteroperabilityIndex"), item.index);
        EXPECT_EQ(saved.Exif("Exif.Image.0x935c"), "(none)");
        EXPECT_EQ(saved.Exif("Exif.Image.DNGVersion"), "(none)");
        EXPECT_EQ(saved.Exif("Exif.Image.Artist"), "(none)");
    }
}

namespace
{

// The block sent with the bytes [at, at + bytes) left out as a hole.
gPhotoMetadata WithHole(const gCameraBytes& block, uint32_t at, uint32_t bytes)
{
    gPhotoMetadata metadata;
    metadata.census = gTakeCameraCensus(block.data(), block.size());
    const size_t end = std::min<size_t>(block.size(), size_t(at) + bytes);
    metadata.exif.assign(block.begin(), block.begin() + std::min<size_t>(at, block.size()));
    metadata.exif.insert(metadata.exif.end(), block.begin() + end, block.end());
    metadata.exifHole = {at, bytes};
    return metadata;
}

} // namespace

// The decoding process leaves a TIFF's picture out of the block it sends:
// what a hole hides of the camera data reads as lying outside the block,
// left out by the smallest part and named, and a hole that is no hole in
// the block refuses what was sent.
TEST(CameraBlockPlan, WhatAHoleHidesIsLeftOutAndNamed)
{
    // Shaped(gShape()): the exposure time's value at 80, the GPS directory
    // at 88, the interoperability directory at 106, 124 bytes in all.
    const gCameraBytes block = Shaped(gShape());
    ASSERT_EQ(block.size(), 124u);
    const struct
    {
        const char* name;
        uint32_t at, bytes;
        const char* exposure;
        const char* latitude;
        std::vector<std::string> warnings;
    } cases[] = {
        {"the exposure time's value", 80, 8, "(none)", "N", {std::string(kLost) + "the EXIF directory (1 tag)."}},
        {"the GPS directory", 88, 18, "1/200", "(none)", {std::string(kLost) + "the GPS directory (1 tag)."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const std::string path = folder.File("saved.tif");
        EXPECT_EQ(SaveChecked(WithHole(block, item.at, item.bytes), path), item.warnings);
        EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());
        const gExiv2Read saved(path);
        EXPECT_EQ(saved.Exif("Exif.Image.Make"), "Cam");
        EXPECT_EQ(saved.Exif("Exif.Photo.ExposureTime"), item.exposure);
        EXPECT_EQ(saved.Exif("Exif.GPSInfo.GPSLatitudeRef"), item.latitude);
        EXPECT_EQ(saved.Exif("Exif.Iop.InteroperabilityIndex"), "R98");
    }

    const struct
    {
        const char* name;
        uint32_t at, bytes;
        bool taken;
    } holes[] = {
        {"in the middle", 88, 18, true},
        {"over the header", 4, 8, false},
        {"at the end of what is held", 124, 16, false},
        {"past a classic TIFF's offsets", 88, 0xFFFFFF00u, false},
        {"of no bytes somewhere", 88, 0, false},
    };
    for (const auto& hole : holes)
    {
        SCOPED_TRACE(hole.name);
        gPhotoMetadata sent = WithHole(block, hole.at, hole.bytes);
        if (hole.at >= block.size())
            sent.exif = block;
        const gCameraBytes blob = gSerialisePhotoMetadata(sent);
        EXPECT_EQ(gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(sent)) != nullptr, hole.taken);
    }
}

namespace
{

// A first directory of the camera's orientation (6) and its own colour
// profile (0x8773), an EXIF directory of its version alone of the pixel
// tags, its ComponentsConfiguration and a makers' note of 16 bytes of no
// layout known, and a thumbnail's directory whose JPEG of 32 bytes starts
// at the note's last byte.
struct gThumbnailBlock
{
    gCameraBytes bytes;
    uint32_t note = 0, thumbnail = 0;
    static constexpr uint32_t kNoteBytes = 16, kThumbnailBytes = 32;
};

gThumbnailBlock ThumbnailOverlappingTheNote()
{
    gThumbnailBlock block;
    const uint32_t exifAt = 8 + 2 + 12 * 4 + 4;
    const uint32_t thumbnailDirectoryAt = exifAt + 2 + 12 * 3 + 4;
    const uint32_t profileAt = thumbnailDirectoryAt + 2 + 12 * 2 + 4;
    block.note = profileAt + 8;
    block.thumbnail = block.note + gThumbnailBlock::kNoteBytes - 1;
    gTiffWriter tiff;
    tiff.U16(4);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.Entry(0x0112, kShort, 1, 6);
    tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.Entry(0x8773, kUndefined, 8, profileAt);
    tiff.U32(thumbnailDirectoryAt);
    tiff.U16(3);
    tiff.Entry(0x9000, kUndefined, 4, 0x30333230); // "0230"
    tiff.Entry(0x9101, kUndefined, 4, 0x00030201);
    tiff.Entry(0x927C, kUndefined, gThumbnailBlock::kNoteBytes, block.note);
    tiff.U32(0);
    tiff.U16(2);
    tiff.Entry(0x0201, kLong, 1, block.thumbnail);
    tiff.Entry(0x0202, kLong, 1, gThumbnailBlock::kThumbnailBytes);
    tiff.U32(0);
    EXPECT_EQ(tiff.Here(), profileAt);
    for (int i = 0; i < 8; ++i)
        tiff.bytes.push_back(0x50);
    tiff.bytes.resize(block.thumbnail + gThumbnailBlock::kThumbnailBytes, 0xAA);
    std::fill(tiff.bytes.begin() + block.thumbnail, tiff.bytes.end(), 0xFF);
    block.bytes = tiff.bytes;
    return block;
}

} // namespace

// The saved file holds the block's every byte as the camera wrote it but
// the thumbnail's, cleared where it does not meet the note (the note kept
// whole); its first and EXIF directories describe the saved picture: the
// orientation 1, no profile of the camera's, no ComponentsConfiguration,
// the picture's size and colour space beside the camera's EXIF version.
TEST(CameraBlockPlan, TheSavedFileClearsTheThumbnailButForTheNoteAndDescribesTheSavedPicture)
{
    const gThumbnailBlock block = ThumbnailOverlappingTheNote();
    gFixtureFolder folder;
    const std::string path = folder.File("saved.tif");
    EXPECT_EQ(SaveBlock(block.bytes, path), std::vector<std::string>());
    const gCameraBytes saved = ReadBytes(path);
    ASSERT_GE(saved.size(), block.bytes.size());
    for (size_t i = 8; i < block.bytes.size(); ++i)
    {
        const bool thumbnail = i >= block.thumbnail && i != block.note + gThumbnailBlock::kNoteBytes - 1;
        ASSERT_EQ(saved[i], thumbnail ? 0 : block.bytes[i]) << i;
    }
    EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());
    const gExiv2Read read(path);
    EXPECT_EQ(read.Exif("Exif.Image.Orientation"), "1");
    EXPECT_EQ(read.Exif("Exif.Image.InterColorProfile"), "(none)");
    EXPECT_EQ(read.Exif("Exif.Photo.ExifVersion"), "48 50 51 48");
    EXPECT_EQ(read.Exif("Exif.Photo.ComponentsConfiguration"), "(none)");
    EXPECT_EQ(read.Exif("Exif.Photo.PixelXDimension"), "30");
    EXPECT_EQ(read.Exif("Exif.Photo.PixelYDimension"), "40");
    EXPECT_EQ(read.Exif("Exif.Photo.ColorSpace"), "65535");
    EXPECT_FALSE(read.HasThumbnail());
}

// Real cameras' blocks (a value where the EXIF directory's link would lie,
// in big-endian EXIF; a big-endian note inside little-endian EXIF; an entry
// of count 0; an empty GPS directory; a colour thumbnail), loaded and saved
// through the decoding process: every byte of the block is saved at its own
// offset but the thumbnail's, cleared; libtiff reads the saved directories;
// every tag with a value reads the same, and nothing is told lost.
TEST(CameraBlockPlan, RealCameraBlocksAreSavedAsTheCameraWroteThemButTheirThumbnails)
{
    const std::string folder = std::string(MZ_TEST_DATA_DIR) + "/camera-files/";
    for (const char* name :
         {"exposure-overlaps-link.jpg", "samsung-gear360-note-other-order.jpg", "hp-c812-zero-count-entry.jpg",
          "nikon-e5700-empty-gps-directory.jpg", "vivitar-x30-thumbnail.jpg"})
    {
        SCOPED_TRACE(name);
        const std::string source = folder + name;
        gFixtureFolder out;
        const std::string path = out.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, path), std::vector<std::string>());
        EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());

        const gCameraBytes file = ReadBytes(source);
        gFoundExifBlock found;
        ASSERT_TRUE(gFindExifBlock(file.data(), file.size(),
                                   gFilePartsOf(file.data(), file.size(), gFileContainer::Jpeg), &found));
        const gExiv2Read original(source);
        const std::string thumbnailAt = original.Exif("Exif.Thumbnail.JPEGInterchangeFormat");
        const std::string thumbnailBytes = original.Exif("Exif.Thumbnail.JPEGInterchangeFormatLength");
        const size_t from = thumbnailAt == "(none)" ? found.size : std::strtoul(thumbnailAt.c_str(), nullptr, 10);
        const size_t to =
            thumbnailAt == "(none)" ? found.size : from + std::strtoul(thumbnailBytes.c_str(), nullptr, 10);
        const gCameraBytes saved = ReadBytes(path);
        ASSERT_GE(saved.size(), found.size);
        size_t changed = 0;
        for (size_t i = 8; i < found.size; ++i)
            changed += saved[i] != (i >= from && i < to ? 0 : found.block[i]);
        EXPECT_EQ(changed, 0u);

        const gExiv2Read written(path);
        for (const Exiv2::Exifdatum& datum : original.image->exifData())
        {
            if (SaveWritesAnew(Exiv2::ExifKey(datum.key())) || datum.count() == 0)
                continue;
            EXPECT_EQ(written.Exif(datum.key().c_str()), datum.toString()) << datum.key();
        }
        EXPECT_FALSE(written.HasThumbnail());
    }
}

// A note of a layout no one knows whose values lie inside it by either
// place they may count from: only its values stored apart are looked for
// outside the block, not the four bytes of those held in their entries.
// It is kept whole, and so is a Canon note of 65,535 entries (more than
// readers read), with nothing told lost.
TEST(CameraBlockPlan, NotesAreKeptWholeWhereTheirValuesLieInTheBlock)
{
    // At 100 from the header, 200 bytes: a directory of two entries, a SHORT
    // held in its entry (which read as an offset lies far past the block)
    // and 8 bytes at 150 from the header, 50 into the note: inside it by
    // either count.
    gTiffWriter note;
    note.bytes.clear();
    note.U16(2);
    note.Entry(0x0001, kShort, 1, 0xFFFF);
    note.Entry(0x0002, kAscii, 8, 150);
    note.bytes.resize(200, 0x41);
    gTiffWriter canon;
    canon.bytes.clear();
    canon.U16(65535);
    for (uint32_t tag = 0; tag < 65535; ++tag)
        canon.Entry(tag, kShort, 1, tag);
    canon.U32(0);
    const struct
    {
        const char* name;
        gCameraBytes exif;
    } cases[] = {
        {"a note of no layout known", ExifWithMakerNote("Acme", note.bytes)},
        {"a Canon note of 65,535 entries", ExifWithMakerNote("Canon", canon.bytes)},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gCameraCensus census = gTakeCameraCensus(item.exif.data(), item.exif.size());
        gCameraBlockPlan plan;
        ASSERT_TRUE(gPlanCameraBlock(item.exif, gTiffHole(), census, &plan));
        EXPECT_TRUE(plan.noteKept);
        EXPECT_EQ(gCameraDataLostText(gCameraDataLostByPlan(census, plan)), "");
    }
}

// The directories written anew after the block, and the values they store
// apart, stand on even offsets of the file (TIFF's word boundary), also
// after a block of odd length; the IPTC datasets are stored as LONG values,
// as TIFF readers take them.
TEST(CameraBlockPlan, TheDirectoriesWrittenAnewStandOnWordsAfterABlockOfOddLength)
{
    gPhotoMetadata metadata;
    metadata.exif = Shaped(gShape());
    if (metadata.exif.size() % 2 == 0)
        metadata.exif.push_back(0);
    // One dataset, Keywords "dusk": 9 bytes, three LONG values.
    metadata.iptc = {0x1C, 0x02, 0x19, 0x00, 0x04, 'd', 'u', 's', 'k'};
    gFixtureFolder folder;
    const std::string path = folder.File("saved.tif");
    ASSERT_EQ(WritePhotoMetadataAs(ThroughTheCheck(metadata), 30, 40, path), gPhotoMetadataWrite::Written);
    EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());

    const gCameraBytes saved = ReadBytes(path);
    const gTiffBytes tiff(saved.data(), saved.size());
    ASSERT_TRUE(tiff.HasHeader());
    std::vector<uint64_t> directories = {tiff.U32(4)};
    size_t walked = 0;
    bool iptcSeen = false;
    for (size_t d = 0; d < directories.size(); ++d)
    {
        SCOPED_TRACE(directories[d]);
        EXPECT_EQ(directories[d] % 2, 0u);
        const gTiffDirectory directory(tiff, directories[d], d == 0);
        ASSERT_TRUE(directory.Readable());
        for (uint32_t i = 0; i < directory.Entries(); ++i)
        {
            const gTiffEntry entry = directory.Entry(i);
            if (!entry.Inline())
            {
                EXPECT_EQ(directory.ValueAt(i) % 2, 0u) << entry.tag;
            }
            if (entry.tag == 0x8769 || entry.tag == 0x8825 || entry.tag == 0xA005)
                directories.push_back(directory.Numbers(i).at(0));
            if (entry.tag == 0x83BB)
            {
                iptcSeen = true;
                EXPECT_EQ(entry.type, kLong);
                EXPECT_EQ(entry.count, 3u);
            }
        }
        ++walked;
    }
    EXPECT_EQ(walked, 4u); // the first, EXIF, GPS and interoperability directories
    EXPECT_TRUE(iptcSeen);
    EXPECT_EQ(gExiv2Read(path).Keywords(), (std::vector<std::string>{"dusk"}));
}

// A damaged entry count is a fact of the plan: the directories read as the
// entries they really hold are counted, the sound ones not.
TEST(CameraBlockPlan, DamagedCountsAreCounted)
{
    const gCameraBytes sound = Shaped(gShape());
    gCameraBytes gpsSwapped = sound; // the GPS count of 1 read as 256
    gCameraBytes twoSwapped = sound; // the EXIF count of 2 as 512 too
    const uint32_t exifAt = 8 + 2 + 12 * 3 + 4;
    const uint32_t gpsAt = exifAt + 2 + 24 + 4 + 8;
    for (gCameraBytes* block : {&gpsSwapped, &twoSwapped})
        std::swap((*block)[gpsAt], (*block)[gpsAt + 1]);
    std::swap(twoSwapped[exifAt], twoSwapped[exifAt + 1]);
    const struct
    {
        const char* name;
        gCameraBytes exif;
        size_t damaged;
    } cases[] = {{"sound", sound, 0}, {"the GPS count", gpsSwapped, 1}, {"the GPS and EXIF counts", twoSwapped, 2}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gCameraBlockPlan plan;
        ASSERT_TRUE(
            gPlanCameraBlock(item.exif, gTiffHole(), gTakeCameraCensus(item.exif.data(), item.exif.size()), &plan));
        EXPECT_EQ(plan.damagedCounts, item.damaged);
        EXPECT_EQ(plan.gps.size(), 1u);
    }
}

namespace
{

// A first directory of Make "Camera1", Model "Model-X", PageName "preview"
// and DocumentName "roll 12" (each stored apart), `extra` entries and an
// EXIF pointer, linking a thumbnail's directory when `thumbnailOverAll`; an
// EXIF directory of a UserComment of 16 bytes; then 32 bytes of picture.
// The thumbnail's JPEG, or with `extra` the first directory's strips, are
// the whole block from its first directory on.
struct gCoveredBlock
{
    gCameraBytes bytes;
    uint32_t picture = 0; // where the bytes of no camera data start
};

gCoveredBlock PictureOverCameraData(bool thumbnailOverAll, bool stripsOverAll)
{
    const uint32_t firstEntries = 5 + (stripsOverAll ? 2 : 0);
    const uint32_t exifAt = 8 + 2 + 12 * firstEntries + 4;
    const uint32_t thumbnailAt = exifAt + 2 + 12 + 4;
    const uint32_t valuesAt = thumbnailAt + (thumbnailOverAll ? 2 + 24 + 4 : 0);
    const uint32_t size = valuesAt + 4 * 8 + 16 + 32;
    gTiffWriter tiff;
    tiff.U16(firstEntries);
    tiff.Entry(0x010D, kAscii, 8, valuesAt + 24);
    tiff.Entry(0x010F, kAscii, 8, valuesAt);
    tiff.Entry(0x0110, kAscii, 8, valuesAt + 8);
    if (stripsOverAll)
        tiff.Entry(0x0111, kLong, 1, 8);
    if (stripsOverAll)
        tiff.Entry(0x0117, kLong, 1, size - 8);
    tiff.Entry(0x011D, kAscii, 8, valuesAt + 16);
    tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.U32(thumbnailOverAll ? thumbnailAt : 0);
    tiff.U16(1);
    tiff.Entry(0x9286, kUndefined, 16, valuesAt + 32);
    tiff.U32(0);
    if (thumbnailOverAll)
    {
        tiff.U16(2);
        tiff.Entry(0x0201, kLong, 1, 8);
        tiff.Entry(0x0202, kLong, 1, size - 8);
        tiff.U32(0);
    }
    EXPECT_EQ(tiff.Here(), valuesAt);
    for (const char* text : {"Camera1", "Model-X", "preview", "roll 12"})
        tiff.bytes.insert(tiff.bytes.end(), text, text + 8);
    const char comment[] = "ASCII\0\0\0fine day";
    tiff.bytes.insert(tiff.bytes.end(), comment, comment + 16);
    gCoveredBlock block;
    block.picture = tiff.Here();
    tiff.bytes.resize(size, 0xAA);
    EXPECT_EQ(block.picture, size - 32);
    block.bytes = tiff.bytes;
    return block;
}

} // namespace

// A thumbnail or strips that a camera (or an editor) aimed over the camera
// data clear only the bytes nothing else keeps: the directories, the values
// kept (Make, Model, the page's and document's names, the user's comment)
// are saved as the camera wrote them, and nothing is told lost.
TEST(CameraBlockPlan, APictureOverCameraDataClearsOnlyItsOwnBytes)
{
    const struct
    {
        const char* name;
        bool thumbnail, strips;
    } cases[] = {
        {"a thumbnail over the whole block", true, false},
        {"the first directory's strips over the whole block", false, true},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gCoveredBlock block = PictureOverCameraData(item.thumbnail, item.strips);
        gFixtureFolder folder;
        const std::string path = folder.File("saved.tif");
        EXPECT_EQ(SaveBlock(block.bytes, path), std::vector<std::string>());
        const gCameraBytes saved = ReadBytes(path);
        ASSERT_GE(saved.size(), block.bytes.size());
        for (size_t i = 8; i < block.bytes.size(); ++i)
            ASSERT_EQ(saved[i], i >= block.picture ? 0 : block.bytes[i]) << i;
        EXPECT_EQ(LibtiffErrors(path), std::vector<std::string>());
        const gExiv2Read read(path);
        EXPECT_EQ(read.Exif("Exif.Image.Make"), "Camera1");
        EXPECT_EQ(read.Exif("Exif.Image.Model"), "Model-X");
        EXPECT_EQ(read.Exif("Exif.Image.PageName"), "preview");
        EXPECT_EQ(read.Exif("Exif.Image.DocumentName"), "roll 12");
        EXPECT_EQ(read.Exif("Exif.Photo.UserComment"), "charset=Ascii fine day");
    }
}

// A kept note's value that lies outside the note, under a thumbnail, is
// kept as the camera wrote it.
TEST(CameraBlockPlan, AThumbnailOverANotesValueClearsNoneOfIt)
{
    // A Canon note of one entry whose value, counted from the header, lies
    // right after the note; then a thumbnail's directory whose JPEG is that
    // value, linked from the first directory.
    const uint32_t noteBytes = 2 + 12 + 4;
    const uint32_t valueAt = static_cast<uint32_t>(ExifWithMakerNote("Canon", gCameraBytes(noteBytes)).size());
    gTiffWriter note;
    note.bytes.clear();
    note.U16(1);
    note.Entry(0x0006, kAscii, 8, valueAt);
    note.U32(0);
    gTiffWriter tiff;
    tiff.bytes = ExifWithMakerNote("Canon", note.bytes);
    ASSERT_EQ(tiff.Here(), valueAt);
    const char value[] = "EOS 5x\0";
    tiff.bytes.insert(tiff.bytes.end(), value, value + 8);
    const uint32_t thumbnailAt = tiff.Here();
    tiff.U16(2);
    tiff.Entry(0x0201, kLong, 1, valueAt);
    tiff.Entry(0x0202, kLong, 1, 8);
    tiff.U32(0);
    const uint32_t firstLink = 8 + 2 + 2 * 12;
    for (uint32_t k = 0; k < 4; ++k)
        tiff.bytes[firstLink + k] = static_cast<unsigned char>(thumbnailAt >> (8 * k));

    const gCameraCensus census = gTakeCameraCensus(tiff.bytes.data(), tiff.bytes.size());
    gCameraBlockPlan plan;
    ASSERT_TRUE(gPlanCameraBlock(tiff.bytes, gTiffHole(), census, &plan));
    EXPECT_TRUE(plan.noteKept);
    for (const gBlockRange& range : plan.cleared)
        EXPECT_TRUE(range.to <= valueAt || range.from >= valueAt + 8) << range.from << "-" << range.to;
    EXPECT_EQ(gCameraDataLostText(gCameraDataLostByPlan(census, plan)), "");
}

namespace
{

// A first directory of Make "Cam", `firstExtra` SHORT entries of tags from
// 0xC000 and an EXIF pointer; an EXIF directory of `exifExtra` SHORT
// entries of tags from 0xC000 and an interoperability pointer; an
// interoperability directory of its index "R98".
gCameraBytes ManyEntries(uint32_t firstExtra, uint32_t exifExtra)
{
    const uint32_t exifAt = 8 + 2 + 12 * (firstExtra + 2) + 4;
    const uint32_t interoperabilityAt = exifAt + 2 + 12 * (exifExtra + 1) + 4;
    gTiffWriter tiff;
    tiff.U16(firstExtra + 2);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    for (uint32_t k = 0; k < firstExtra; ++k)
        tiff.Entry(0xC000 + k, kShort, 1, k);
    tiff.Entry(0x8769, kLong, 1, exifAt);
    tiff.U32(0);
    tiff.U16(exifExtra + 1);
    tiff.Entry(0xA005, kLong, 1, interoperabilityAt);
    for (uint32_t k = 0; k < exifExtra; ++k)
        tiff.Entry(0xC000 + k, kShort, 1, k);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(0x0001, kAscii, 4, 0x00383952);
    tiff.U32(0);
    return tiff.bytes;
}

// A first directory of Make "Camera1" and Model "Model-X" stored apart and
// UNDEFINED entries of tags from 0xC000, of the counts `valueBytes`, each
// naming the same value after them, and `padding` bytes after it.
gCameraBytes EntriesNamingOneValue(const std::vector<uint32_t>& valueBytes, uint32_t padding = 0)
{
    const uint32_t shared = static_cast<uint32_t>(valueBytes.size());
    const uint32_t valuesAt = 8 + 2 + 12 * (shared + 2) + 4;
    gTiffWriter tiff;
    tiff.U16(shared + 2);
    tiff.Entry(0x010F, kAscii, 8, valuesAt);
    tiff.Entry(0x0110, kAscii, 8, valuesAt + 8);
    for (uint32_t k = 0; k < shared; ++k)
        tiff.Entry(0xC000 + k, kUndefined, valueBytes[k], valuesAt + 16);
    tiff.U32(0);
    for (const char* text : {"Camera1", "Model-X"})
        tiff.bytes.insert(tiff.bytes.end(), text, text + 8);
    tiff.bytes.resize(tiff.bytes.size() + *std::max_element(valueBytes.begin(), valueBytes.end()) + padding, 'v');
    return tiff.bytes;
}

// A first directory of Make "Cam", an EXIF pointer of `namings` values
// each naming the EXIF directory (of ExposureTime 1/200), and a GPS pointer
// to a GPS directory of GPSLatitudeRef "N".
gCameraBytes ExifNamedOverAndOver(uint32_t namings)
{
    const uint32_t valuesAt = 8 + 2 + 12 * 3 + 4;
    const uint32_t exifAt = valuesAt + 4 * namings;
    const uint32_t gpsAt = exifAt + 2 + 12 + 4;
    gTiffWriter tiff;
    tiff.U16(3);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.Entry(0x8769, kLong, namings, valuesAt);
    tiff.Entry(0x8825, kLong, 1, gpsAt);
    tiff.U32(0);
    for (uint32_t k = 0; k < namings; ++k)
        tiff.U32(exifAt);
    tiff.U16(1);
    tiff.Entry(0x829A, kLong, 1, 200);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(0x0001, kAscii, 2, 0x4E);
    tiff.U32(0);
    return tiff.bytes;
}

std::vector<uint16_t> Tags(const std::vector<gTiffEntry>& entries)
{
    std::vector<uint16_t> tags;
    for (const gTiffEntry& entry : entries)
        tags.push_back(entry.tag);
    return tags;
}

} // namespace

// What is left out takes with it what hangs from it, and no more: a first
// directory with no room for the saved picture's own entries goes whole, an
// EXIF directory of too many entries with the interoperability directory it
// links. Of values stored apart past the block's bytes, the fewest
// entries are left out that bring them within, and named: of 200 entries
// naming one value of 4,096 bytes, as many as the block's bytes hold stay
// beside Make and Model.
TEST(CameraBlockPlan, APartLeftOutTakesWhatHangsFromItAndNoMore)
{
    const struct
    {
        const char* name;
        gCameraBytes exif;
        size_t first, exif_, interoperability;
        std::vector<uint16_t> firstTags; // when not empty, the first directory's planned tags
        const char* lost;
    } cases[] = {
        {"a first directory of 226 entries", ManyEntries(224, 0), 0, 0, 1, {}, "the first directory (225 tags)"},
        {"a first directory of 225 entries", ManyEntries(223, 0), 224, 0, 1, {}, ""},
        {"an EXIF directory of 253 entries",
         ManyEntries(0, 253),
         1,
         0,
         0,
         {},
         "the EXIF directory (253 tags), the interoperability directory (1 tag)"},
        {"an EXIF directory of 252 entries", ManyEntries(0, 252), 1, 252, 1, {}, ""},
        {"200 entries naming one value",
         EntriesNamingOneValue(std::vector<uint32_t>(200, 4096)),
         3,
         0,
         0,
         {0x010F, 0x0110, 0xC000},
         "199 tags of the first directory"},
        // The pointer is left out where it names its directory again, the
        // GPS directory after it is kept: the census is the same walk's.
        {"an EXIF pointer naming its directory 513 times",
         ExifNamedOverAndOver(513),
         1,
         0,
         0,
         {},
         "the EXIF directory"},
        // 10,112 bytes in 6,186: without the first, the other two fit.
        {"a large value before two smaller",
         EntriesNamingOneValue({4096, 3000, 3000}, 2000),
         4,
         0,
         0,
         {0x010F, 0x0110, 0xC001, 0xC002},
         "1 tag of the first directory (0xC000)"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gCameraCensus census = gTakeCameraCensus(item.exif.data(), item.exif.size());
        gCameraBlockPlan plan;
        ASSERT_TRUE(gPlanCameraBlock(item.exif, gTiffHole(), census, &plan));
        EXPECT_EQ(plan.first.size(), item.first);
        EXPECT_EQ(plan.exif.size(), item.exif_);
        EXPECT_EQ(plan.interoperability.size(), item.interoperability);
        if (!item.firstTags.empty())
        {
            EXPECT_EQ(Tags(plan.first), item.firstTags);
        }
        EXPECT_EQ(gCameraDataLostText(gCameraDataLostByPlan(census, plan)), item.lost);
    }
}

// The link after a directory whose entry count is damaged may lie anywhere
// past its real entries: it is not followed, that of a sound count is.
TEST(CameraBlockPlan, TheLinkOfADamagedCountIsNotFollowed)
{
    gTiffWriter tiff;
    tiff.U16(1);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.U32(26);
    tiff.U16(0);
    tiff.U32(0);
    const gCameraBytes sound = tiff.bytes;
    gCameraBytes swapped = sound; // 1 read as 256
    std::swap(swapped[8], swapped[9]);
    const gTiffDirectory soundRead(gTiffBytes(sound.data(), sound.size(), true), 8, true);
    const gTiffDirectory swappedRead(gTiffBytes(swapped.data(), swapped.size(), true), 8, true);
    EXPECT_EQ(soundRead.Link(), 26u);
    ASSERT_TRUE(swappedRead.CountDamaged());
    EXPECT_EQ(swappedRead.Entries(), 1u);
    EXPECT_FALSE(swappedRead.HasLink());
    EXPECT_EQ(swappedRead.Link(), 0u);
}

namespace
{

// An entry of a first directory, with its value stored apart after the
// directory when `apart` is not empty.
struct gGivenEntry
{
    uint32_t tag, type, count, field;
    std::string apart;
};

gCameraBytes FirstDirectoryOf(const std::vector<gGivenEntry>& entries)
{
    gTiffWriter tiff;
    uint32_t valueAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    tiff.U16(static_cast<uint32_t>(entries.size()));
    for (const gGivenEntry& entry : entries)
    {
        tiff.Entry(entry.tag, entry.type, entry.count, entry.apart.empty() ? entry.field : valueAt);
        valueAt += static_cast<uint32_t>(entry.apart.size());
    }
    tiff.U32(0);
    for (const gGivenEntry& entry : entries)
        tiff.bytes.insert(tiff.bytes.end(), entry.apart.begin(), entry.apart.end());
    return tiff.bytes;
}

} // namespace

// A tag a directory gives twice keeps its first entry; a later one of the
// same value is saved with it, and one of another value is named lost.
TEST(CameraBlockPlan, ARepeatedEntryIsLostOnlyWithAnotherValue)
{
    const gGivenEntry make{0x010F, kAscii, 4, 0x006D6143, ""}; // "Cam"
    const gGivenEntry model{0x0110, kAscii, 8, 0, std::string("Model-X", 8)};
    const struct
    {
        const char* name;
        std::vector<gGivenEntry> entries;
        const char* lost;
    } cases[] = {
        {"each once", {make, model}, ""},
        {"a value held in the entry, twice", {make, model, make}, ""},
        {"a value stored apart, twice", {make, model, model}, ""},
        {"a repeat of no value", {make, model, {0x010F, kAscii, 0, 0, ""}}, ""},
        {"a value held in the entry, then another",
         {make, model, {0x010F, kAscii, 4, 0x006E6143, ""}},
         "1 tag of the first directory (Make)"},
        {"a value stored apart, then another",
         {make, model, {0x0110, kAscii, 8, 0, std::string("Model-Y", 8)}},
         "1 tag of the first directory (Model)"},
        {"the same bytes of another type",
         {make, model, {0x010F, kUndefined, 4, 0x006D6143, ""}},
         "1 tag of the first directory (Make)"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gCameraBytes exif = FirstDirectoryOf(item.entries);
        const gCameraCensus census = gTakeCameraCensus(exif.data(), exif.size());
        gCameraBlockPlan plan;
        ASSERT_TRUE(gPlanCameraBlock(exif, gTiffHole(), census, &plan));
        // The first entry of each tag is the one saved.
        ASSERT_EQ(Tags(plan.first), (std::vector<uint16_t>{0x010F, 0x0110}));
        EXPECT_EQ(std::memcmp(plan.first[0].field, "Cam", 4), 0);
        EXPECT_EQ(gCameraDataLostText(gCameraDataLostByPlan(census, plan)), item.lost);
    }
}
