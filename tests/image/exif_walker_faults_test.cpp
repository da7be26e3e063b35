// The EXIF walker's rules at their edges: a rule moved a little (counting
// the wrong directories, a looser factor, a pointer not followed, a base
// taken from the wrong place, a header half read) lets one of these through.

#include <gtest/gtest.h>

#include "image/camera_data/camera_data_census.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/tiff/tiff_walk.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/hostile_camera_data.h"

#include <exiv2/exiv2.hpp>
#include <tiff.h>

#include <cstdint>
#include <string>

namespace
{

constexpr uint32_t kTypeAscii = 2;
constexpr uint32_t kTypeLong = 4;
constexpr uint32_t kTypeRational = 5;

bool Sound(const gCameraBytes& exif)
{
    return gWalkTiff(exif.data(), exif.size()).Sound();
}

// A tree of sub-images `width` wide and `depth` deep below the first
// directory, every directory within the block and none reached twice. Each
// directory is 30 bytes: one entry naming `width` sub-images (the last
// level's entry, of another tag, names none), its next offset and the
// pointers. Laid out level by level, so directory i's children are
// width * i + 1 on.
gCameraBytes SubImageTree(uint32_t width, int depth)
{
    uint32_t directories = 0, inner = 0, level = 1;
    for (int d = 0; d <= depth; ++d, level *= width)
    {
        directories += level;
        if (d < depth)
            inner += level;
    }
    const uint32_t size = 2 + 12 + 4 + 4 * width;
    gTiffWriter tiff;
    for (uint32_t i = 0; i < directories; ++i)
    {
        const uint32_t at = 8 + size * i;
        tiff.U16(1);
        tiff.Entry(i < inner ? TIFFTAG_SUBIFD : 0x8000, kTypeLong, width, at + 18);
        tiff.U32(0);
        for (uint32_t k = 1; k <= width; ++k)
            tiff.U32(i < inner ? 8 + size * (width * i + k) : 0);
    }
    return tiff.bytes;
}

// A first directory pointing (by `tag`) to a directory of one entry, tag 2,
// of three RATIONALs (24 bytes) whose value lies at `value`, or just after
// the directory when `value` is 0, with `room` bytes there; with `viaExif`,
// the pointer is in the EXIF directory, not the first.
gCameraBytes PointedDirectoryWithValue(uint32_t tag, bool viaExif, uint32_t value, uint32_t room = 24)
{
    gTiffWriter tiff;
    const uint32_t directory = 8 + 18;
    const uint32_t pointed = viaExif ? directory + 18 : directory;
    tiff.U16(1);
    tiff.Entry(viaExif ? TIFFTAG_EXIFIFD : tag, kTypeLong, 1, directory);
    tiff.U32(0);
    if (viaExif)
    {
        tiff.U16(1);
        tiff.Entry(tag, kTypeLong, 1, pointed);
        tiff.U32(0);
    }
    tiff.U16(1);
    tiff.Entry(0x0002, kTypeRational, 3, value ? value : pointed + 18);
    tiff.U32(0);
    tiff.bytes.resize(tiff.bytes.size() + room, 1);
    return tiff.bytes;
}

// The EXIF of a file saved with the loading process's check of the
// decoding process's blob, read by Exiv2: what the walker refuses is not
// among it, whether the whole EXIF or only the faulty part was left out.
Exiv2::ExifData Carried(const gCameraBytes& exif)
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    gPhotoMetadata metadata;
    metadata.exif = exif;
    return SavedExif(ThroughTheCheck(metadata));
}

bool Has(const Exiv2::ExifData& exif, const char* key)
{
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
}

// A first directory whose one SubIFDs entry names `count` sub-images, each
// at its own place within the block.
gCameraBytes WideSubImages(uint32_t count)
{
    gTiffWriter tiff;
    const uint32_t pointers = 8 + 2 + 12 + 4;
    tiff.U16(1);
    tiff.Entry(TIFFTAG_SUBIFD, kTypeLong, count, pointers);
    tiff.U32(0);
    for (uint32_t k = 0; k < count; ++k)
        tiff.U32(pointers + 4 * count + 6 * k);
    for (uint32_t k = 0; k < count; ++k)
    {
        tiff.U16(0);
        tiff.U32(0);
    }
    return tiff.bytes;
}

} // namespace

// Directories are bounded as they are named, not as they are read: a tree
// of sub-images holds few directories waiting at once however many it
// names, and one entry may name thousands at once. Either is refused once
// 512 are named, having read and held no more than those.
TEST(ExifWalkerFaults, SubImagesAreRefusedOnceTheyNameTooManyDirectories)
{
    const struct
    {
        const char* name;
        gCameraBytes exif;
    } cases[] = {
        // 9,841 directories in 295 KB, never more than 20 waiting.
        {"a tree 3 wide and 8 deep", SubImageTree(3, 8)},
        {"one entry naming 4,096", WideSubImages(4096)},
    };
    ASSERT_EQ(cases[0].exif.size(), 8u + 30u * 9841u);
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gTiffWalk walk = gWalkTiff(item.exif.data(), item.exif.size());
        EXPECT_FALSE(walk.Sound());
        // Each directory read costs its entry and three pointers: the walk
        // stopped within the steps of 512 directories.
        EXPECT_LE(walk.work.steps, 4u * 512u);
        EXPECT_LE(walk.work.mostPending, 512u);
    }
}

// The bound counts every directory named, the first among them: 512 pass,
// 513 do not.
TEST(ExifWalkerFaults, AtMost512DirectoriesAreNamed)
{
    const struct
    {
        uint32_t subImages;
        bool sound;
    } cases[] = {{511, true}, {512, false}};
    for (const auto& item : cases)
    {
        // One SubIFDs entry naming empty sub-images, each 6 bytes.
        gTiffWriter tiff;
        const uint32_t pointers = 8 + 2 + 12 + 4;
        const uint32_t first = pointers + 4 * item.subImages;
        tiff.U16(1);
        tiff.Entry(TIFFTAG_SUBIFD, kTypeLong, item.subImages, pointers);
        tiff.U32(0);
        for (uint32_t i = 0; i < item.subImages; ++i)
            tiff.U32(first + 6 * i);
        for (uint32_t i = 0; i < item.subImages; ++i)
        {
            tiff.U16(0);
            tiff.U32(0);
        }
        EXPECT_EQ(Sound(tiff.bytes), item.sound) << item.subImages + 1 << " directories";
    }
}

// The census is taken by the walk itself: a directory named over and over
// is counted once, so what it costs is bounded by the block's entries.
TEST(ExifWalkerFaults, TheCensusCountsADirectoryNamedManyTimesOnce)
{
    // 240 GPS pointers to one directory of 65,535 entries.
    constexpr uint32_t kPointers = 240;
    constexpr uint32_t kEntries = 65535;
    gTiffWriter tiff;
    const uint32_t gps = 8 + 2 + 12 * kPointers + 4;
    tiff.U16(kPointers);
    for (uint32_t i = 0; i < kPointers; ++i)
        tiff.Entry(TIFFTAG_GPSIFD, kTypeLong, 1, gps);
    tiff.U32(0);
    tiff.U16(kEntries);
    for (uint32_t tag = 0; tag < kEntries; ++tag)
        tiff.Entry(tag, 3, 1, tag);
    tiff.U32(0);
    const gCameraCensus census = gTakeCameraCensus(tiff.bytes.data(), tiff.bytes.size());
    EXPECT_EQ(census.tags[static_cast<size_t>(gCameraGroup::Gps)].size(), kEntries);
}

// The values the saved entries name together may take the block's bytes
// once, however many entries share them: past that, not every entry is
// carried.
TEST(ExifWalkerFaults, EntriesSharingOneValueAreCarriedUpToTheBlockOnce)
{
    const struct
    {
        size_t entries, valueBytes;
        bool sound;
    } cases[] = {
        {10, 1000, false}, // 10,000 bytes of values in a block of 1,134: 8.8 times
        {3, 25, true},     // 75 in 75: once
        {3, 26, false},    // 78 in 76
    };
    for (const auto& item : cases)
    {
        const gCameraBytes exif = ExifEntriesSharingOneValue(item.entries, item.valueBytes);
        SCOPED_TRACE(std::to_string(item.entries) + " x " + std::to_string(item.valueBytes) + " in " +
                     std::to_string(exif.size()));
        const Exiv2::ExifData carried = Carried(exif);
        size_t shared = 0;
        for (const Exiv2::Exifdatum& datum : carried)
            shared += datum.tag() >= 0x8000 && datum.tag() < 0x8000 + item.entries &&
                      static_cast<size_t>(datum.size()) == item.valueBytes;
        EXPECT_EQ(shared == item.entries, item.sound) << shared;
    }
}

// Exiv2 reads the GPS and interoperability directories: an entry there
// whose value lies outside the block is not carried, as one in the first
// directory is not; one whose value fits, to its last byte, is.
TEST(ExifWalkerFaults, GpsAndInteroperabilityDirectoriesAreWalked)
{
    const uint32_t outside = 0x00FFFF00;
    const struct
    {
        const char* key;
        uint32_t tag;
        bool viaExif;
    } directories[] = {
        {"Exif.GPSInfo.GPSLatitude", TIFFTAG_GPSIFD, false},
        {"Exif.Iop.InteroperabilityVersion", TIFFTAG_INTEROPERABILITYIFD, true},
    };
    for (const auto& directory : directories)
    {
        SCOPED_TRACE(directory.key);
        EXPECT_TRUE(Has(Carried(PointedDirectoryWithValue(directory.tag, directory.viaExif, 0)), directory.key));
        EXPECT_FALSE(Has(Carried(PointedDirectoryWithValue(directory.tag, directory.viaExif, outside)), directory.key));
        EXPECT_FALSE(Has(Carried(PointedDirectoryWithValue(directory.tag, directory.viaExif, 0, 23)), directory.key));
    }
}

// The header's byte order and its 42 are both read.
TEST(ExifWalkerFaults, OnlyAClassicTiffHeaderIsWalked)
{
    const struct
    {
        gCameraBytes bytes;
        bool sound;
    } cases[] = {
        {{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}, true},
        {{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'M', 'M', 0, 43, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}, false},
        {{'I', 'I', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}, false},
        {{'M', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(Sound(item.bytes), item.sound) << std::string(item.bytes.begin(), item.bytes.begin() + 4);
}

// A Nikon note's offsets count from its own TIFF header, 10 bytes into the
// note: with a value that ends 5 bytes past the block from there (5 bytes
// before its end from the note's start), the note is left out whole. One
// that ends at the block's end is carried, the note whole.
TEST(ExifWalkerFaults, ANikonNotesValuesCountFromItsOwnHeader)
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The note: its header, its TIFF header, a directory of the quality
    // (inline) and a white balance of 8 bytes, then the white balance.
    const auto note = [](uint32_t whiteBalanceAt) {
        gCameraBytes bytes{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
        gTiffWriter directory;
        directory.bytes.clear();
        directory.U16(2);
        directory.Entry(0x0004, kTypeAscii, 4, 0x454E4946); // "FINE"
        directory.Entry(0x0005, kTypeAscii, 8, whiteBalanceAt);
        directory.U32(0);
        bytes.insert(bytes.end(), directory.bytes.begin(), directory.bytes.end());
        const std::string whiteBalance = "AUTO   ";
        bytes.insert(bytes.end(), whiteBalance.begin(), whiteBalance.end());
        bytes.push_back(0);
        return bytes;
    };
    // From the note's TIFF header: 8 bytes of it, then 30 of the directory.
    const uint32_t whiteBalance = 8 + 30;
    const struct
    {
        uint32_t at;
        bool kept;
    } cases[] = {{whiteBalance, true}, {whiteBalance + 5, false}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.at);
        const Exiv2::ExifData exif = Carried(ExifWithMakerNote("NIKON CORPORATION", note(item.at)));
        const Exiv2::ExifData::const_iterator quality = exif.findKey(Exiv2::ExifKey("Exif.Nikon3.Quality"));
        EXPECT_EQ(quality != exif.end(), item.kept);
        if (item.kept && quality != exif.end())
        {
            EXPECT_EQ(quality->toString(), "FINE");
        }
        const Exiv2::ExifData::const_iterator whiteBalance = exif.findKey(Exiv2::ExifKey("Exif.Nikon3.WhiteBalance"));
        EXPECT_EQ(whiteBalance != exif.end(), item.kept);
        if (item.kept && whiteBalance != exif.end())
        {
            EXPECT_EQ(whiteBalance->toString(), "AUTO   ");
        }
    }
}
