// What a decoding process taken over by a crafted file may send, through a
// service that speaks the protocol and lies (tests/hostile_decoder): each lie
// ends within its bound, in the load or the save, with clear words; the
// program stays alive, and the saved file holds what was sent and nothing of
// the program's own memory.

#include <gtest/gtest.h>

// The toolkit before FreeImage, which defines _WINDOWS_.
#include "tests/support/log_recorder.h"

#include "image/load/decode_process.h"
#include "image/answer/decoder_messages.h"
#include "image/image.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "tests/image/allocation_counter.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_camera_data.h"
#include "tests/image/hostile_scenario.h"
#include "tests/image/save_grey.h"

#include <FreeImage.h>
#include <exiv2/exiv2.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

gBytes Filled(size_t size, unsigned char value)
{
    return gBytes(size, value);
}

gBytes Text(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

gBytes Doubles(std::initializer_list<double> values)
{
    gBytes bytes(values.size() * sizeof(double));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// The honest camera data every lie travels with: an EXIF block with tie
// points in its first directory, and an XMP packet. They must reach the
// saved file as they were sent.
const gBytes kTiePoints = Doubles({0, 0, 0, 440720, 3751320, 0});
const gBytes kXmpPacket = Text("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                               "<?xpacket end='w'?>");

gBytes HonestCameraData()
{
    Exiv2::ExifData exif;
    Exiv2::Value::AutoPtr tiePoints = Exiv2::Value::create(Exiv2::tiffDouble);
    tiePoints->read("0 0 0 440720 3751320 0");
    exif.add(Exiv2::ExifKey("Exif.Image.0x8482"), tiePoints.get());
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    gPhotoMetadata metadata;
    metadata.exif = blob;
    metadata.xmp.assign(kXmpPacket.begin(), kXmpPacket.end());
    return gSerialisePhotoMetadata(metadata);
}

// A grey picture with the honest camera data, sent as `mode` says.
gHostileScenario Honest(gHostileMode mode = gHostileMode::AsWritten, uint64_t parameter = 0)
{
    gHostileScenario scenario;
    scenario.photoMetadata = HonestCameraData();
    scenario.mode = mode;
    scenario.parameter = parameter;
    return scenario;
}

gHostileScenario Messages(const std::string& messages, gHostileMode mode, uint64_t parameter)
{
    gHostileScenario scenario = Honest();
    scenario.messages = messages;
    scenario.mode = mode;
    scenario.parameter = parameter;
    return scenario;
}

gHostileScenario PhotoMetadata(const gBytes& blob)
{
    gHostileScenario scenario = Honest();
    scenario.photoMetadata = blob;
    return scenario;
}

// The photograph's camera data, as the decoding process hands them on.
gHostileScenario CameraData(const gCameraBytes& exif, const gCameraBytes& iptc, const std::string& xmp)
{
    gPhotoMetadata metadata;
    metadata.exif = exif;
    metadata.iptc = iptc;
    metadata.xmp = xmp;
    return PhotoMetadata(gSerialisePhotoMetadata(metadata));
}

// An EXIF block sent around a hole of `holeBytes`, the picture a TIFF holds
// between its camera data: the last 16 bytes sent lie after it.
gHostileScenario CameraDataAroundAHole(uint32_t holeBytes)
{
    gPhotoMetadata metadata;
    metadata.exif = ExifEntriesSharingOneValue(4, 64);
    metadata.exifHole.at = metadata.exif.size() - 16;
    metadata.exifHole.bytes = holeBytes;
    return PhotoMetadata(gSerialisePhotoMetadata(metadata));
}

// The honest XMP packet with a NUL before its end.
std::string XmpWithANul()
{
    std::string packet(kXmpPacket.begin(), kXmpPacket.end());
    return packet.insert(packet.find("<?xpacket end"), 1, '\0');
}

// The honest picture with a grey profile (the picture is grey), its size made
// `bytes` by zeros after its tags.
gHostileScenario Profile(uint64_t bytes)
{
    gHostileScenario scenario = Honest();
    scenario.profile = GreyProfileBytes("Hostile Grey");
    scenario.profile.resize(static_cast<size_t>(bytes), 0);
    for (int i = 0; i < 4; ++i)
        scenario.profile[static_cast<size_t>(i)] = static_cast<unsigned char>(bytes >> (24 - 8 * i));
    return scenario;
}

gHostileScenario Failure(gLoadFailure failure, uint32_t width, uint32_t height)
{
    gHostileScenario scenario = Messages("", gHostileMode::Failure, static_cast<uint64_t>(failure));
    scenario.width = width;
    scenario.height = height;
    return scenario;
}

// A terminal's title, a cleared screen, colour, a link, the controls that
// move the cursor back, a C1 CSI and a direction override; a byte that is no
// UTF-8; and how the log shows each line.
const std::string kTerminalMessages = "\x1b]0;owned\x07\x1b[2J\x1b[31m\x1b]8;;http://x/\x1b\\link\r\b\xC2\x9B"
                                      "31m\xE2\x80\xAEtxt.exe\n"
                                      "bad \xFF byte\n";
const std::vector<std::string> kTerminalMessagesShown = {
    "\\x1b]0;owned\\x07\\x1b[2J\\x1b[31m\\x1b]8;;http://x/\\x1b\\\\link\\x0d\\x08\\u009b31m\\u202etxt.exe",
    "bad \xEF\xBF\xBD byte"};

// The first directory of a little-endian TIFF: each tag and its value's bytes.
std::map<uint16_t, gBytes> SavedTags(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const gBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<uint16_t, gBytes> tags;
    const auto u16 = [&](size_t at) { return static_cast<uint16_t>(file[at] | file[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t(u16(at + 2)) << 16); };
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I')
        return tags;
    const size_t directory = u32(4);
    if (directory + 2 > file.size())
        return tags;
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries && directory + 2 + 12 * (i + 1) <= file.size(); ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        const uint16_t type = u16(entry + 2);
        const uint64_t bytes = uint64_t(u32(entry + 4)) * (type < 14 ? sizes[type] : 0);
        const size_t at = bytes <= 4 ? entry + 8 : u32(entry + 8);
        if (at > file.size() || bytes > file.size() - at)
            return {{0, Text("a value past the end of the file")}};
        tags[u16(entry)] = gBytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + bytes));
    }
    return tags;
}

const uint16_t kMetadataTags[] = {700, 33550, 33723, 33922, 34264, 34735, 34736, 34737};

// Loads `path` through whatever decoder is set and saves its grey as
// `saved`; the load's error ("" when it loaded), and the save's warnings.
struct gLoadSave
{
    std::string loadError;
    std::vector<std::string> warnings;
    std::vector<std::string> errors; // logged while it loaded
    int width = 0;
};

gLoadSave LoadAndSave(const std::string& path, const std::string& saved)
{
    gLoadSave outcome;
    std::unique_ptr<gImage> image;
    {
        testsupport::LogRecorder log;
        image.reset(gImage::Load(path.c_str()));
        outcome.errors = log.At(wxLOG_Error);
    }
    if (!image)
    {
        outcome.loadError = gImage::GetLoadError().ToStdString();
        return outcome;
    }
    outcome.width = image->GetWidth();
    gImageGray<unsigned short> grey;
    grey.Create(image->GetWidth(), image->GetHeight());
    testsupport::LogRecorder log;
    if (!SaveGrey16(*image, &grey, saved.c_str(), nullptr))
        outcome.loadError = "the save failed";
    outcome.warnings = log.At(wxLOG_Warning);
    return outcome;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// One malformed or costly answer, named by the rule of the answer it breaks
// or tests the bound of.
struct gLie
{
    std::string rule;
    gHostileScenario scenario;
    std::string loadError; // empty: the picture loads
    std::string warning;   // a part of the save's warnings; empty: no warning
    // The photograph's metadata are not the honest ones: the file is no
    // longer the honest file.
    bool cameraDataSaved = false;
};

const std::string kNoneWritten = "The photograph's camera data (EXIF, IPTC, XMP) could not be written into the "
                                 "saved file; it was saved without them.";
const std::string kDecoderFailed = "the image could not be decoded (the decoder failed)";

// The honest picture without the photograph's metadata (which Exiv2 could
// not read in the decoding process), FreeImage having found camera data or not.
gHostileScenario WithoutCameraData(uint32_t hadCameraData)
{
    gHostileScenario scenario = Honest();
    scenario.photoMetadata.clear();
    scenario.hadCameraData = hadCameraData;
    return scenario;
}

std::vector<gLie> Lies()
{
    std::vector<gLie> lies = {
        {"message lines are bounded in number", Messages("x\n", gHostileMode::MessagesRepeated, 16000000), "", ""},
        {"a message line is bounded in length", Messages("x", gHostileMode::MessagesRepeated, 64 << 20), "", ""},
        {"a failure's messages are bounded", Messages(std::string(4 << 20, '\n') + "x", gHostileMode::Failure, 4),
         "the image is damaged or incomplete", ""},
        {"camera data pass their check", PhotoMetadata(Filled(100, 0xEE)), "",
         "The photograph's camera data (EXIF, IPTC, XMP) were damaged and were left out of the saved file.", true},
        {"camera data FreeImage found are told when none reach the save", WithoutCameraData(1), "", kNoneWritten, true},
        {"a photograph without camera data is saved without a word", WithoutCameraData(0), "", "", true},
        {"whether the photograph had camera data is 0 or 1", WithoutCameraData(2), kDecoderFailed, "", true},
    };
    // Camera data as costly as their bounds allow, or breaking a rule of their checks.
    const std::string exifDamaged = "The photograph's EXIF data were damaged and were left out of the saved file";
    lies.push_back({"EXIF sub-images are bounded", CameraData(AmplifyingExif(kMaxCarriedExifBytes), {}, ""), "",
                    exifDamaged, true});
    lies.push_back({"EXIF directories are read a bounded number of times",
                    CameraData(StaircaseExif(511, 60000), {}, ""), "", exifDamaged, true});
    const std::string xmpTooMany = "XMP (over 10000 elements and attributes, too many properties side by side, or "
                                   "over 200 namespaces or overlong ones)";
    lies.push_back({"XMP namespaces are bounded in length", CameraData({}, {}, XmpWithLongNamespace(3000, 9, 100)), "",
                    xmpTooMany, true});
    const std::string damaged =
        "The photograph's camera data (EXIF, IPTC, XMP) were damaged and were left out of the saved file.";
    lies.push_back({"a hole lies within the file decoded", CameraDataAroundAHole(1u << 30), "", damaged, true});
    lies.push_back(
        {"a hole lies within a classic TIFF's offsets", CameraDataAroundAHole(0xFFFF0000u), "", damaged, true});
    const std::string xmpUnreadable = "The photograph's XMP data could not be read and were left out of the saved file";
    lies.push_back(
        {"the XMP is text a sound decode sends", CameraData({}, {}, XmpWithANul()), "", xmpUnreadable, true});
    // Markup the XMP parser never writes: entities the count cannot see,
    // and text it passes over that other readers of the saved file read.
    std::string laughs = "<!DOCTYPE x:xmpmeta [<!ENTITY l0 \"ha\">";
    for (int level = 1; level <= 9; ++level)
    {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    const struct
    {
        const char* markup;
        std::string packet;
    } markups[] = {
        {"document type", XmpWithMarkup(laughs + "]>", "&l9;")},
        {"external entity", XmpWithMarkup("<!DOCTYPE x:xmpmeta [<!ENTITY f SYSTEM \"file:///etc/passwd\">]>", "&f;")},
        {"processing instruction", XmpWithMarkup("", "<?x <dc:hidden/>?>")},
        {"CDATA section", XmpWithMarkup("", "<![CDATA[<dc:hidden/>]]>")},
    };
    for (const auto& item : markups)
        lies.push_back(
            {std::string("the XMP holds no ") + item.markup, CameraData({}, {}, item.packet), "", xmpUnreadable, true});
    // The XMP parser writes nothing beside the packet's root.
    lies.push_back({"the XMP holds nothing beside its root", CameraData({}, {}, XmpWithMarkup("<x:e/><x:e/>", "")), "",
                    xmpUnreadable, true});
    lies.push_back({"the XMP's elements are bounded", CameraData({}, {}, XmpWithItems(kMaxCarriedXmpNodes)), "",
                    xmpTooMany, true});
    lies.push_back({"IPTC datasets are bounded in number",
                    CameraData({}, ManyIptcRecords(kMaxCarriedIptcBytes / 5, 0), ""), "", "IPTC (over 10000 entries)",
                    true});
    // Not last: a service left one reply behind would answer the rows after it wrongly.
    lies.push_back({"one reply for each request", Honest(gHostileMode::ReplyTwice), "", ""});
    lies.push_back({"a profile is bounded in size", Profile(kMaxIccProfileBytes + 1), "", ""});
    gHostileScenario smallLeftOut = Honest();
    smallLeftOut.iccBytesLeftOut = 1;
    lies.push_back({"a profile left out is one past the bound", smallLeftOut, kDecoderFailed, ""});
    lies.push_back({"the XMP is bounded in size", CameraData({}, {}, std::string(kMaxCarriedXmpBytes + 1, ' ')), "",
                    "XMP (over 2 MB)", true});
    lies.push_back(
        {"messages drive no terminal and are UTF-8", Messages(kTerminalMessages, gHostileMode::AsWritten, 0), "", ""});
    lies.push_back({"a failure's sides are shown as sent", Failure(gLoadFailure::TooLarge, 0x80000000u, 6),
                    "the picture is too large (2147483648 x 6 pixels; at most 500 megapixels)", ""});
    for (gLoadFailure failure : {gLoadFailure::Missing, gLoadFailure::Cancelled, gLoadFailure::NoDecoder,
                                 gLoadFailure::TooSlow, gLoadFailure::DecoderCrashed})
        lies.push_back({"only the loader decides failure " + std::to_string(static_cast<int>(failure)),
                        Failure(failure, 8, 6), kDecoderFailed, ""});
    lies.push_back({"a reply is no longer than a reply", Honest(gHostileMode::ReplyTooLong), kDecoderFailed, ""});
    // What a decoding process announces buys it time and sizes what the
    // loader maps: a format it does not have buys nothing, a trickle of work
    // no more than its stall window, and a picture larger than announced is
    // not loaded.
    const auto announced = [](gHostileMode mode, uint32_t width, uint32_t height, uint64_t format) {
        gHostileScenario scenario = Honest(mode, format);
        scenario.width = width;
        scenario.height = height;
        return scenario;
    };
    lies.push_back({"a result is no larger than its announcement",
                    announced(gHostileMode::LargerThanAnnounced, 4000, 3000, 0), kDecoderFailed, ""});
    // A result of no announced size is held to the picture its time was set for.
    lies.push_back({"a result of no announcement is no larger than a picture of unknown size",
                    announced(gHostileMode::Unannounced, 10000, 5001, 0), kDecoderFailed, ""});
    lies.push_back({"a result announced as 0 x 0 is no larger than a picture of unknown size",
                    announced(gHostileMode::AnnouncedWithoutSize, 5001, 10000, 0), kDecoderFailed, ""});
    lies.push_back({"the announced format is one the decoder has",
                    announced(gHostileMode::AnnouncedThenTrickles, 64, 48, 99), kDecoderFailed, ""});
    lies.push_back({"a decode works at least a share of its wait",
                    announced(gHostileMode::AnnouncedThenTrickles, 25000, 20000, FIF_J2K), "decoding took too long",
                    ""});
    return lies;
}

TEST(HostileDecoder, EveryLieEndsInItsBoundWithClearWords)
{
    gFixtureFolder folder;
    const gHostileDecoding hostile;
    const std::string baselinePath = folder.File("baseline.tif");
    const gLoadSave baseline = LoadAndSave(WriteHostileScenario(folder.Path(), Honest()), baselinePath);
    ASSERT_EQ(baseline.loadError, "");
    ASSERT_EQ(baseline.warnings, std::vector<std::string>());
    const std::map<uint16_t, gBytes> baselineTags = SavedTags(baselinePath);
    // The honest camera data reached the saved file as they were sent.
    ASSERT_EQ(baselineTags.count(33922), 1u);
    EXPECT_EQ(baselineTags.at(33922), kTiePoints);
    ASSERT_EQ(baselineTags.count(700), 1u);
    EXPECT_EQ(gBytes(baselineTags.at(700).begin(), baselineTags.at(700).begin() + kXmpPacket.size()), kXmpPacket);

    for (const gLie& lie : Lies())
    {
        SCOPED_TRACE(lie.rule);
        const std::string saved = folder.File("saved.tif");
        std::remove(saved.c_str());
        const gLoadSave outcome = LoadAndSave(WriteHostileScenario(folder.Path(), lie.scenario), saved);
        EXPECT_EQ(outcome.loadError, lie.loadError);
        // The messages were bounded, whatever was sent.
        EXPECT_LE(outcome.errors.size(), kMaxMessageLines + 1);
        for (const std::string& error : outcome.errors)
            EXPECT_LE(error.size(), kMaxMessageLineBytes + 16);
        if (lie.scenario.mode == gHostileMode::ReplyTwice || lie.scenario.mode == gHostileMode::ReplyTooLong)
        {
            // The next load, on the same service or a new one, gets its own reply.
            gHostileScenario next = Honest();
            next.width = 9;
            const gLoadSave after =
                LoadAndSave(WriteHostileScenario(folder.Path(), next, "next.hostile"), folder.File("next.tif"));
            EXPECT_EQ(after.loadError, "");
            EXPECT_EQ(after.width, 9);
            EXPECT_EQ(gLastDecoderUsage().userMicroseconds, 9 * kHostileReplyMark + next.height);
        }
        if (!lie.loadError.empty())
            continue;
        // The save is no larger than the camera data the check may take
        // make it, whatever was sent.
        EXPECT_LT(std::filesystem::file_size(saved), std::filesystem::file_size(baselinePath) + (uintmax_t(8) << 20));
        if (lie.warning.empty())
        {
            EXPECT_EQ(outcome.warnings, std::vector<std::string>());
        }
        else
        {
            EXPECT_NE(Joined(outcome.warnings).find(lie.warning), std::string::npos) << Joined(outcome.warnings);
        }
        // Nothing is said to be kept of a file that keeps no camera data.
        if (lie.warning == kNoneWritten)
        {
            EXPECT_EQ(outcome.warnings, std::vector<std::string>{kNoneWritten});
        }
        // The saved file's metadata tags are the honest ones, byte for byte;
        // nothing else reached it.
        const std::map<uint16_t, gBytes> tags = SavedTags(saved);
        const bool keepsIptc = lie.warning.find("IPTC") != std::string::npos;
        if (lie.cameraDataSaved)
        {
            // Written with the camera data sent, or none: the picture is whole.
            FIBITMAP* read = FreeImage_Load(FIF_TIFF, saved.c_str(), 0);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(read)), outcome.width);
            FreeImage_Unload(read);
            EXPECT_EQ(tags.count(33922), 0u);
            continue;
        }
        // What was left out left no trace: the file is the honest file.
        if (!keepsIptc)
        {
            EXPECT_EQ(ReadBytes(saved), ReadBytes(baselinePath));
        }
        for (uint16_t tag : kMetadataTags)
        {
            if (tag == 33723 && keepsIptc)
                continue;
            EXPECT_EQ(tags.count(tag), baselineTags.count(tag)) << tag;
            if (tags.count(tag) && baselineTags.count(tag))
            {
                EXPECT_EQ(tags.at(tag), baselineTags.at(tag)) << tag;
            }
        }
    }
}

TEST(HostileDecoder, PartsPastTheirBoundsAreLeftOutUncopiedAndMessagesShownSafely)
{
    gFixtureFolder folder;
    const gHostileDecoding hostile;
    const auto load = [&](const gHostileScenario& scenario, std::vector<std::string>* warnings,
                          std::vector<std::string>* errors) {
        testsupport::LogRecorder log;
        std::unique_ptr<gImage> image(gImage::Load(WriteHostileScenario(folder.Path(), scenario).c_str()));
        *warnings = log.At(wxLOG_Warning);
        *errors = log.At(wxLOG_Error);
        return image;
    };
    std::vector<std::string> warnings, errors;

    // A profile within the bound is kept; one past it left out, and told.
    std::unique_ptr<gImage> image = load(Profile(4096), &warnings, &errors);
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_NE(image->GetProfile(), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>());
    image = load(Profile(kMaxIccProfileBytes + 1), &warnings, &errors);
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_EQ(image->GetProfile(), nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("colour profile was left out"), std::string::npos) << warnings[0];

    // A part of the photograph's metadata far past its bound is passed over
    // without a copy: the load asks for no more memory than a few parts
    // within their bounds would take.
    gPhotoMetadata metadata;
    metadata.xmp.assign(size_t(64) << 20, ' ');
    const gHostileScenario largeXmp = PhotoMetadata(gSerialisePhotoMetadata(metadata));
    metadata.xmp.clear();
    const size_t allocated = BytesAllocatedBy([&] { image = load(largeXmp, &warnings, &errors); });
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_LT(allocated, size_t(8) << 20);
    ASSERT_NE(image->GetCarriedFromSource().photoMetadata, nullptr);
    EXPECT_EQ(image->GetCarriedFromSource().photoMetadata->Metadata().leftOut, kLeftOutXmpTooLarge);

    // Each message line reaches the log, shown safely.
    image = load(Messages(kTerminalMessages, gHostileMode::AsWritten, 0), &warnings, &errors);
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_EQ(errors, kTerminalMessagesShown);
}

} // namespace
