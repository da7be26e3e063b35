/*
 * Checks that IPTC data is well formed before it is relied on, either as a bare run of datasets or
 * inside Photoshop resource blocks. The block walk hands each IPTC resource to the dataset walk.
 * Both keep their offset within the size, so the subtractions from size cannot wrap.
 */
#include "image/iptc_structure_check.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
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

bool gIptcStructureSound(const unsigned char* bytes, size_t size, bool lastMayBeCut, size_t* datasets)
{
    size_t counted = 0;
    // *datasets also counts the datasets passed before a refusal.
    if (!datasets)
        datasets = &counted;
    *datasets = 0;
    if (!bytes)
        return size == 0;
    // One bit for each record and dataset number seen; a check that cannot
    // have them refuses.
    std::unique_ptr<std::bitset<65536>> seen(new (std::nothrow) std::bitset<65536>());
    if (!seen)
        return false;
    size_t at = 0;
    while (at < size)
    {
        // Zero bytes may pad the last dataset to a whole word.
        if (bytes[at] == 0)
            return std::all_of(bytes + at, bytes + size, [](unsigned char b) { return b == 0; });
        if (bytes[at] != kMarker)
            return false;
        // A dataset header takes five bytes: marker, record, dataset and a two-byte length.
        if (size - at < 5)
            return lastMayBeCut;
        const unsigned record = bytes[at + 1];
        const unsigned dataset = bytes[at + 2];
        uint32_t length = BigEndian(bytes + at + 3, 2);
        at += 5;
        // With the top bit set, the low bits tell how many bytes hold the real length: 0x8004
        // means the next four.
        if (length & 0x8000)
        {
            const size_t lengthBytes = length & 0x7FFF;
            if (lengthBytes > 4)
                return false;
            if (size - at < lengthBytes)
                return lastMayBeCut;
            length = BigEndian(bytes + at, lengthBytes);
            at += lengthBytes;
        }
        if (length > size - at)
            return lastMayBeCut;
        at += length;
        ++*datasets;
        const size_t id = record * 256 + dataset;
        // A dataset that may not repeat is refused at its second appearance.
        if (!Exiv2::IptcDataSets::dataSetRepeatable(static_cast<uint16_t>(dataset), static_cast<uint16_t>(record)))
        {
            if ((*seen)[id])
                return false;
            seen->set(id);
        }
    }
    return true;
}

bool gPhotoshopIptcSound(const unsigned char* bytes, size_t size)
{
    constexpr uint32_t kIptcResource = 0x0404;
    size_t at = 0;
    // The smallest block has 12 bytes: signature 4, id 2, empty name 2, length 4.
    while (bytes && size - at >= 12)
    {
        const unsigned char* resource = bytes + at;
        if (std::memcmp(resource, "8BIM", 4) != 0 && std::memcmp(resource, "AgHg", 4) != 0 &&
            std::memcmp(resource, "DCSR", 4) != 0 && std::memcmp(resource, "PHUT", 4) != 0)
            return true;
        const uint32_t id = BigEndian(resource + 4, 2);
        // A Pascal name, padded to an even length with its length byte.
        const size_t name = (size_t(resource[6]) + 2) & ~size_t(1);
        if (size - at < 6 + name + 4)
            return true;
        const uint32_t length = BigEndian(resource + 6 + name, 4);
        const size_t data = at + 6 + name + 4;
        // A block running past the end is refused only if it is the IPTC one.
        if (length > size - data)
            return id != kIptcResource;
        if (id == kIptcResource && !gIptcStructureSound(bytes + data, length, false))
            return false;
        // Data is padded to an even length, 7 bytes taking 8. The last pad byte may be absent,
        // which puts the offset one past the end.
        at = data + ((size_t(length) + 1) & ~size_t(1));
        if (at > size)
            return true;
    }
    return true;
}
