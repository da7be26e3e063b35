// A JPEG's segments of the camera maker's own (a thermal camera's readings,
// a Canon CIFF heap, Casio's QVCI): the decoding process notes each kind, the
// loader's one check takes only kinds it knows, and the save, which cannot
// carry them into a TIFF, names each kind once.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/save/camera_data_warnings.h"
#include "image/decoder/camera_read/jpeg_maker_segments.h"
#include "image/image.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/decoder/jpeg_segments.h"
#include "image/camera_data/maker_segments.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_scenario.h"
#include "tests/image/save_grey.h"

namespace
{

using gBytes = std::vector<unsigned char>;

// A segment of `marker` holding `data`.
gBytes Segment(unsigned marker, const std::string& data)
{
    const size_t length = data.size() + 2;
    gBytes segment(2 + length);
    segment[0] = 0xFF;
    segment[1] = static_cast<unsigned char>(marker);
    segment[2] = static_cast<unsigned char>(length >> 8);
    segment[3] = static_cast<unsigned char>(length);
    std::copy(data.begin(), data.end(), segment.begin() + 4);
    return segment;
}

// `jpeg` with `segments` put before its first segment that is no APPn, and
// without the segments `dropped` takes.
gBytes Edited(const gBytes& jpeg, const std::vector<gBytes>& segments,
              const std::function<bool(const gJpegSegment&)>& dropped = nullptr)
{
    gBytes edited(jpeg.begin(), jpeg.begin() + 2);
    size_t from = 2;
    bool put = false;
    gForEachJpegSegment(jpeg.data(), jpeg.size(), [&](const gJpegSegment& segment) {
        edited.insert(edited.end(), jpeg.begin() + static_cast<long>(from),
                      jpeg.begin() + static_cast<long>(segment.at));
        from = segment.at + segment.bytes;
        if (!put && (segment.marker < 0xE0 || segment.marker > 0xEF))
        {
            for (const gBytes& added : segments)
                edited.insert(edited.end(), added.begin(), added.end());
            put = true;
        }
        if (!dropped || !dropped(segment))
            edited.insert(edited.end(), jpeg.begin() + static_cast<long>(segment.at),
                          jpeg.begin() + static_cast<long>(from));
        return true;
    });
    edited.insert(edited.end(), jpeg.begin() + static_cast<long>(from), jpeg.end());
    EXPECT_TRUE(put) << "the JPEG has no segment after its APPn ones";
    return edited;
}

// What the camera makers' segments of the fixtures hold after their names.
const std::string kCiff = std::string("II\x1a\0\0\0HEAPJPGM\x01\0\x01\0", 16) + std::string(40, '\x5a');
const std::string kFlir = std::string("FLIR\0\x01\0\x02", 8) + "FFF\0" + std::string(60, '\x11');
const std::string kQvci = std::string("QVCI\0\0\0\x08", 8) + std::string(120, '\x22');
const std::string kRmeta = std::string("RMETA\0", 6) + std::string("II") + std::string(30, '\x33');
// A phone camera's: the parts, this one's number, the data's length, then
// its entries (a name, a version and a number each).
const std::string kScalado =
    std::string("SCALADO\0\0\x01\0\0\0\0\0\x18", 16) + std::string("SPMO\0\0\0\x05\0\0\0\x0c"
                                                                   "WDTH\0\0\0\x01\xff\xff\xfe\xc0",
                                                                   24);
const std::string kPictureInfo = std::string("Agfa Gevaert   \0 721\r\n[picture info]\r\nTimeDate=915117440\r\n", 58);

const char kLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";
const char kRestKept[] = "; the rest of its camera data was kept.";
const char kNoneWritten[] = "The photograph's camera data (EXIF, IPTC, XMP) could not be written into the saved file; "
                            "it was saved without them.";
const char kDamaged[] = "The photograph's camera data (EXIF, IPTC, XMP) were damaged and were left out of the saved "
                        "file.";

std::string OwnData(const std::string& names)
{
    return "the camera maker's own data outside its EXIF (" + names + ")";
}

// Loads the file at `path` through whatever decoder is set, and saves its
// grey; the save's warnings, or "(not loaded)".
std::vector<std::string> SaveWarnings(const gFixtureFolder& folder, const std::string& path)
{
    std::unique_ptr<gImage> photograph(gImage::Load(path.c_str()));
    EXPECT_NE(photograph, nullptr) << gImage::GetLoadError();
    if (!photograph)
        return {"(not loaded)"};
    gImageGray<unsigned short> grey;
    GreyOf(*photograph, &grey);
    testsupport::LogRecorder log;
    EXPECT_TRUE(SaveGrey16(*photograph, &grey, folder.File("saved.tif").c_str(), nullptr));
    return log.At(wxLOG_Warning);
}

} // namespace

// Each kind is known by its marker and its name, and only there; the
// segments of standard formats, and unknown ones, are not counted.
TEST(MakerSegments, EachKindIsKnownByItsMarkerAndName)
{
    const struct
    {
        const char* name;
        unsigned marker;
        std::string data;
        unsigned kinds;
    } cases[] = {
        {"a little-endian CIFF heap", 0xE0, kCiff, kMakerSegmentCanonCiff},
        {"a big-endian CIFF heap", 0xE0, std::string("MM\0\0\0\x1aHEAPJPGM", 14), kMakerSegmentCanonCiff},
        {"FLIR", 0xE1, kFlir, kMakerSegmentFlir},
        {"QVCI", 0xE1, kQvci, kMakerSegmentCasioQvci},
        {"InfiRay", 0xE2, std::string("\x01\0\0\0IJPEG\0\x07", 11), kMakerSegmentInfiRay},
        {"Kodak Meta", 0xE3, std::string("Meta\0\0II*\0", 10), kMakerSegmentKodakMeta},
        {"Kodak META", 0xE3, std::string("META\0\0MM\0*", 10), kMakerSegmentKodakMeta},
        {"Kodak Meta named Exif", 0xE3, std::string("Exif\0\0II*\0", 10), kMakerSegmentKodakMeta},
        {"Ricoh RMETA", 0xE5, kRmeta, kMakerSegmentRicohRmeta},
        {"GoPro", 0xE6, std::string("GoPro\0DEVC", 10), kMakerSegmentGoPro},
        {"HP TDHD", 0xE6, std::string("TDHD\x01\0\0\0\0\0\0\0\0", 13), kMakerSegmentHpTdhd},
        {"Pentax", 0xE7, std::string("PENTAX \0II\x01\0", 12), kMakerSegmentPentax},
        {"Huawei", 0xE7, std::string("HUAWEI\0\0II*\0", 12), kMakerSegmentHuawei},
        {"Qualcomm", 0xE7, "\x1aQualcomm Camera Attributes\x01", kMakerSegmentQualcomm},
        {"Picture Info", 0xEC, kPictureInfo, kMakerSegmentPictureInfo},
        {"Scalado", 0xE4, kScalado, kMakerSegmentScalado},
        {"Picture Info in capitals", 0xEC, "OLYMPUS OPTICAL CO.,LTD.\r\n[PICTURE INFO]\r\n", kMakerSegmentPictureInfo},

        {"JFIF", 0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14), 0},
        {"JFXX", 0xE0, std::string("JFXX\0\x13", 6), 0},
        {"EXIF", 0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\0\0", 16), 0},
        {"XMP", 0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41), 0},
        {"extended XMP", 0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(40, '0'), 0},
        {"a colour profile", 0xE2, std::string("ICC_PROFILE\0\x01\x01", 14), 0},
        {"MPF previews", 0xE2, std::string("MPF\0II*\0", 8), 0},
        {"FlashPix screen nail", 0xE2, std::string("FPXR\0\0\x01", 7), 0},
        {"a stereo picture's", 0xE3, "_JPSJPS_", 0},
        {"an editor's Ducky", 0xEC, std::string("Ducky\0\x01\0\x04\0\0\0T", 13), 0},
        {"Photoshop's IPTC", 0xED, std::string("Photoshop 3.0\0", 14), 0},
        {"Adobe", 0xEE, std::string("Adobe\0\x64\0\0\0\0\x01", 12), 0},
        {"an editor's quality", 0xEF, "Q 70", 0},
        {"a comment naming FLIR", 0xFE, std::string("FLIR\0", 5), 0},
        {"FLIR in another APPn", 0xE2, kFlir, 0},
        {"QVCI in APP0", 0xE0, kQvci, 0},
        {"Scalado in APP3", 0xE3, kScalado, 0},
        {"a CIFF name with no byte order", 0xE0, std::string("XX\x1a\0\0\0HEAPJPGM", 14), 0},
        {"a name cut short", 0xE1, "FLI", 0},
        {"Qualcomm's name cut short", 0xE7, "\x1aQualcomm Camera", 0},
        {"an APP12 of no known name", 0xEC, "notes of the lab", 0},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gBytes jpeg = {0xFF, 0xD8};
        const gBytes segment = Segment(item.marker, item.data);
        jpeg.insert(jpeg.end(), segment.begin(), segment.end());
        for (const unsigned char b : {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9})
            jpeg.push_back(b);
        EXPECT_EQ(gJpegMakerSegments(jpeg.data(), jpeg.size()), item.kinds);
    }
}

// The words of the family: the makers' segments join the list of what was
// lost, each kind once; the rest is said to be kept only when nothing else
// was left out and something was carried.
TEST(MakerSegments, TheWarningNamesEachKindOnceBesideTheOtherLosses)
{
    const std::vector<gCameraGroupLoss> gpsLost = {{gCameraGroup::Gps, 3, {0x0002}}};
    const struct
    {
        const char* name;
        unsigned makerSegments;
        bool restCarried;
        bool noneWritten;
        unsigned leftOut;
        std::vector<gCameraGroupLoss> exifLost;
        std::vector<std::string> warnings;
    } cases[] = {
        {"none", 0, true, false, 0, {}, {}},
        {"two kinds, the rest carried",
         kMakerSegmentFlir | kMakerSegmentCasioQvci,
         true,
         false,
         0,
         {},
         {kLost + OwnData("FLIR, Casio QVCI") + kRestKept}},
        {"one kind, nothing else carried",
         kMakerSegmentCasioQvci,
         false,
         false,
         0,
         {},
         {kLost + OwnData("Casio QVCI") + "."}},
        {"beside lost EXIF tags",
         kMakerSegmentCanonCiff,
         true,
         false,
         0,
         gpsLost,
         {kLost + std::string("1 tag of the GPS directory (GPSLatitude), ") + OwnData("Canon CIFF") + "."}},
        {"beside damaged IPTC",
         kMakerSegmentRicohRmeta,
         true,
         false,
         kLeftOutIptcDamaged,
         {},
         {kLost + OwnData("Ricoh RMETA") + ".",
          "The photograph's IPTC data were damaged and were left out of the saved file."}},
        {"when nothing could be written",
         kMakerSegmentPictureInfo,
         true,
         true,
         0,
         {},
         {kNoneWritten, kLost + OwnData("Picture Info") + "."}},
        {"every kind",
         kMakerSegmentsAll,
         true,
         false,
         0,
         {},
         {kLost +
          OwnData("Canon CIFF, FLIR, Casio QVCI, InfiRay, Kodak Meta, Ricoh RMETA, GoPro, HP TDHD, Pentax, Huawei, "
                  "Qualcomm, Picture Info, Scalado") +
          kRestKept}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gCameraDataOutcome outcome;
        outcome.makerSegments = item.makerSegments;
        outcome.restCarried = item.restCarried;
        outcome.noneWritten = item.noneWritten;
        outcome.leftOut = item.leftOut;
        outcome.exifLost = item.exifLost;
        EXPECT_EQ(gCameraDataWarnings(outcome), item.warnings);
    }
}

// Through the decoding process and the save: a camera photograph with
// makers' segments (FLIR filling two) is saved with its EXIF, IPTC and XMP,
// and the warning names each kind once; standard segments are not named;
// a file whose only camera data are such a segment is named too.
TEST(MakerSegments, TheSaveNamesTheMakersSegmentsItCannotCarry)
{
    const std::function<bool(const gJpegSegment&)> cameraData = [](const gJpegSegment& segment) {
        return gIsExifSegment(segment) || segment.marker == 0xED ||
               (segment.marker == 0xE1 && segment.dataSize > 4 &&
                std::string(segment.data, segment.data + 4) == "http");
    };
    const struct
    {
        const char* name;
        std::vector<gBytes> segments;
        bool withoutCameraData;
        std::vector<std::string> warnings;
    } cases[] = {
        {"the makers' segments beside the camera data",
         {Segment(0xE0, kCiff), Segment(0xE1, kFlir), Segment(0xE1, kFlir), Segment(0xE1, kQvci),
          Segment(0xE4, kScalado), Segment(0xE5, kRmeta)},
         false,
         {kLost + OwnData("Canon CIFF, FLIR, Casio QVCI, Ricoh RMETA, Scalado") + kRestKept}},
        {"standard segments only",
         {Segment(0xE0, std::string("JFXX\0\x13", 6)), Segment(0xE2, std::string("MPF\0II*\0\x08\0\0\0", 12)),
          Segment(0xE2, std::string("FPXR\0\0\x01", 7)), Segment(0xEC, std::string("Ducky\0\x01\0\x04\0\0\0T", 13)),
          Segment(0xFE, "a comment")},
         false,
         {}},
        {"a maker's segment alone", {Segment(0xE1, kQvci)}, true, {kLost + OwnData("Casio QVCI") + "."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const gBytes camera = CameraJpeg(folder);
        const std::string path = folder.File("edited.jpg");
        WriteBytes(path, Edited(camera, item.segments,
                                item.withoutCameraData ? cameraData : std::function<bool(const gJpegSegment&)>()));
        EXPECT_EQ(SaveWarnings(folder, path), item.warnings);
        if (item.withoutCameraData)
            continue;
        const gExiv2Read original(folder.File("camera.jpg"));
        const gExiv2Read written(folder.File("saved.tif"));
        for (const char* key : kCameraTags)
        {
            EXPECT_NE(original.Exif(key), "(none)") << key;
            EXPECT_EQ(written.Exif(key), original.Exif(key)) << key;
        }
        EXPECT_EQ(written.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
        EXPECT_EQ(written.Xmp("Xmp.xmp.Rating"), "4");
    }
}

// A decoding process may claim only the kinds a decoder knows: an answer
// with any other is refused whole by the loader's one check, so no warning
// is made of what it sent.
TEST(MakerSegments, AnAnswerClaimingAKindNoDecoderKnowsIsRefused)
{
    gHostileDecoding hostile;
    const struct
    {
        const char* name;
        unsigned makerSegments;
        std::vector<std::string> warnings;
    } cases[] = {
        {"every known kind",
         kMakerSegmentsAll,
         {kLost +
          OwnData("Canon CIFF, FLIR, Casio QVCI, InfiRay, Kodak Meta, Ricoh RMETA, GoPro, HP TDHD, Pentax, Huawei, "
                  "Qualcomm, Picture Info, Scalado") +
          "."}},
        {"the kind after the last", kMakerSegmentsAll + 1, {kDamaged}},
        {"the highest bit", 1u << 31, {kDamaged}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        gPhotoMetadata sent;
        sent.makerSegments = item.makerSegments;
        gHostileScenario scenario;
        scenario.photoMetadata = gSerialisePhotoMetadata(sent);
        EXPECT_EQ(SaveWarnings(folder, WriteHostileScenario(folder.Path(), scenario)), item.warnings);
    }
}
