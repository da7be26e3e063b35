// A photograph's camera data are read with one census of each EXIF block it
// holds, whatever its container, and a JPEG's block travels as its segment
// holds it; a colour profile of many segments changes none of it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/image/read_camera_data.h"
#include "image/camera_data/camera_data_census.h"
#include "image/decoder/jpeg_segments.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"

namespace
{

using gBytes = std::vector<unsigned char>;

gBytes Segment(unsigned marker, const gBytes& data)
{
    gBytes segment = {0xFF, static_cast<unsigned char>(marker), static_cast<unsigned char>((data.size() + 2) >> 8),
                      static_cast<unsigned char>(data.size() + 2)};
    segment.insert(segment.end(), data.begin(), data.end());
    return segment;
}

// Where the JPEG's first EXIF segment starts.
size_t ExifSegmentAt(const gBytes& jpeg)
{
    size_t at = 0;
    gForEachJpegSegment(jpeg.data(), jpeg.size(), [&](const gJpegSegment& segment) {
        at = segment.at;
        return !gIsExifSegment(segment);
    });
    return at;
}

// An editor's small EXIF segment: its first directory holds Software alone.
gBytes EditorsExifSegment()
{
    gBytes editors = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0};
    for (const unsigned char b : {8, 0, 0, 0, 1, 0, 0x31, 0x01, 2, 0, 7, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0})
        editors.push_back(b);
    for (const char c : std::string("Editor\0", 7))
        editors.push_back(static_cast<unsigned char>(c));
    return Segment(0xE1, editors);
}

// The censuses a read takes.
size_t ReadCounting(const gBytes& file, gPhotoMetadata* read)
{
    const size_t censuses = gCameraCensusesTaken();
    EXPECT_TRUE(ReadCameraData(file, read));
    return gCameraCensusesTaken() - censuses;
}

// The block of the JPEG's first EXIF segment, as the file holds it.
gBytes FirstExifBlock(const gBytes& jpeg)
{
    gBytes block;
    gForEachJpegSegment(jpeg.data(), jpeg.size(), [&](const gJpegSegment& segment) {
        if (!gIsExifSegment(segment))
            return true;
        block.assign(segment.data + 6, segment.data + segment.dataSize);
        return false;
    });
    return block;
}

// Each makers' note in each container, and a JPEG with an editor's EXIF
// segment before the camera's (whose census is taken once too).
TEST(CameraDataWalks, EachExifBlockIsCountedOnceAndSentAsTheFileHoldsIt)
{
    for (const gCameraFile& file : CameraFiles())
    {
        if (std::strlen(file.makersNoteGroup) == 0 || file.noteLeftInItsOrder)
            continue;
        SCOPED_TRACE(file.name);
        gFixtureFolder folder;
        const gBytes bytes = ReadBytes(WriteCameraFile(folder, file));
        gPhotoMetadata read;
        EXPECT_EQ(ReadCounting(bytes, &read), 1u);
        EXPECT_FALSE(read.exif.empty());

        if (file.container != gCameraContainer::Jpeg)
            continue;
        EXPECT_EQ(read.exif, FirstExifBlock(bytes));
        gBytes edited = bytes;
        const gBytes editors = EditorsExifSegment();
        edited.insert(edited.begin() + static_cast<long>(ExifSegmentAt(edited)), editors.begin(), editors.end());
        gPhotoMetadata readEdited;
        EXPECT_EQ(ReadCounting(edited, &readEdited), 2u);
        EXPECT_EQ(readEdited.exif, read.exif);
    }
}

// A profile of many APP2 segments, which Exiv2 is not given, costs the
// camera data nothing: they read as from the same file without it.
TEST(CameraDataWalks, AJpegsProfileOfManySegmentsLeavesItsCameraDataAsTheyWere)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gBytes withProfile = jpeg;
    // 300 KB of profile in 5 segments of its own, numbered as a writer
    // numbers them, two before the EXIF segment and three after it.
    const size_t segments = 5;
    gBytes before, after;
    for (size_t i = 1; i <= segments; ++i)
    {
        gBytes data = {'I',
                       'C',
                       'C',
                       '_',
                       'P',
                       'R',
                       'O',
                       'F',
                       'I',
                       'L',
                       'E',
                       0,
                       static_cast<unsigned char>(i),
                       static_cast<unsigned char>(segments)};
        data.resize(60000, static_cast<unsigned char>(i));
        const gBytes segment = Segment(0xE2, data);
        (i <= 2 ? before : after).insert((i <= 2 ? before : after).end(), segment.begin(), segment.end());
    }
    const size_t exifAt = ExifSegmentAt(withProfile);
    const size_t exifEnd = exifAt + 2 + (size_t(withProfile[exifAt + 2]) << 8 | withProfile[exifAt + 3]);
    withProfile.insert(withProfile.begin() + static_cast<long>(exifEnd), after.begin(), after.end());
    withProfile.insert(withProfile.begin() + static_cast<long>(exifAt), before.begin(), before.end());
    gPhotoMetadata plain, read;
    ASSERT_TRUE(ReadCameraData(jpeg, &plain));
    ASSERT_TRUE(ReadCameraData(withProfile, &read));
    EXPECT_FALSE(read.exif.empty());
    EXPECT_EQ(read.exif, plain.exif);
    EXPECT_EQ(read.iptc, plain.iptc);
    EXPECT_EQ(read.xmp, plain.xmp);
    EXPECT_EQ(read.orientation, plain.orientation);
    EXPECT_EQ(read.census.tags, plain.census.tags);
    EXPECT_EQ(read.leftOut, plain.leftOut);
    EXPECT_EQ(read.resolutionOnlyInExif, plain.resolutionOnlyInExif);
}

} // namespace
