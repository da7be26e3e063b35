#include "image/decoder/camera_read/iptc_read.h"

#include "image/camera_data/iptc_structure_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace
{

// The data of the IPTC resources among Photoshop's `resources`, as Exiv2
// finds them: of the first alone (`every` false), or of each in turn.
std::vector<unsigned char> IptcInResources(const std::vector<unsigned char>& resources, bool every)
{
    std::vector<unsigned char> datasets;
    const Exiv2::byte* at = resources.data();
    const Exiv2::byte* const end = at + resources.size();
    const Exiv2::byte* record = nullptr;
    uint32_t header = 0;
    uint32_t length = 0;
    while (at < end && Exiv2::Photoshop::locateIptcIrb(at, static_cast<long>(end - at), &record, &header, &length) == 0)
    {
        datasets.insert(datasets.end(), record + header, record + header + length);
        if (!every)
            break;
        at = record + header + length + (length & 1);
    }
    return datasets;
}

// A JPEG's IPTC datasets, put together as Exiv2 does: from its Photoshop
// segments, up to the first that completes their resources, the data of
// each IPTC resource among them.
std::vector<unsigned char> JpegIptcDatasets(const std::vector<gJpegSegment>& segments)
{
    static const size_t idBytes = 14; // "Photoshop 3.0\0"
    std::vector<unsigned char> resources;
    for (const gJpegSegment& segment : segments)
        if (segment.marker == 0xED && segment.dataSize >= idBytes &&
            std::memcmp(segment.data, Exiv2::Photoshop::ps3Id_, idBytes) == 0)
        {
            resources.insert(resources.end(), segment.data + idBytes, segment.data + segment.dataSize);
            if (Exiv2::Photoshop::valid(resources.data(), static_cast<long>(resources.size())))
                break;
        }
    return IptcInResources(resources, true);
}

// One copy of the IPTC datasets as the file holds it.
struct gIptcCopy
{
    const std::vector<unsigned char>* bytes;
    // Whether all of it is whole datasets (gIptcStructureSound); else the
    // bytes of the whole datasets before a last one that runs past its end
    // (gIptcBeforeCutLastDataset), 0 for other damage.
    bool whole = false;
    size_t soundBytes = 0;
    size_t datasets = 0; // the whole ones
};

gIptcCopy ReadCopy(const std::vector<unsigned char>& bytes)
{
    gIptcCopy copy{&bytes};
    if (bytes.empty())
        return copy;
    copy.whole = gIptcStructureSound(bytes.data(), bytes.size(), &copy.datasets);
    copy.soundBytes = copy.whole ? bytes.size() : gIptcBeforeCutLastDataset(bytes.data(), bytes.size());
    if (!copy.whole && copy.soundBytes > 0)
        gIptcStructureSound(bytes.data(), copy.soundBytes, &copy.datasets);
    return copy;
}

// The datasets of `copy` into `read`, as Exiv2 reads them: all of a whole
// copy; of one whose last dataset runs past its end, those before it, and
// that one named; none of other damage, and the copy named damaged.
void TakeCopy(const gIptcCopy& copy, gPhotoMetadata* read)
{
    if (copy.bytes->empty() || (copy.whole && copy.datasets == 0))
        return;
    Exiv2::IptcData iptc;
    if (copy.soundBytes == 0 ||
        Exiv2::IptcParser::decode(iptc, copy.bytes->data(), static_cast<uint32_t>(copy.soundBytes)) != 0 ||
        iptc.empty())
    {
        read->leftOut |= kLeftOutIptcDamaged;
        return;
    }
    gTakeIptc(iptc, read);
    if (!copy.whole)
        read->leftOut |= kLeftOutIptcLastDatasetDamaged;
}

// Whether `copy` holds all `other` holds: `other`, but the zeros that may pad
// its end, begins `copy` (a copy cut short, or the same).
bool Holds(const std::vector<unsigned char>& copy, const std::vector<unsigned char>& other)
{
    size_t bytes = other.size();
    while (bytes > 0 && other[bytes - 1] == 0)
        --bytes;
    return bytes <= copy.size() &&
           std::equal(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(bytes), copy.begin());
}

// How well `copy` serves as the record carried beside `other`: whole and
// holding all of the other first, then whole, then sound in part, then of
// more datasets.
bool ServesBetter(const gIptcCopy& copy, const gIptcCopy& other)
{
    const auto rank = [](const gIptcCopy& one, const gIptcCopy& beside) {
        return std::make_tuple(one.whole && Holds(*one.bytes, *beside.bytes), one.whole, one.soundBytes > 0,
                               one.datasets);
    };
    return rank(copy, other) > rank(other, copy);
}

// The entry's bytes as the record it holds. A writer that hands the TIFF
// library the record as the 4-byte numbers the library takes the entry in,
// on a machine of the other byte order than the file's, stores it swapped in
// fours (a writer's big-endian TIFFs): an entry that reads as no datasets,
// but does swapped back, is read so, without the bytes of a last group of
// fewer than four, whose order is lost.
std::vector<unsigned char> EntryRecord(const std::vector<unsigned char>& entry)
{
    if (ReadCopy(entry).soundBytes > 0)
        return entry;
    std::vector<unsigned char> swapped(entry.size() / 4 * 4);
    for (size_t at = 0; at < swapped.size(); at += 4)
        std::reverse_copy(entry.begin() + static_cast<std::ptrdiff_t>(at),
                          entry.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          swapped.begin() + static_cast<std::ptrdiff_t>(at));
    return ReadCopy(swapped).soundBytes > 0 ? swapped : entry;
}

} // namespace

void gTakeIptc(const Exiv2::IptcData& iptc, gPhotoMetadata* read)
{
    if (iptc.empty())
        return;
    const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(iptc);
    if (static_cast<size_t>(encoded.size_) > kMaxCarriedIptcBytes)
        read->leftOut |= kLeftOutIptcTooLarge;
    else
        read->iptc.assign(encoded.pData_, encoded.pData_ + encoded.size_);
}

unsigned gReadDamagedJpegIptc(const std::vector<gJpegSegment>& segments, std::vector<unsigned char>* iptc)
{
    const std::vector<unsigned char> datasets = JpegIptcDatasets(segments);
    const gIptcCopy copy = ReadCopy(datasets);
    if (copy.whole)
        return 0;
    gPhotoMetadata taken;
    TakeCopy(copy, &taken);
    iptc->swap(taken.iptc);
    return taken.leftOut;
}

void gReadTiffIptc(const std::vector<unsigned char>& entry, const std::vector<unsigned char>& resources,
                   gPhotoMetadata* read)
{
    const std::vector<unsigned char> inResources = IptcInResources(resources, false);
    const std::vector<unsigned char> record = EntryRecord(entry);
    const gIptcCopy fromEntry = ReadCopy(record);
    const gIptcCopy fromResources = ReadCopy(inResources);
    const bool resourcesServe = ServesBetter(fromResources, fromEntry);
    const gIptcCopy& carried = resourcesServe ? fromResources : fromEntry;
    const gIptcCopy& other = resourcesServe ? fromEntry : fromResources;
    TakeCopy(carried, read);
    if (!Holds(*carried.bytes, *other.bytes))
        read->leftOut |= kLeftOutIptcOtherCopy;
}
