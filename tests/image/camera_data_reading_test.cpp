// Reading a photograph's camera data whole: a damaged part costs only
// itself, whatever EXIF segment the camera's is, the orientation however it
// is stored, and EXIF larger than a JPEG segment; loaded through the
// decoding process, saved, and read back by value with Exiv2.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/save/camera_data_warnings.h"
#include "image/image.h"
#include "image/camera_data/camera_data_census.h"
#include "image/decoder/jpeg_segments.h"
#include "image/tiff/tiff_bytes.h"
#include "tests/image/read_camera_data.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/save_grey.h"

namespace
{

using gBytes = std::vector<unsigned char>;

// What a load and a save made of a photograph file.
struct gSaved
{
    int width = 0;
    int height = 0;
    std::string path;
    std::vector<std::string> warnings;
};

gSaved LoadAndSave(const gFixtureFolder& folder, const std::string& name, const gBytes& bytes)
{
    gSaved saved;
    const std::string source = folder.File(name);
    WriteBytes(source, bytes);
    std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
    EXPECT_NE(photograph, nullptr) << gImage::GetLoadError();
    if (!photograph)
        return saved;
    saved.width = photograph->GetWidth();
    saved.height = photograph->GetHeight();
    gImageGray<unsigned short> grey;
    GreyOf(*photograph, &grey);
    saved.path = folder.File("saved.tif");
    testsupport::LogRecorder log;
    EXPECT_TRUE(SaveGrey16(*photograph, &grey, saved.path.c_str(), nullptr));
    saved.warnings = log.At(wxLOG_Warning);
    return saved;
}

// The first segment of a JPEG that `wanted` takes.
gJpegSegment SegmentOf(const gBytes& jpeg, const std::function<bool(const gJpegSegment&)>& wanted)
{
    gJpegSegment found{};
    gForEachJpegSegment(jpeg.data(), jpeg.size(), [&](const gJpegSegment& segment) {
        if (!wanted(segment))
            return true;
        found = segment;
        return false;
    });
    EXPECT_NE(found.bytes, 0u) << "no such segment";
    return found;
}

gJpegSegment ExifSegmentOf(const gBytes& jpeg)
{
    return SegmentOf(jpeg, gIsExifSegment);
}

// A segment of `marker` holding `data`.
gBytes Segment(unsigned marker, const gBytes& data)
{
    const size_t length = data.size() + 2;
    gBytes segment = {0xFF, static_cast<unsigned char>(marker), static_cast<unsigned char>(length >> 8),
                      static_cast<unsigned char>(length)};
    segment.insert(segment.end(), data.begin(), data.end());
    return segment;
}

gBytes Bytes(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

// Each camera tag of the fixture reads in `saved` as in `source`.
void ExpectCameraTagsKept(const std::string& source, const std::string& saved)
{
    const gExiv2Read original(source);
    const gExiv2Read written(saved);
    for (const char* key : kCameraTags)
    {
        EXPECT_NE(original.Exif(key), "(none)") << key;
        EXPECT_EQ(written.Exif(key), original.Exif(key)) << key;
    }
}

constexpr char kLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";
constexpr char kRestKept[] = "; the rest of its camera data was kept.";

} // namespace

// Exiv2 reads nothing of a JPEG whose EXIF header points its first
// directory far past the block: the EXIF is left out as damaged, and the
// IPTC and XMP beside it are kept (the XMP's orientation turns the picture).
TEST(CameraDataReading, AnExifHeaderExiv2CannotReadCostsOnlyTheExif)
{
    gFixtureFolder folder;
    gBytes jpeg = CameraJpeg(folder);
    const gJpegSegment exif = ExifSegmentOf(jpeg);
    const size_t firstDirectory = static_cast<size_t>(exif.data - jpeg.data()) + 6 + 4;
    const bool little = jpeg[firstDirectory - 4] == 'I';
    for (int i = 0; i < 4; ++i)
        jpeg[firstDirectory + (little ? i : 3 - i)] = static_cast<unsigned char>(0x7FFFFFF0u >> (8 * i));

    const gSaved saved = LoadAndSave(folder, "damaged.jpg", jpeg);
    ASSERT_FALSE(saved.path.empty());
    EXPECT_EQ(
        saved.warnings,
        (std::vector<std::string>{
            std::string("The photograph's EXIF data were damaged and were left out of the saved file") + kRestKept}));
    const gExiv2Read written(saved.path);
    EXPECT_EQ(written.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    EXPECT_EQ(written.Xmp("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(written.Xmp("Xmp.dc.source"), "roll 12");
    EXPECT_EQ(written.Exif("Exif.Image.Make"), "(none)");
    EXPECT_EQ(saved.width, 30);
    EXPECT_EQ(saved.height, 40);
}

// An editor's EXIF segment before the camera's: the camera's is the one
// read and saved, and a tag that only the editor's held is named as lost.
TEST(CameraDataReading, TheCamerasExifIsKeptBehindAnEditorsSegment)
{
    // An editor's small EXIF: its first directory holds Software alone.
    gBytes editors = Bytes(std::string("Exif\0\0II*\0", 10));
    for (const unsigned char b : {8, 0, 0, 0, 1, 0, 0x31, 0x01, 2, 0, 7, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0})
        editors.push_back(b);
    const gBytes software = Bytes(std::string("Editor\0", 7));
    editors.insert(editors.end(), software.begin(), software.end());

    const struct
    {
        const char* name;
        gBytes before; // the segment put before the camera's EXIF
        std::vector<std::string> warnings;
    } cases[] = {
        {"an empty EXIF segment", Segment(0xE1, Bytes(std::string("Exif\0\0", 6))), {}},
        {"an editor's EXIF segment of one tag",
         Segment(0xE1, editors),
         {std::string(kLost) + "1 tag of the first directory (Software)."}},
        {"an APP1 segment of another kind",
         Segment(0xE1, Bytes(std::string("http://example.com/notes/\0notes", 31))),
         {}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        gBytes jpeg = CameraJpeg(folder);
        const size_t at = ExifSegmentOf(jpeg).at;
        jpeg.insert(jpeg.begin() + static_cast<long>(at), item.before.begin(), item.before.end());

        const gSaved saved = LoadAndSave(folder, "edited.jpg", jpeg);
        if (saved.path.empty())
            continue;
        EXPECT_EQ(saved.warnings, item.warnings);
        ExpectCameraTagsKept(folder.File("camera.jpg"), saved.path);
        const gExiv2Read written(saved.path);
        EXPECT_EQ(written.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
        EXPECT_EQ(written.Xmp("Xmp.xmp.Rating"), "4");
        EXPECT_EQ(saved.width, 30);
    }
}

// Of two EXIF segments with as many tags (a copy left behind the camera's
// with one value changed), the first is the photograph's: its values are
// saved (the artist's among the camera tags), and no tag is named as lost.
TEST(CameraDataReading, OfTwoExifSegmentsWithAsManyTagsTheFirstIsKept)
{
    gFixtureFolder folder;
    gBytes jpeg = CameraJpeg(folder);
    const gJpegSegment exif = ExifSegmentOf(jpeg);
    gBytes copy(jpeg.begin() + static_cast<long>(exif.at), jpeg.begin() + static_cast<long>(exif.at + exif.bytes));
    const std::string artist = "A. Photographer";
    const auto name = std::search(copy.begin(), copy.end(), artist.begin(), artist.end());
    ASSERT_NE(name, copy.end());
    *name = 'B';
    jpeg.insert(jpeg.begin() + static_cast<long>(exif.at + exif.bytes), copy.begin(), copy.end());

    const gSaved saved = LoadAndSave(folder, "copied.jpg", jpeg);
    ASSERT_FALSE(saved.path.empty());
    EXPECT_EQ(saved.warnings, std::vector<std::string>());
    ExpectCameraTagsKept(folder.File("camera.jpg"), saved.path);
}

namespace
{

// A JPEG's first IPTC resource: where its datasets start in the file, and
// how many bytes they take.
struct gIptcResource
{
    size_t at = 0;
    size_t size = 0;
};

gIptcResource IptcResourceOf(const gBytes& jpeg)
{
    const gJpegSegment photoshop = SegmentOf(jpeg, [](const gJpegSegment& segment) {
        return segment.marker == 0xED && segment.dataSize > 14 && std::memcmp(segment.data, "Photoshop 3.0", 13) == 0;
    });
    size_t at = static_cast<size_t>(photoshop.data - jpeg.data()) + 14;
    const size_t end = static_cast<size_t>(photoshop.data - jpeg.data()) + photoshop.dataSize;
    while (at + 12 <= end)
    {
        const unsigned id = jpeg[at + 4] << 8 | jpeg[at + 5];
        const size_t name = (size_t(jpeg[at + 6]) + 2) & ~size_t(1);
        const size_t lengthAt = at + 6 + name;
        const size_t length = size_t(jpeg[lengthAt]) << 24 | size_t(jpeg[lengthAt + 1]) << 16 |
                              size_t(jpeg[lengthAt + 2]) << 8 | jpeg[lengthAt + 3];
        if (id == 0x0404)
            return {lengthAt + 4, length};
        at = lengthAt + 4 + ((length + 1) & ~size_t(1));
    }
    ADD_FAILURE() << "no IPTC resource";
    return {};
}

// The dataset `index` (from 0) of the IPTC resource made to run `past`
// bytes past the resource's end (its length grown so).
void RunDatasetPastItsResource(gBytes& jpeg, size_t index, size_t past)
{
    const gIptcResource iptc = IptcResourceOf(jpeg);
    size_t at = iptc.at;
    for (size_t i = 0; i < index; ++i)
        at += 5 + (size_t(jpeg[at + 3]) << 8 | jpeg[at + 4]);
    const size_t length = iptc.at + iptc.size - (at + 5) + past;
    ASSERT_LT(length, 0x8000u);
    jpeg[at + 3] = static_cast<unsigned char>(length >> 8);
    jpeg[at + 4] = static_cast<unsigned char>(length);
}

// The JPEG fixture with IPTC keywords and no other camera data.
gBytes IptcOnlyJpeg(const gFixtureFolder& folder, const std::vector<std::string>& keywords)
{
    const std::string path = folder.File("iptc.jpg");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_JPEG, path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::IptcData iptc;
    for (const std::string& word : keywords)
    {
        Exiv2::Iptcdatum keyword(Exiv2::IptcKey("Iptc.Application2.Keywords"));
        keyword.setValue(word);
        iptc.add(keyword);
    }
    image->setIptcData(iptc);
    image->writeMetadata();
    return ReadBytes(path);
}

} // namespace

// A dataset that runs past the end of its IPTC resource costs only itself
// when it is the last: the datasets before it are saved. The words blame the
// damage, in a file with no other camera data too.
TEST(CameraDataReading, AnIptcDatasetRunningPastItsResourceCostsOnlyItself)
{
    const std::string lastLeftOut =
        std::string("The last entry of the photograph's IPTC data was damaged and was left out of the saved file") +
        kRestKept;
    const struct
    {
        const char* name;
        std::function<gBytes(const gFixtureFolder&)> file;
        size_t damaged; // the dataset made to run past
        std::vector<std::string> keywords;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a camera JPEG's last dataset, 3 bytes past", CameraJpeg, 1, {"harbour"}, {lastLeftOut}},
        {"the last of IPTC alone, 3 bytes past",
         [](const gFixtureFolder& folder) {
             return IptcOnlyJpeg(folder, {"harbour", "dusk", "quay"});
         },
         2,
         {"harbour", "dusk"},
         {lastLeftOut}},
        {"the only dataset of IPTC alone, 3 bytes past",
         [](const gFixtureFolder& folder) { return IptcOnlyJpeg(folder, {"harbour"}); },
         0,
         {},
         {"The photograph's IPTC data were damaged and were left out of the saved file."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        gBytes jpeg = item.file(folder);
        RunDatasetPastItsResource(jpeg, item.damaged, 3);

        const gSaved saved = LoadAndSave(folder, "damaged.jpg", jpeg);
        if (saved.path.empty())
            continue;
        EXPECT_EQ(saved.warnings, item.warnings);
        EXPECT_EQ(gExiv2Read(saved.path).Keywords(), item.keywords);
    }
    // The camera's other data stay with the sound datasets.
    gFixtureFolder folder;
    gBytes jpeg = CameraJpeg(folder);
    RunDatasetPastItsResource(jpeg, 1, 3);
    const gSaved saved = LoadAndSave(folder, "damaged.jpg", jpeg);
    ASSERT_FALSE(saved.path.empty());
    ExpectCameraTagsKept(folder.File("camera.jpg"), saved.path);
    EXPECT_EQ(gExiv2Read(saved.path).Xmp("Xmp.xmp.Rating"), "4");
}

namespace
{

// The camera JPEG with its orientation stored as one LONG of `value`, and
// none in its XMP.
gBytes OrientationAsLong(const gFixtureFolder& folder, uint32_t value)
{
    CameraJpeg(folder);
    const std::string path = folder.File("camera.jpg");
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = value;
    image->xmpData().erase(image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")));
    image->writeMetadata();
    const gExiv2Read written(path);
    const auto stored = written.image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    EXPECT_TRUE(stored != written.image->exifData().end() && stored->typeId() == Exiv2::unsignedLong);
    return ReadBytes(path);
}

} // namespace

// Writers that store the orientation as a LONG mean it as much: 1-8 are
// taken, other values are not.
TEST(CameraDataReading, AnOrientationStoredAsALongIsTaken)
{
    for (const uint32_t value : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 0u, 9u, 0x10006u})
    {
        SCOPED_TRACE(value);
        gFixtureFolder folder;
        const gBytes jpeg = OrientationAsLong(folder, value);
        gPhotoMetadata read;
        ASSERT_TRUE(ReadCameraData(jpeg, &read));
        EXPECT_EQ(read.orientation, value >= 1 && value <= 8 ? static_cast<int>(value) : 1);
    }
    // Turned upright by the decoding process, and saved so.
    gFixtureFolder folder;
    const gSaved saved = LoadAndSave(folder, "turned.jpg", OrientationAsLong(folder, 6));
    ASSERT_FALSE(saved.path.empty());
    EXPECT_EQ(saved.width, 30);
    EXPECT_EQ(saved.height, 40);
    EXPECT_EQ(gExiv2Read(saved.path).Exif("Exif.Image.Orientation"), "1");
    EXPECT_EQ(saved.warnings, std::vector<std::string>());
}

namespace
{

// The tags of a TIFF's first directory, in the order it holds them.
std::vector<uint32_t> FirstDirectoryTags(const gBytes& file)
{
    const gTiffBytes tiff(file.data(), file.size());
    std::vector<uint32_t> tags;
    const size_t directory = tiff.HasHeader() ? tiff.U32(4) : 0;
    if (!tiff.Fits(directory, 2) || !tiff.Fits(directory + 2, 12 * uint64_t(tiff.U16(directory))))
        return tags;
    for (size_t i = 0; i < tiff.U16(directory); ++i)
        tags.push_back(tiff.U16(directory + 2 + 12 * i));
    return tags;
}

} // namespace

// A tag the camera's first directory holds twice (the orientation 6 then 8,
// the artist) is saved once, in the saved TIFF's own directory that holds
// each tag once and in ascending order: the orientation as 1, for the
// picture turned by the first, so that no reader turns it again; of another
// tag, the first copy, the second named as left out.
TEST(CameraDataReading, ATagGivenTwiceIsSavedOnce)
{
    for (const Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian})
    {
        SCOPED_TRACE(order == Exiv2::bigEndian ? "big-endian" : "little-endian");
        gFixtureFolder folder;
        CameraJpeg(folder);
        const std::string path = folder.File("camera.jpg");
        {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
            image->readMetadata();
            Exiv2::ExifData& exif = image->exifData();
            exif.erase(exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")));
            exif.erase(exif.findKey(Exiv2::ExifKey("Exif.Image.Artist")));
            const auto add = [&](const char* key, Exiv2::TypeId type, const char* text) {
                const Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
                value->read(text);
                exif.add(Exiv2::ExifKey(key), value.get());
            };
            add("Exif.Image.Orientation", Exiv2::unsignedShort, "6");
            add("Exif.Image.Orientation", Exiv2::unsignedShort, "8");
            add("Exif.Image.Artist", Exiv2::asciiString, "first");
            add("Exif.Image.Artist", Exiv2::asciiString, "second");
            // The GPS directory, which the save otherwise keeps where it is,
            // is written anew to hold each tag once.
            add("Exif.GPSInfo.GPSMapDatum", Exiv2::asciiString, "first");
            add("Exif.GPSInfo.GPSMapDatum", Exiv2::asciiString, "second");
            // Written anew in the order asked, not into the EXIF there was.
            const Exiv2::ExifData twice = exif;
            image->clearExifData();
            image->writeMetadata();
            image->setExifData(twice);
            image->setByteOrder(order);
            image->writeMetadata();
        }
        ASSERT_EQ(gExiv2Read(path).image->byteOrder(), order);
        const gBytes jpeg = ReadBytes(path);
        gPhotoMetadata read;
        ASSERT_TRUE(ReadCameraData(jpeg, &read));
        ASSERT_EQ(read.orientation, 6);

        const gSaved saved = LoadAndSave(folder, "twice.jpg", jpeg);
        ASSERT_FALSE(saved.path.empty());
        EXPECT_EQ(saved.warnings,
                  (std::vector<std::string>{std::string(kLost) + "1 tag of the first directory (Artist), 1 tag of the "
                                                                 "GPS directory (GPSMapDatum)."}));
        const gBytes file = ReadBytes(saved.path);
        ASSERT_EQ(file[0], order == Exiv2::bigEndian ? 'M' : 'I');
        const std::vector<uint32_t> tags = FirstDirectoryTags(file);
        ASSERT_FALSE(tags.empty());
        EXPECT_TRUE(std::adjacent_find(tags.begin(), tags.end(), std::greater_equal<uint32_t>()) == tags.end())
            << "the first directory's tags are not each once, in ascending order";
        const gExiv2Read written(saved.path);
        EXPECT_EQ(written.Exif("Exif.Image.Orientation"), "1");
        EXPECT_EQ(written.Exif("Exif.Image.Artist"), "first");
        EXPECT_EQ(written.image->exifData().count() -
                      static_cast<long>(std::count_if(
                          written.image->exifData().begin(), written.image->exifData().end(),
                          [](const Exiv2::Exifdatum& datum) { return datum.key() != "Exif.GPSInfo.GPSMapDatum"; })),
                  1);
        EXPECT_EQ(written.Exif("Exif.GPSInfo.GPSMapDatum"), "first");
    }
}

namespace
{

// The camera tags and a UserComment of `bytes` characters in a TIFF or a JPEG.
gBytes WithLongComment(const gFixtureFolder& folder, FREE_IMAGE_FORMAT format, size_t bytes)
{
    const std::string path = folder.File(format == FIF_TIFF ? "commented.tif" : "commented.jpg");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), format, path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    exif["Exif.Photo.UserComment"] = "charset=Ascii " + std::string(bytes, 'w');
    image->writeMetadata();
    return ReadBytes(path);
}

} // namespace

// EXIF larger than a JPEG segment holds reaches the saved TIFF whole.
TEST(CameraDataReading, ExifLargerThanAJpegSegmentIsKept)
{
    const struct
    {
        FREE_IMAGE_FORMAT format;
        size_t commentBytes;
    } cases[] = {{FIF_TIFF, 100000}, {FIF_JPEG, 60000}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.format == FIF_TIFF ? "TIFF" : "JPEG");
        gFixtureFolder folder;
        const gBytes source = WithLongComment(folder, item.format, item.commentBytes);
        const gSaved saved = LoadAndSave(folder, item.format == FIF_TIFF ? "source.tif" : "source.jpg", source);
        if (saved.path.empty())
            continue;
        EXPECT_EQ(saved.warnings, std::vector<std::string>());
        const gExiv2Read original(folder.File(item.format == FIF_TIFF ? "commented.tif" : "commented.jpg"));
        const gExiv2Read written(saved.path);
        for (const char* key :
             {"Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal", "Exif.Photo.UserComment"})
        {
            EXPECT_NE(original.Exif(key), "(none)") << key;
            EXPECT_EQ(written.Exif(key), original.Exif(key)) << key;
        }
    }
}

// What a saved file lacks, in words: a group lost whole by its count, one
// that could not be read by its name, and of a group partly lost up to four
// tags by their names (a makers' note's by their count alone: their names
// differ by make).
TEST(CameraDataReading, LostTagsAreNamedWhenFew)
{
    gCameraCensus source;
    source.tags[static_cast<size_t>(gCameraGroup::Exif)] = {0x829A, 0x829D, 0x8827, 0x9003, 0x9004, 0x920A};
    source.tags[static_cast<size_t>(gCameraGroup::Gps)] = {0x0001, 0x0002};
    source.tags[static_cast<size_t>(gCameraGroup::MakerNote)] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005};
    const auto keeping = [&](size_t exifTags, size_t gpsTags, size_t noteTags) {
        gCameraCensus saved;
        const size_t kept[] = {0, exifTags, gpsTags, 0, noteTags};
        for (size_t group = 0; group < kCameraGroups; ++group)
            saved.tags[group].assign(source.tags[group].begin(), source.tags[group].begin() + kept[group]);
        return saved;
    };
    gCameraCensus unreadNote = source;
    unreadNote.tags[static_cast<size_t>(gCameraGroup::MakerNote)] = {0x927C};
    gCameraCensus unreadExif = source;
    unreadExif.tags[static_cast<size_t>(gCameraGroup::Exif)] = {0x8769};
    const struct
    {
        const char* name;
        gCameraCensus source, saved;
        std::string words;
    } cases[] = {
        {"one EXIF tag", source, keeping(5, 2, 5), "1 tag of the EXIF directory (FocalLength)"},
        {"four EXIF tags, as many as are named", source, keeping(2, 2, 5),
         "4 tags of the EXIF directory (ISOSpeedRatings, DateTimeOriginal, DateTimeDigitized, FocalLength)"},
        {"five EXIF tags", source, keeping(1, 2, 5), "5 tags of the EXIF directory"},
        {"a group lost whole, and makers' tags", source, keeping(6, 0, 3),
         "the GPS directory (2 tags), 2 tags of the makers' note"},
        {"a makers' note that could not be read", unreadNote, keeping(6, 2, 0), "the makers' note"},
        {"an EXIF directory counted unread, not in the save", unreadExif, keeping(0, 2, 5), "the EXIF directory"},
        // The census and the EXIF come apart from a decoding process: what
        // the save holds is what it kept.
        {"an EXIF directory counted unread, readable in the save", unreadExif, keeping(6, 2, 5), ""},
        {"a makers' note counted unread, readable in the save", unreadNote, keeping(6, 2, 5), ""},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(gCameraDataLostText(gCameraDataLost(item.source, item.saved)), item.words);
    }
}

// Whatever was left out, no warning says a part was kept that another says
// was not.
TEST(CameraDataReading, WarningsNeverContradictEachOther)
{
    const std::string xmp = "The photograph's XMP data could not be read and were left out of the saved file";
    const std::string iptc = "The photograph's IPTC data were damaged and were left out of the saved file";
    const std::string lastIptc =
        "The last entry of the photograph's IPTC data was damaged and was left out of the saved file";
    const std::string tooLarge =
        "Some of the photograph's camera data were too large to carry and were left out of the saved file: ";
    const std::vector<gCameraGroupLoss> gpsLost = {{gCameraGroup::Gps, 3, {0x0002}}};
    const struct
    {
        const char* name;
        unsigned leftOut;
        std::vector<gCameraGroupLoss> exifLost;
        std::vector<std::string> warnings;
    } cases[] = {
        {"unreadable XMP alone", kLeftOutXmpUnreadable, {}, {xmp + "; its other camera data (EXIF, IPTC) were kept."}},
        {"unreadable XMP and damaged IPTC", kLeftOutXmpUnreadable | kLeftOutIptcDamaged, {}, {xmp + ".", iptc + "."}},
        {"unreadable XMP and IPTC too large",
         kLeftOutXmpUnreadable | kLeftOutIptcTooLarge,
         {},
         {xmp + ".", tooLarge + "IPTC (over 1 MB)."}},
        {"damaged IPTC alone", kLeftOutIptcDamaged, {}, {iptc + kRestKept}},
        {"a damaged last IPTC entry and XMP too large",
         kLeftOutIptcLastDatasetDamaged | kLeftOutXmpTooLarge,
         {},
         {lastIptc + ".", tooLarge + "XMP (over 2 MB)."}},
        {"EXIF too large alone", kLeftOutExifTooLarge, {}, {tooLarge + "EXIF (over 4 MB). The rest was kept."}},
        {"lost EXIF tags and damaged IPTC",
         kLeftOutIptcDamaged,
         gpsLost,
         {std::string(kLost) + "1 tag of the GPS directory (GPSLatitude).", iptc + "."}},
        // Damaged EXIF left out whole is told once: by the list of the tags
        // the saved file lacks where the census names them, else in words
        // of its own.
        {"damaged EXIF whose tags are not known",
         kLeftOutExifDamaged,
         {},
         {"The photograph's EXIF data were damaged and were left out of the saved file" + std::string(kRestKept)}},
        {"damaged EXIF whose tags are known",
         kLeftOutExifDamaged,
         gpsLost,
         {std::string(kLost) + "1 tag of the GPS directory (GPSLatitude)."}},
        {"damaged EXIF whose tags are known, and damaged IPTC",
         kLeftOutExifDamaged | kLeftOutIptcDamaged,
         gpsLost,
         {std::string(kLost) + "1 tag of the GPS directory (GPSLatitude).", iptc + "."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gCameraDataOutcome outcome;
        outcome.leftOut = item.leftOut;
        outcome.exifLost = item.exifLost;
        EXPECT_EQ(gCameraDataWarnings(outcome), item.warnings);
        // With nothing else carried, no warning says the rest was kept.
        outcome.restCarried = false;
        for (const std::string& warning : gCameraDataWarnings(outcome))
            EXPECT_EQ(warning.find("kept."), std::string::npos) << warning;
    }

    // Every combination: a part is said to be kept only by the one warning
    // there is, and every part left out is named.
    for (unsigned leftOut = 0; leftOut <= kLeftOutAll; ++leftOut)
        for (const bool lost : {false, true})
        {
            SCOPED_TRACE(std::to_string(leftOut) + (lost ? " with EXIF tags lost" : ""));
            gCameraDataOutcome outcome;
            outcome.leftOut = leftOut;
            if (lost)
                outcome.exifLost = gpsLost;
            const std::vector<std::string> warnings = gCameraDataWarnings(outcome);
            std::string all;
            for (const std::string& warning : warnings)
            {
                all += warning + "\n";
                if (warnings.size() > 1)
                {
                    EXPECT_EQ(warning.find("kept."), std::string::npos) << warning;
                }
            }
            EXPECT_EQ(warnings.empty(), leftOut == 0 && !lost);
            EXPECT_EQ(all.find("XMP") != std::string::npos,
                      (leftOut & (kLeftOutXmpUnreadable | kLeftOutXmpTooLarge | kLeftOutXmpTooManyProperties |
                                  kLeftOutXmpTooDeep)) != 0);
            EXPECT_EQ(all.find("IPTC") != std::string::npos,
                      (leftOut & (kLeftOutIptcDamaged | kLeftOutIptcLastDatasetDamaged | kLeftOutIptcTooLarge |
                                  kLeftOutIptcTooManyDatasets | kLeftOutIptcOtherCopy)) != 0 ||
                          (leftOut == kLeftOutXmpUnreadable && !lost));
        }
}
