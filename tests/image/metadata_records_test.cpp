// The check every FreeImage metadata record passes before FreeImage sees it,
// and the words the save's warning uses for what it left out.

#include <gtest/gtest.h>

#include "image/camera_data_warnings.h"
#include "image/decode_result.h"
#include "image/decoder/result_writer.h"
#include "image/metadata_records.h"
#include "image/photo_metadata.h"

#include <FreeImage.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// Feeds made-up metadata records to the loader's limits and compares the faults, the warning text
// and the tags that reach a FreeImage bitmap. The first test sends headers straight to
// gMetadataRecordCheck through Checked; the second hands faults to gMetadataRecordsLeftOut and
// reads back its text and bits. The last two go from record bytes through gMetadataBitmap to a
// bitmap, with the losses counted beside it. The check keeps running totals, so a case starts with
// a new one and the order of its records decides which are refused.
constexpr size_t kMegabyte = size_t(1) << 20;

// `times` records of one kind, each with `key` and a value of `valueBytes`
// bytes of `type`.
struct gRecords
{
    // Either a FreeImage model or kMetadataRecordLeftOut. With the latter the record stands for a
    // tag that was not sent: `id` then holds the tag's model and `type` the gRecordFault as a
    // number.
    uint32_t model;
    uint32_t id;
    uint32_t type;
    std::string key;
    uint32_t valueBytes;
    size_t times = 1;
};

// What one check made of the records, in order: how many got each fault.
std::map<gRecordFault, size_t> Checked(const std::vector<gRecords>& all)
{
    // One check for the whole list: its counts and byte totals run on from record to record, so of
    // 600 equal headers the first can pass and the later ones be refused.
    gMetadataRecordCheck check;
    std::map<gRecordFault, size_t> faults;
    for (const gRecords& records : all)
    {
        // A type without a value size gives 0 here, and the count is then set to 0 instead of
        // dividing by zero. For the GeoTiePoints, 48 bytes of 8-byte doubles give a count of 6.
        const unsigned valueSize = gMetadataValueSize(records.type);
        const gMetadataRecordHeader header{records.model,      records.id,
                                           records.type,       valueSize ? records.valueBytes / valueSize : 0,
                                           records.valueBytes, static_cast<uint32_t>(records.key.size())};
        for (size_t i = 0; i < records.times; ++i)
            ++faults[check.Check(header, records.key.data())];
    }
    return faults;
}

TEST(MetadataRecords, EachBoundLeavesOutWhatPassesIt)
{
    using F = std::map<gRecordFault, size_t>;
    // Key and value together fill each kind's bytes to within 64 bytes.
    const auto filling = [](uint32_t model, const char* key, size_t bound) {
        // FIDT_UNDEFINED values are single bytes, so no length needs rounding. "Comment" with a
        // bound of 1048576 gets 1048576 - 64 - 7 = 1048505 bytes.
        return gRecords{model, 1, FIDT_UNDEFINED, key, static_cast<uint32_t>(bound - 64 - std::strlen(key))};
    };
    struct Case
    {
        const char* name;
        // Order counts where records share a bound. The two makers' notes take half their bound
        // plus 64 bytes each, so the first fits and the second brings the sum to 128 bytes past
        // it. In the 17 MB case the IPTC record comes last and is the one refused, although it is
        // within its own kind's bytes.
        std::vector<gRecords> records;
        // Compared as a whole map, so a fault that no record got must be absent, not listed with
        // 0.
        F faults;
    } cases[] = {
        {"600 IPTC datasets of 20 bytes",
         {{FIMD_IPTC, 0x0278, FIDT_ASCII, "Caption", 13, 600}},
         {{gRecordFault::None, kMaxIptcRecords}, {gRecordFault::TooManyOfKind, 600 - kMaxIptcRecords}}},
        {"seven GeoTiePoints",
         {{FIMD_GEOTIFF, 33922, FIDT_DOUBLE, "GeoTiePoints", 48, 7}},
         {{gRecordFault::None, 6}, {gRecordFault::TooManyOfKind, 1}}},
        // Cut to 16 bits it would be the tag 0x0132, DateTime.
        {"a tag number past 16 bits",
         {{FIMD_EXIF_MAIN, 0x10132, FIDT_ASCII, "DateTime", 20}},
         {{gRecordFault::IdPast16Bits, 1}}},
        {"17 MB over eight kinds, each within its own bytes",
         {filling(FIMD_EXIF_MAIN, "Main", kMaxCarriedExifBytes), filling(FIMD_EXIF_EXIF, "Exif", kMaxCarriedExifBytes),
          filling(FIMD_EXIF_MAKERNOTE, "Note", kMaxCarriedExifBytes), filling(FIMD_COMMENTS, "Comment", kMegabyte),
          filling(FIMD_EXIF_GPS, "Gps", kMegabyte), filling(FIMD_EXIF_INTEROP, "Interop", kMegabyte),
          filling(FIMD_CUSTOM, "Custom", kMegabyte), filling(FIMD_IPTC, "Caption", kMaxCarriedIptcBytes)},
         {{gRecordFault::None, 7}, {gRecordFault::OverTotalBound, 1}}},
        {"makers' notes past their bytes",
         {filling(FIMD_EXIF_MAKERNOTE, "Note", kMaxCarriedExifBytes / 2 + 128),
          filling(FIMD_EXIF_MAKERNOTE, "Note", kMaxCarriedExifBytes / 2 + 128)},
         {{gRecordFault::None, 1}, {gRecordFault::OverKindBound, 1}}},
        // Left out by the decoding process, which tells why: a reason it
        // cannot have is a tag of an unknown kind.
        {"left out for no reason",
         {{kMetadataRecordLeftOut, FIMD_EXIF_MAIN, 0, "Make", 0}},
         {{gRecordFault::UnknownModel, 1}}},
        {"left out for a reason past the last",
         {{kMetadataRecordLeftOut, FIMD_EXIF_MAIN, static_cast<uint32_t>(gRecordFault::Count), "Make", 0}},
         {{gRecordFault::UnknownModel, 1}}},
        {"left out as one too many",
         {{kMetadataRecordLeftOut, FIMD_IPTC, static_cast<uint32_t>(gRecordFault::TooManyOfKind), "Caption", 0}},
         {{gRecordFault::TooManyOfKind, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Checked(c.records), c.faults);
    }
}

TEST(MetadataRecords, WordsSayWhyEachWasLeftOut)
{
    struct Added
    {
        gRecordFault fault;
        // The model matters as much as the fault: OverKindBound for the makers' notes or IPTC sets
        // a bit in `tooLarge`, while for comments it is told in words.
        uint32_t model;
        // In the terminal case the literal is split after \x9b because a hex escape takes in the
        // hex digits that follow, and the 2 would join it. The three control bytes come out as one
        // question mark each.
        std::string key;
    };
    struct Case
    {
        const char* name;
        std::vector<Added> added;
        // Damaged tags and tags past a limit get separate sentences, the damaged first, so a tag
        // that merely did not fit is not called damaged. Empty when `tooLarge` tells the loss
        // instead.
        std::string text;
        unsigned tooLarge;
    } cases[] = {
        {"a placeholder for no reason",
         {{gRecordFault::UnknownModel, FIMD_EXIF_MAIN, "Make"}},
         "Some of the photograph's camera data were damaged and were left out of the saved file: 1 tag of an unknown "
         "kind (Make). The rest was kept.",
         0},
        {"a name that would drive a terminal",
         {{gRecordFault::UnknownType, FIMD_COMMENTS,
           "\x1b]0;owned\x07\x9b"
           "2J"}},
         "Some of the photograph's camera data were damaged and were left out of the saved file: 1 tag of an unknown "
         "type (?]0;owned??2J). The rest was kept.",
         0},
        {"too many, not damaged",
         {{gRecordFault::TooManyOfKind, FIMD_IPTC, "Caption"}, {gRecordFault::TooManyOfKind, FIMD_IPTC, "Caption"}},
         "Some of the photograph's camera data were too many or too large to carry and were left out of the saved "
         "file: 2 tags past the most of their kind (Caption, Caption). The rest was kept.",
         0},
        {"damaged and too many, each told as what it is",
         {{gRecordFault::IdPast16Bits, FIMD_EXIF_MAIN, "DateTime"}, {gRecordFault::OverTotalBound, FIMD_CUSTOM, "C"}},
         "Some of the photograph's camera data were damaged and were left out of the saved file: 1 tag whose number "
         "passes 16 bits (DateTime). The rest was kept. Some of the photograph's camera data were too many or too "
         "large to carry and were left out of the saved file: 1 tag past the 16 MB all tags may take (C). The rest "
         "was kept.",
         0},
        // Told with the other parts too large to carry, as the EXIF they belong to.
        {"makers' notes past their bytes",
         {{gRecordFault::OverKindBound, FIMD_EXIF_MAKERNOTE, "Note"}},
         "",
         kLeftOutExifTooLarge},
        {"IPTC past its bytes", {{gRecordFault::OverKindBound, FIMD_IPTC, "Caption"}}, "", kLeftOutIptcTooLarge},
        {"comments past their bytes",
         {{gRecordFault::OverKindBound, FIMD_COMMENTS, "Comment"}},
         "Some of the photograph's camera data were too many or too large to carry and were left out of the saved "
         "file: 1 tag past the bytes its kind may take (Comment). The rest was kept.",
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gMetadataRecordsLeftOut leftOut;
        for (const Added& added : c.added)
            leftOut.Add(added.fault, added.model, added.key.data(), added.key.size());
        EXPECT_EQ(gMetadataLeftOutText(leftOut), c.text);
        EXPECT_EQ(leftOut.tooLarge, c.tooLarge);
    }

    // The bit that left the makers' notes case without text must still be told: put in an outcome,
    // it comes out as a warning.
    gCameraDataOutcome outcome;
    outcome.leftOut = kLeftOutExifTooLarge;
    const std::vector<std::string> warnings = gCameraDataWarnings(outcome);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("EXIF (over 4 MB)"), std::string::npos) << warnings[0];
}

// One record: its header, key and value, as the result carries them.
void Append(std::vector<unsigned char>* bytes, uint32_t model, const std::string& key, unsigned char value)
{
    const gMetadataRecordHeader header{model, 1, FIDT_BYTE, 1, 1, static_cast<uint32_t>(key.size())};
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&header);
    // The header is copied as it lies in memory, and nothing pads the key or value after it, so
    // the next header may start at an unaligned address.
    bytes->insert(bytes->end(), raw, raw + sizeof header);
    bytes->insert(bytes->end(), key.begin(), key.end());
    bytes->push_back(value);
}

TEST(MetadataRecords, RecordsPastTheMostOfAllAreCountedNotRead)
{
    // With the cut one there are 10001 records: 8192 are read, of which 256 are kept and 7936
    // refused as too many of their kind, and the remaining 1809 are counted unread.
    constexpr size_t kSent = 10000;
    std::vector<unsigned char> records;
    for (size_t i = 0; i < kSent; ++i)
        Append(&records, FIMD_COMMENTS, "C" + std::to_string(i), 1);
    // A last record cut short is one more not read.
    records.resize(records.size() + 10, 0);
    gDecodeResult result;
    // Borrowed from `records`, which must not grow or go away before gMetadataBitmap has returned.
    result.metadata = records.data();
    result.metadataBytes = records.size();
    gMetadataRecordsLeftOut leftOut;
    FIBITMAP* bitmap = gMetadataBitmap(result, &leftOut);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, bitmap), 256u);
    FreeImage_Unload(bitmap);
    // The 10 trailing bytes cannot hold even a header, yet count as a record, hence the 1.
    EXPECT_EQ(leftOut.notRead, kSent + 1 - kMaxMetadataRecords);
    EXPECT_EQ(leftOut.records, kSent + 1 - 256);
    EXPECT_NE(gMetadataLeftOutText(leftOut).find("7936 tags past the most of their kind, 1809 tags past the most of "
                                                 "all tags (8192), not read"),
              std::string::npos)
        << gMetadataLeftOutText(leftOut);
}

TEST(MetadataRecords, TagsTheDecoderCouldNotSendAreCountedToo)
{
    // More tags than the loader reads records: the decoding process tells
    // how many it did not send.
    constexpr size_t kTags = kMaxMetadataRecords + 808;
    FIBITMAP* source = FreeImage_Allocate(1, 1, 8);
    ASSERT_NE(source, nullptr);
    // Keys must differ, as FreeImage replaces a tag when the same key is set again in a model.
    for (size_t i = 0; i < kTags; ++i)
        ASSERT_TRUE(FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, source, ("C" + std::to_string(i)).c_str(), "c"));
    const std::vector<unsigned char> records = gSerialiseMetadata(source);
    FreeImage_Unload(source);

    gDecodeResult result;
    result.metadata = records.data();
    result.metadataBytes = records.size();
    gMetadataRecordsLeftOut leftOut;
    FIBITMAP* bitmap = gMetadataBitmap(result, &leftOut);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, bitmap), 256u);
    FreeImage_Unload(bitmap);
    // 9000 tags less the 8192 read. Here the number has to come from the sender's own count, not
    // from surplus records in the block.
    EXPECT_EQ(leftOut.notRead, 808u);
    EXPECT_NE(gMetadataLeftOutText(leftOut).find(
                  "7936 tags past the most of their kind, 808 tags past the most of all tags (8192), not read"),
              std::string::npos)
        << gMetadataLeftOutText(leftOut);
}

} // namespace
