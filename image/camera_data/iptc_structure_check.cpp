/*
 * Walks a run of IPTC datasets once from front to back and tells whether it is sound, cut short in
 * its last dataset, or broken. Both public functions only read the outcome of that one walk. The
 * count and the whole bytes advance after a dataset has passed its checks, so on a cut they
 * describe just what stands before it.
 */
#include "image/camera_data/iptc_structure_check.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>

namespace
{

constexpr unsigned char kMarker = 0x1C;

uint32_t BigEndian(const unsigned char* at, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

} // namespace

namespace
{

enum class gIptcWalk
{
    Sound,
    LastCut, // sound up to the last dataset, which runs past the bytes
    Broken
};

// `datasets` is told the whole datasets read, `wholeBytes` the bytes they
// take from the start.
gIptcWalk WalkDatasets(const unsigned char* bytes, size_t size, size_t* datasets, size_t* wholeBytes)
{
    *datasets = 0;
    *wholeBytes = 0;
    if (!bytes)
        return size == 0 ? gIptcWalk::Sound : gIptcWalk::Broken;
    // One bit for each record and dataset number seen; a check that cannot
    // have them refuses.
    std::unique_ptr<std::bitset<65536>> seen(new (std::nothrow) std::bitset<65536>());
    if (!seen)
        return gIptcWalk::Broken;
    size_t at = 0;
    while (at < size)
    {
        // Zero bytes may pad the last dataset to a whole word.
        if (bytes[at] == 0)
            return std::all_of(bytes + at, bytes + size, [](unsigned char b) { return b == 0; }) ? gIptcWalk::Sound
                                                                                                 : gIptcWalk::Broken;
        if (bytes[at] != kMarker)
            return gIptcWalk::Broken;
        // Marker, record, dataset and a two-byte length take five bytes; fewer left is a cut, not
        // damage.
        if (size - at < 5)
            return gIptcWalk::LastCut;
        const unsigned record = bytes[at + 1];
        const unsigned dataset = bytes[at + 2];
        uint32_t length = BigEndian(bytes + at + 3, 2);
        at += 5;
        // With the high bit set, the low 15 bits count the length bytes that follow: 0x8004 and
        // then 00 01 00 00 give 65536 bytes of data.
        if (length & 0x8000)
        {
            const size_t lengthBytes = length & 0x7FFF;
            if (lengthBytes > 4)
                return gIptcWalk::Broken;
            if (size - at < lengthBytes)
                return gIptcWalk::LastCut;
            length = BigEndian(bytes + at, lengthBytes);
            at += lengthBytes;
        }
        // Compared with what remains, as `at` never passes `size`; adding first could wrap where
        // size_t has 32 bits.
        if (length > size - at)
            return gIptcWalk::LastCut;
        at += length;
        // Both numbers are single bytes, so the id stays below 65536: record 2, dataset 25 gives
        // 537.
        const size_t id = record * 256 + dataset;
        if (!Exiv2::IptcDataSets::dataSetRepeatable(static_cast<uint16_t>(dataset), static_cast<uint16_t>(record)))
        {
            if ((*seen)[id])
                return gIptcWalk::Broken;
            seen->set(id);
        }
        ++*datasets;
        *wholeBytes = at;
    }
    return gIptcWalk::Sound;
}

} // namespace

bool gIptcStructureSound(const unsigned char* bytes, size_t size, size_t* datasets)
{
    size_t counted = 0;
    size_t wholeBytes = 0;
    const gIptcWalk walk = WalkDatasets(bytes, size, datasets ? datasets : &counted, &wholeBytes);
    return walk == gIptcWalk::Sound;
}

size_t gIptcBeforeCutLastDataset(const unsigned char* bytes, size_t size)
{
    size_t datasets = 0;
    size_t wholeBytes = 0;
    // Also 0 when the first dataset is itself the cut one, since no whole dataset precedes it.
    return WalkDatasets(bytes, size, &datasets, &wholeBytes) == gIptcWalk::LastCut ? wholeBytes : 0;
}
