// A TIFF photograph's camera data reach the save with a hole where its
// picture lay (tiff_bytes.h): what is cleared around the hole, and what of
// the saved picture goes into it.

#include <gtest/gtest.h>

#include "image/save/tiff_strip_placement.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/hostile_camera_data.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kAscii = 2, kLong = 4;

// The block sent with the bytes [at, at + bytes) left out as a hole.
gPhotoMetadata WithHole(const gCameraBytes& block, uint32_t at, uint32_t bytes)
{
    gPhotoMetadata metadata;
    metadata.census = gTakeCameraCensus(block.data(), block.size());
    metadata.exif.assign(block.begin(), block.begin() + at);
    metadata.exif.insert(metadata.exif.end(), block.begin() + at + bytes, block.end());
    metadata.exifHole = {at, bytes};
    return metadata;
}

} // namespace

// A strip that reaches over the hole on both sides of it is cleared on
// both sides, the camera data before it kept as they were.
TEST(HoleInTheBlock, APictureOverTheHoleIsClearedOnEitherSideOfIt)
{
    // A first directory of Make "Cam", Model "Model-X" (stored apart) and
    // one strip of 64 bytes at 72, the hole 16 bytes into it.
    const uint32_t modelAt = 8 + 2 + 12 * 4 + 4;
    const uint32_t stripAt = 72, stripBytes = 64;
    const uint32_t holeAt = stripAt + 16, holeBytes = 32;
    gTiffWriter tiff;
    tiff.U16(4);
    tiff.Entry(0x010F, kAscii, 4, 0x006D6143); // "Cam"
    tiff.Entry(0x0110, kAscii, 8, modelAt);
    tiff.Entry(0x0111, kLong, 1, stripAt);
    tiff.Entry(0x0117, kLong, 1, stripBytes);
    tiff.U32(0);
    const char model[] = "Model-X";
    tiff.bytes.insert(tiff.bytes.end(), model, model + 8);
    tiff.bytes.resize(stripAt, 0);
    tiff.bytes.resize(stripAt + stripBytes, 0xAA);
    const gCameraBytes& block = tiff.bytes;

    gFixtureFolder folder;
    const std::string path = folder.File("saved.tif");
    std::vector<gCameraGroupLoss> lost;
    ASSERT_EQ(WritePhotoMetadataAs(ThroughTheCheck(WithHole(block, holeAt, holeBytes)), 30, 40, path, &lost),
              gPhotoMetadataWrite::Written);
    EXPECT_EQ(gCameraDataLostText(lost), "");
    const gCameraBytes saved = ReadBytes(path);
    ASSERT_GE(saved.size(), block.size());
    // The saved picture does not fit the hole, which stays zeros.
    for (size_t i = 8; i < block.size(); ++i)
        ASSERT_EQ(saved[i], i >= stripAt ? 0 : block[i]) << i;
    EXPECT_EQ(gExiv2Read(path).Exif("Exif.Image.Model"), "Model-X");
}

// The strips' arrays go into the hole after the rows when they fit it,
// also when they end exactly at its end.
TEST(HoleInTheBlock, StripArraysThatFitTheHoleExactlyGoIntoIt)
{
    // 25 strips of 4 rows of 20 bytes: 2,000 bytes of rows and 200 of arrays
    // from the hole's start at 8.
    const struct
    {
        const char* name;
        uint64_t holeBytes;
        bool arraysInTheHole;
    } cases[] = {
        {"room for the rows and the arrays to the byte", 2200, true},
        {"a byte short of the arrays", 2199, false},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gTiffHole hole;
        hole.at = 8;
        hole.bytes = item.holeBytes;
        const uint64_t fileBytes = 4000;
        gTiffStrips strips;
        ASSERT_TRUE(gPlanTiffStrips(fileBytes, hole, 10, 100, 20, 4, &strips));
        EXPECT_EQ(strips.holeRows, 100u);
        if (item.arraysInTheHole)
        {
            EXPECT_EQ(strips.arraysAt, 8u + 2000u);
            EXPECT_EQ(strips.end, fileBytes);
        }
        else
        {
            EXPECT_EQ(strips.arraysAt, fileBytes);
            EXPECT_EQ(strips.end, fileBytes + 200);
        }
    }
}
