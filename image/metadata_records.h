#pragma once
// The check every FreeImage metadata record (gMetadataRecordHeader) passes
// before FreeImage sees it, on both sides: the decoding process leaves out
// what fails before it sends, and the loader, which trusts nothing that
// process sends, leaves out again what fails when it reads. A record that
// fails is left out on its own; the others still travel with the picture.
//
// The bounds come from what honest camera files give: FreeImage reads a
// few dozen tags for each EXIF directory and a few hundred for a maker note,
// a few dozen IPTC datasets, one XMP packet, at most six GeoTIFF tags. They
// keep the load and the save short whatever the decoding process sends
// (FreeImage's IPTC writer costs about the number of datasets times their
// bytes: 50,000 datasets of 20 bytes took it over three minutes).

#include "image/decode_result.h"
#include "image/photo_metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Why a record was left out.
enum class gRecordFault : uint32_t
{
    None = 0,
    UnknownModel,    // no metadata model FreeImage knows
    UnknownType,     // no value type FreeImage knows (a damaged tag)
    CountAndLength,  // its count of values disagrees with its length
    BadKey,          // no name, a name with a zero byte, or one too long
    WrongTypeForTag, // a GeoTIFF tag of another type or number than the TIFF writer writes
    TooManyOfKind,   // past the most records of its model
    OverKindBound,   // past the bytes of its model
    OverTotalBound,  // past the bound of all records together
    Cut,             // the records end inside this one
    IdPast16Bits,    // a tag number no tag has: FreeImage keeps 16 bits of it
    Count
};

// Bounds of all records together.
constexpr size_t kMaxMetadataRecords = 8192;
constexpr size_t kMaxMetadataBytes = size_t(16) << 20; // keys and values
constexpr size_t kMaxMetadataKeyBytes = 256;

// FreeImage's IPTC writer costs about the number of datasets times their
// bytes: with these two together its save stays within a second.
constexpr size_t kMaxIptcRecords = 500;

// The record that stands for one the decoding process left out: its model
// is this, its id the model of the record left out, its type the
// gRecordFault, its key the record's key (cut to kMaxMetadataKeyBytes), and
// it has no value. The loader counts it with the records it leaves out. Past
// the bound of all records, one such record whose count is not 0 stands for
// that many records the decoding process did not send.
constexpr uint32_t kMetadataRecordLeftOut = 0xFFFFFFFFu;

// The size of one value of a FreeImage metadata type; 0 for types it does not know.
unsigned gMetadataValueSize(uint32_t type);

// What was left out of one set of records, for the save's warning.
struct gMetadataRecordsLeftOut
{
    size_t records = 0; // records left out (a cut set counts its rest as one)
    size_t byFault[static_cast<size_t>(gRecordFault::Count)] = {};
    // Records past kMaxMetadataRecords, which were not read (also in `records`).
    size_t notRead = 0;
    // For the warning: the first few names of the damaged records [0] and of
    // the sound ones past a bound [1], and how many of each there were.
    std::string names[2];
    size_t ofGroup[2] = {};
    // EXIF, IPTC or XMP tags past the bound of their kind, which is the
    // bound the photograph's camera data are carried within
    // (gPhotoMetadataLeftOut bits, told as those are).
    unsigned tooLarge = 0;

    void Add(gRecordFault fault, uint32_t model, const char* key, size_t keyBytes);
    bool Empty() const
    {
        return records == 0;
    }
};

// Checks the records of one set in the order they come, with the bounds
// of each model and of the whole set. Constant memory; each check is
// linear in the record's key.
class gMetadataRecordCheck
{
public:
    // The fault of one record, its key `key` (record.keyBytes bytes, the
    // caller made sure they are there); a record without one counts toward
    // the bounds of its model. Every record checked counts toward the bound
    // of all records; a kMetadataRecordLeftOut record's fault is the one it
    // tells.
    gRecordFault Check(const gMetadataRecordHeader& record, const char* key);
    // True once kMaxMetadataRecords were checked: no further record is read.
    bool Full() const
    {
        return m_records >= kMaxMetadataRecords;
    }

private:
    static constexpr size_t kModels = 11; // FIMD_COMMENTS to FIMD_CUSTOM
    size_t m_records = 0;
    size_t m_bytes = 0;
    size_t m_modelRecords[kModels] = {};
    size_t m_modelBytes[kModels] = {};
};

// How many records `size` bytes of them hold, read by their framing alone (a
// cut last one counts as one, a kMetadataRecordLeftOut one with a count as
// that many): those past the bound of all are counted, not read.
size_t gMetadataRecordsFrom(const unsigned char* records, size_t size);

// The save's warning on what was left out (but for `tooLarge`), damaged
// records told apart from sound ones past a bound, such as "Some of the
// photograph's camera data were damaged and were left out of the saved file:
// 2 tags of an unknown type, 1 GeoTIFF tag of the wrong type (GeoPixelScale,
// ExposureTime). The rest was kept."; empty when nothing was.
std::string gMetadataLeftOutText(const gMetadataRecordsLeftOut& leftOut);
