/*
 * Checks metadata records against fixed bounds and puts into words what was dropped.
 * gMetadataRecordCheck::Check judges one record at a time against running totals, so its answer
 * depends on the records taken before it. The fault it returns is what
 * gMetadataRecordsLeftOut::Add tallies, in two groups, damaged or past a bound, and
 * gMetadataLeftOutText makes at most one sentence of each group. The model's number indexes
 * kModelBounds and the fault's number kFaultWords, so both tables must keep the order of those
 * numbers.
 */
#include "image/metadata_records.h"

#include <FreeImage.h>

#include <cstring>

namespace
{

// The bounds of one model's records.
struct gModelBound
{
    size_t records;
    size_t bytes; // keys and values
};

constexpr size_t kMegabyte = size_t(1) << 20;

// By model, FIMD_COMMENTS to FIMD_CUSTOM.
constexpr gModelBound kModelBounds[] = {
    {256, kMegabyte},                        // comments (a JPEG's comments, a PNG's texts)
    {1024, kMaxCarriedExifBytes},            // EXIF main directory
    {1024, kMaxCarriedExifBytes},            // EXIF directory
    {256, kMegabyte},                        // GPS
    {4096, kMaxCarriedExifBytes},            // maker notes
    {256, kMegabyte},                        // interoperability
    {kMaxIptcRecords, kMaxCarriedIptcBytes}, // IPTC datasets
    {4, kMaxCarriedXmpBytes + 4096},         // the XMP packet (and its key)
    {6, 4 * kMegabyte},                      // GeoTIFF
    {64, 64 << 10},                          // animation
    {256, kMegabyte},                        // custom
};

// The GeoTIFF tags FreeImage's TIFF writer writes: it finds them by name and
// hands their values to the TIFF library as the library's own type, with
// the record's count.
struct gGeoTiffTag
{
    const char* key;
    uint32_t id;
    uint32_t type;
};
constexpr gGeoTiffTag kGeoTiffTags[] = {
    {"GeoPixelScale", 33550, FIDT_DOUBLE},           {"GeoTiePoints", 33922, FIDT_DOUBLE},
    {"GeoTransformationMatrix", 34264, FIDT_DOUBLE}, {"GeoKeyDirectory", 34735, FIDT_SHORT},
    {"GeoDoubleParams", 34736, FIDT_DOUBLE},         {"GeoASCIIParams", 34737, FIDT_ASCII},
};

// The key comes with a length and need not end in a zero byte, so the lengths are compared first
// and memcmp then stays within both.
bool SameKey(const char* key, size_t keyBytes, const char* name)
{
    return std::strlen(name) == keyBytes && std::memcmp(key, name, keyBytes) == 0;
}

// A GeoTIFF name outside the table is refused too. The type matters because the writer goes by the
// name: three FIDT_SHORT values named GeoPixelScale hold 6 bytes, but would be read as three
// doubles, 24 bytes.
bool GeoTiffTagAsWritten(const gMetadataRecordHeader& record, const char* key)
{
    for (const gGeoTiffTag& tag : kGeoTiffTags)
        if (SameKey(key, record.keyBytes, tag.key))
            return record.id == tag.id && record.type == tag.type;
    return false;
}

// Words for each fault, for one record and for several; whether the record
// was damaged, or sound but one too many or too large to carry.
struct gFaultWords
{
    const char* one;
    const char* several;
    // Chooses the sentence of gMetadataLeftOutText in which the fault is told.
    bool damaged;
};
constexpr gFaultWords kFaultWords[] = {
    {"", "", false},
    {"tag of an unknown kind", "tags of an unknown kind", true},
    {"tag of an unknown type", "tags of an unknown type", true},
    {"tag whose length disagrees with its count", "tags whose length disagrees with their count", true},
    {"tag with a damaged name", "tags with a damaged name", true},
    {"GeoTIFF tag of the wrong type", "GeoTIFF tags of the wrong type", true},
    {"tag past the most of its kind", "tags past the most of their kind", false},
    {"tag past the bytes its kind may take", "tags past the bytes their kind may take", false},
    {"tag past the 16 MB all tags may take", "tags past the 16 MB all tags may take", false},
    {"tag cut short, with all after it", "tags cut short", true},
    {"tag whose number passes 16 bits", "tags whose number passes 16 bits", true},
};
// This catches a missing row, not two rows in the wrong order.
static_assert(sizeof kFaultWords / sizeof kFaultWords[0] == static_cast<size_t>(gRecordFault::Count),
              "words for every fault");
static_assert(kMaxMetadataBytes == size_t(16) << 20, "the words name the bound of all tags' bytes");

// The gPhotoMetadataLeftOut bit for a model's tags past their bound; 0 for
// models without one.
unsigned TooLargeBit(uint32_t model)
{
    switch (model)
    {
    case FIMD_EXIF_MAIN:
    case FIMD_EXIF_EXIF:
    case FIMD_EXIF_MAKERNOTE:
        return kLeftOutExifTooLarge;
    case FIMD_IPTC:
        return kLeftOutIptcTooLarge;
    case FIMD_XMP:
        return kLeftOutXmpTooLarge;
    default:
        return 0;
    }
}

constexpr size_t kNamesKept = 5;
constexpr size_t kNameBytesShown = 40;

} // namespace

// Bytes of one value, indexed by FreeImage's FIDT number. 0 stands for no usable type:
// FIDT_NOTYPE, the unassigned 15, and numbers past the table.
unsigned gMetadataValueSize(uint32_t type)
{
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 4, 0, 8, 8, 8};
    return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

gRecordFault gMetadataRecordCheck::Check(const gMetadataRecordHeader& record, const char* key)
{
    if (Full())
        return gRecordFault::OverTotalBound;
    // Every record counts toward the bound of all, taken or not.
    ++m_records;
    if (record.model == kMetadataRecordLeftOut)
    {
        // Left out by the decoding process, which says why.
        const gRecordFault told = static_cast<gRecordFault>(record.type);
        // A marker must never come back as None, which would mean a record taken, nor as a number
        // past the fault tables; both become UnknownModel.
        return told == gRecordFault::None || told >= gRecordFault::Count ? gRecordFault::UnknownModel : told;
    }
    if (record.model >= kModels)
        return gRecordFault::UnknownModel;
    const unsigned valueSize = gMetadataValueSize(record.type);
    if (valueSize == 0)
        return gRecordFault::UnknownType;
    // Multiplied in 64 bits: 0x20000000 values of 8 bytes make 0x100000000, which 32 bits would
    // cut to 0 and so match an empty value.
    if (uint64_t(record.count) * valueSize != record.valueBytes)
        return gRecordFault::CountAndLength;
    // A zero byte inside the key would end it early for code that reads it as a C string. The
    // length is tested first, so memchr scans no more than the longest allowed key.
    if (record.keyBytes == 0 || record.keyBytes > kMaxMetadataKeyBytes || std::memchr(key, 0, record.keyBytes))
        return gRecordFault::BadKey;
    // Cut to 16 bits, the number would name another tag.
    if (record.id > 0xFFFF)
        return gRecordFault::IdPast16Bits;
    if (record.model == FIMD_GEOTIFF && !GeoTiffTagAsWritten(record, key))
        return gRecordFault::WrongTypeForTag;
    const size_t bytes = size_t(record.keyBytes) + record.valueBytes;
    const gModelBound& bound = kModelBounds[record.model];
    if (m_modelRecords[record.model] >= bound.records)
        return gRecordFault::TooManyOfKind;
    // The bytes used never pass the bound, so the subtraction cannot wrap. With 1,000,000 of a
    // comment model's 1,048,576 bytes used, a record of 48,577 is refused, yet a later one of
    // 48,576 still fits.
    if (bytes > bound.bytes - m_modelBytes[record.model])
        return gRecordFault::OverKindBound;
    if (bytes > kMaxMetadataBytes - m_bytes)
        return gRecordFault::OverTotalBound;
    // Reached only by a record that passed every test, so a refused one uses up none of its
    // model's records or bytes.
    m_bytes += bytes;
    ++m_modelRecords[record.model];
    m_modelBytes[record.model] += bytes;
    return gRecordFault::None;
}

void gMetadataRecordsLeftOut::Add(gRecordFault fault, uint32_t model, const char* key, size_t keyBytes)
{
    const size_t index = static_cast<size_t>(fault);
    if (index == 0 || index >= static_cast<size_t>(gRecordFault::Count))
        return;
    ++records;
    // Such a record sets only its bit and counts in `records`; it stays out of the tallies by
    // fault and group, so gMetadataLeftOutText does not tell it. A GPS record past its bound has
    // no bit and goes on below.
    if (fault == gRecordFault::OverKindBound && TooLargeBit(model) != 0)
    {
        tooLarge |= TooLargeBit(model);
        return;
    }
    ++byFault[index];
    const size_t group = kFaultWords[index].damaged ? 0 : 1;
    // Counted before the name is looked at: records whose names are not kept must still raise the
    // group's count, which later decides whether the list ends in an ellipsis.
    if (++ofGroup[group] > kNamesKept || !key || keyBytes == 0)
        return;
    // Only printable characters of a name from the decoding process reach the words.
    std::string name;
    for (size_t i = 0; i < keyBytes && i < kNameBytesShown; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    names[group] += (names[group].empty() ? "" : ", ") + name;
}

// Counts the records in the bytes from `records` on, for a tally rather than for reading them. A
// left-out marker stands for as many records as its count says, at least one, and a cut header or
// value counts as one and ends the walk. Two whole records, a marker with count 7 and a few stray
// bytes give 2 + 7 + 1 = 10.
size_t gMetadataRecordsFrom(const unsigned char* records, size_t size)
{
    size_t count = 0;
    size_t at = 0;
    while (at < size)
    {
        gMetadataRecordHeader record;
        if (size - at < sizeof record)
            return count + 1;
        // Copied out because keys and values of any length come before a header, which may
        // therefore lie unaligned.
        std::memcpy(&record, records + at, sizeof record);
        count += record.model == kMetadataRecordLeftOut && record.count > 0 ? record.count : 1;
        at += sizeof record;
        // Summed in 64 bits, so that two large lengths cannot wrap to a small sum and pass as
        // fitting.
        if (uint64_t(record.keyBytes) + record.valueBytes > size - at)
            break;
        at += size_t(record.keyBytes) + record.valueBytes;
    }
    return count;
}

// Empty when there is nothing to tell. One record of an unknown type and two with damaged names
// give "1 tag of an unknown type, 2 tags with a damaged name" within the first sentence.
std::string gMetadataLeftOutText(const gMetadataRecordsLeftOut& leftOut)
{
    std::string damaged, bounds;
    for (size_t fault = 1; fault < static_cast<size_t>(gRecordFault::Count); ++fault)
    {
        const size_t count = leftOut.byFault[fault];
        if (count == 0)
            continue;
        std::string& text = kFaultWords[fault].damaged ? damaged : bounds;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " +
                (count == 1 ? kFaultWords[fault].one : kFaultWords[fault].several);
    }
    if (leftOut.notRead > 0)
        bounds += (bounds.empty() ? "" : ", ") + std::to_string(leftOut.notRead) +
                  (leftOut.notRead == 1 ? " tag" : " tags") + " past the most of all tags (" +
                  std::to_string(kMaxMetadataRecords) + "), not read";
    const auto names = [&](size_t group) {
        // Records not read have no names but belong to the second group: three named ones and four
        // not read make 7, past the five kept, so the list ends in ", ...".
        const size_t records = leftOut.ofGroup[group] + (group == 1 ? leftOut.notRead : 0);
        return leftOut.names[group].empty() ? std::string()
                                            : " (" + leftOut.names[group] + (records > kNamesKept ? ", ..." : "") + ")";
    };
    std::string text;
    if (!damaged.empty())
        text = "Some of the photograph's camera data were damaged and were left out of the saved file: " + damaged +
               names(0) + ". The rest was kept.";
    if (!bounds.empty())
        text += std::string(text.empty() ? "" : " ") +
                "Some of the photograph's camera data were too many or too large to carry and were left out of the "
                "saved file: " +
                bounds + names(1) + ". The rest was kept.";
    return text;
}
