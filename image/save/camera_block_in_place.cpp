#include "image/save/camera_block_in_place.h"

#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/tiff_directory.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace
{

constexpr uint32_t kTagOrientation = 0x0112;
constexpr uint32_t kTagXmp = 0x02BC;
constexpr uint32_t kTagIptc = 0x83BB;
constexpr uint32_t kTagColourSpace = 0xA001;
constexpr uint32_t kTagPixelXDimension = 0xA002;
constexpr uint32_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kUncalibrated = 0xFFFF;

// One directory entry in the saved file's byte order: `field` as the entry
// holds it (the value, or the offset of a value that stays where it is), or
// `value`, bytes to be written after the directory and named by their new
// offset.
struct gEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    unsigned char field[4] = {0, 0, 0, 0};
    bool newValue = false;
    std::vector<unsigned char> value;
};

using gDirectory = std::map<uint16_t, gEntry>;

uint64_t ValueBytes(const gEntry& entry)
{
    return gTiffTypeBytes(entry.type) * entry.count;
}

// Where the value of an entry stored apart lies.
uint32_t FieldNumber(const gEntry& entry, bool little)
{
    return gTiffBytes(entry.field, 4, little).U32(0);
}

gEntry NumberEntry(uint16_t tag, uint32_t type, uint32_t value, bool little)
{
    gEntry entry;
    entry.tag = tag;
    entry.type = static_cast<uint16_t>(type);
    entry.count = 1;
    gWritableTiffBytes field(entry.field, 4, little);
    if (type == TIFF_SHORT)
        field.PutU16(0, value);
    else
        field.PutU32(0, value);
    return entry;
}

gEntry BytesEntry(uint16_t tag, uint32_t type, const unsigned char* bytes, size_t size)
{
    gEntry entry;
    entry.tag = tag;
    entry.type = static_cast<uint16_t>(type);
    const size_t unit = static_cast<size_t>(gTiffTypeBytes(type));
    entry.count = static_cast<uint32_t>((size + unit - 1) / unit);
    entry.value.assign(bytes, bytes + size);
    entry.value.resize(size_t(entry.count) * unit, 0);
    if (entry.value.size() <= 4)
        std::copy(entry.value.begin(), entry.value.end(), entry.field);
    else
        entry.newValue = true;
    return entry;
}

// The first directory of the picture, each value stored apart taken with
// it: they are written anew beside the new directory. False when a value
// lies outside the picture's bytes.
bool ReadPictureDirectory(const std::vector<unsigned char>& picture, gDirectory* directory)
{
    const gTiffBytes tiff(picture.data(), picture.size());
    if (!tiff.HasHeader())
        return false;
    const gTiffDirectory read(tiff, tiff.U32(4), true);
    for (uint32_t i = 0; i < read.Entries(); ++i)
    {
        const gTiffEntry got = read.Entry(i);
        gEntry entry;
        entry.tag = static_cast<uint16_t>(got.tag);
        entry.type = static_cast<uint16_t>(got.type);
        entry.count = got.count;
        std::memcpy(entry.field, got.field, 4);
        if (!got.Inline())
        {
            const uint64_t at = read.ValueAt(i);
            if (!tiff.Fits(at, got.ValueBytes()))
                return false;
            entry.value.assign(tiff.At(static_cast<size_t>(at)), tiff.At(static_cast<size_t>(at + got.ValueBytes())));
            entry.newValue = true;
        }
        directory->emplace(entry.tag, std::move(entry));
    }
    return !directory->empty();
}

// A directory of the plan, its values where the camera put them.
gDirectory Planned(const std::vector<gPlannedEntry>& planned)
{
    gDirectory directory;
    for (const gPlannedEntry& from : planned)
    {
        gEntry entry;
        entry.tag = from.tag;
        entry.type = from.type;
        entry.count = from.count;
        std::memcpy(entry.field, from.field, 4);
        directory.emplace(entry.tag, std::move(entry));
    }
    return directory;
}

// Appends a directory and the values stored apart with it, each on a word
// boundary; where the directory starts, 0 when the file would pass what a
// classic TIFF's offsets reach.
uint32_t AppendDirectory(gDirectory directory, bool little, uint64_t skipped, std::vector<unsigned char>* saved)
{
    // Word boundaries count in the file, whose hole is as long as the block's.
    const auto align = [&] {
        if ((saved->size() + skipped) & 1)
            saved->push_back(0);
    };
    align();
    const size_t held = saved->size();
    const uint64_t at = held + skipped;
    const uint64_t valuesAt = at + 2 + 12 * uint64_t(directory.size()) + 4;
    uint64_t end = valuesAt;
    for (auto& tagged : directory)
        if (tagged.second.newValue)
            end += tagged.second.value.size() + (tagged.second.value.size() & 1);
    if (end > 0xFFFFFFFFu || directory.size() > 0xFFFF)
        return 0;
    saved->resize(static_cast<size_t>(valuesAt - skipped), 0);
    gWritableTiffBytes(saved->data(), saved->size(), little).PutU16(held, directory.size());
    size_t entryAt = held + 2;
    for (auto& tagged : directory)
    {
        gEntry& entry = tagged.second;
        if (entry.newValue)
        {
            align();
            const uint32_t valueAt = static_cast<uint32_t>(saved->size() + skipped);
            saved->insert(saved->end(), entry.value.begin(), entry.value.end());
            gWritableTiffBytes(entry.field, 4, little).PutU32(0, valueAt);
        }
        gWritableTiffBytes out(saved->data(), saved->size(), little);
        out.PutU16(entryAt, entry.tag);
        out.PutU16(entryAt + 2, entry.type);
        out.PutU32(entryAt + 4, entry.count);
        std::memcpy(saved->data() + entryAt + 8, entry.field, 4);
        entryAt += 12;
    }
    // The link to a next directory stays 0: the saved file has one picture.
    return static_cast<uint32_t>(at);
}

// The numbers of an entry's value (SHORT, LONG or IFD), at most `most` of
// them: from the entry itself, from the value taken with it, or from
// `tiff` where the entry says.
std::vector<uint32_t> Numbers(const gTiffBytes& tiff, const gEntry& entry, size_t most)
{
    std::vector<uint32_t> numbers;
    if (entry.type != TIFF_SHORT && entry.type != TIFF_LONG && entry.type != TIFF_IFD)
        return numbers;
    const uint64_t bytes = ValueBytes(entry);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(entry.count, most));
    const gTiffBytes field(entry.field, 4, tiff.Little());
    const gTiffBytes taken(entry.value.data(), entry.value.size(), tiff.Little());
    const gTiffBytes& values = bytes <= 4 ? field : entry.newValue ? taken : tiff;
    const size_t at = bytes <= 4 || entry.newValue ? 0 : FieldNumber(entry, tiff.Little());
    if (!values.Fits(at, bytes))
        return numbers;
    for (size_t i = 0; i < count; ++i)
        numbers.push_back(entry.type == TIFF_SHORT ? values.U16(at + 2 * i) : values.U32(at + 4 * i));
    return numbers;
}

// The EXIF directory as the plan has it, for the saved pixels, with the
// interoperability directory written before it; 0 when it would not fit.
uint32_t WriteExifDirectory(const gCameraBlockPlan& plan, const gCameraBlockParts& parts, bool little, uint64_t skipped,
                            std::vector<unsigned char>* saved)
{
    gDirectory exif = Planned(plan.exif);
    if (plan.exifStatesPixels)
    {
        exif[kTagPixelXDimension] = NumberEntry(kTagPixelXDimension, TIFF_LONG, parts.width, little);
        exif[kTagPixelYDimension] = NumberEntry(kTagPixelYDimension, TIFF_LONG, parts.height, little);
        exif[kTagColourSpace] = NumberEntry(kTagColourSpace, TIFF_SHORT, kUncalibrated, little);
    }
    if (!plan.interoperability.empty())
    {
        const uint32_t at = AppendDirectory(Planned(plan.interoperability), little, skipped, saved);
        if (at == 0)
            return 0;
        exif[kTagInteroperability] = NumberEntry(kTagInteroperability, TIFF_LONG, at, little);
    }
    return AppendDirectory(std::move(exif), little, skipped, saved);
}

// The picture's strips appended to the saved file, and its StripOffsets
// entry set to where they now stand. False when a strip lies outside the
// picture, or the file would pass what a classic TIFF's offsets reach.
bool AppendStrips(const std::vector<unsigned char>& picture, gDirectory* first, bool little, uint64_t skipped,
                  std::vector<unsigned char>* saved)
{
    const gTiffBytes tiff(picture.data(), picture.size());
    const auto offsets = first->find(static_cast<uint16_t>(0x0111));
    const auto lengths = first->find(static_cast<uint16_t>(0x0117));
    if (offsets == first->end() || lengths == first->end())
        return true;
    const std::vector<uint32_t> starts = Numbers(tiff, offsets->second, offsets->second.count);
    const std::vector<uint32_t> sizes = Numbers(tiff, lengths->second, lengths->second.count);
    if (starts.size() != sizes.size() || starts.size() != offsets->second.count)
        return false;
    std::vector<unsigned char> moved(4 * starts.size());
    gWritableTiffBytes now(moved.data(), moved.size(), little);
    for (size_t i = 0; i < starts.size(); ++i)
    {
        if (!tiff.Fits(starts[i], sizes[i]))
            return false;
        if ((saved->size() + skipped) & 1)
            saved->push_back(0);
        if (saved->size() + skipped + uint64_t(sizes[i]) > 0xFFFFFFFFu)
            return false;
        now.PutU32(4 * i, static_cast<uint32_t>(saved->size() + skipped));
        saved->insert(saved->end(), tiff.At(starts[i]), tiff.At(starts[i]) + sizes[i]);
    }
    offsets->second = BytesEntry(0x0111, TIFF_LONG, moved.data(), moved.size());
    return true;
}

} // namespace

bool gLayOutAroundCameraBlock(const std::vector<unsigned char>& picture, const gCameraBlockParts& parts,
                              gLaidOutTiff* saved)
{
    *saved = gLaidOutTiff();
    gDirectory first;
    if (!ReadPictureDirectory(picture, &first))
        return false;
    const bool little = gTiffBytes(picture.data(), picture.size()).Little();
    const bool hasBlock = parts.block && parts.plan && parts.block->size() >= 8;
    if (hasBlock && gTiffBytes(parts.block->data(), parts.block->size()).Little() != little)
        return false;
    const gTiffBytes block =
        hasBlock ? gTiffBytes(parts.block->data(), parts.block->size(), parts.hole) : gTiffBytes(nullptr, 0);
    if (hasBlock && (block.Size() > 0xFFFFFFF0u || block.Hole().bytes != parts.hole.bytes))
        return false;

    // The block stands at the start, the file's header in place of its
    // own; what is written anew follows it.
    std::vector<unsigned char>& head = saved->head;
    head.assign(picture.begin(), picture.begin() + 4);
    head.resize(8, 0);
    const uint64_t skipped = hasBlock ? block.Size() - 8 : 0;
    if (hasBlock)
    {
        const gCameraBlockPlan& plan = *parts.plan;
        saved->block = parts.block;
        saved->blockHole = block.Hole();
        saved->tailAt = block.Size();
        // The plan's ranges are all held: none reaches into the hole.
        for (const gBlockRange& range : plan.cleared)
            if (range.from < range.to && block.Fits(range.from, range.to - range.from))
                saved->cleared.push_back(range);
        for (auto& tagged : Planned(plan.first))
            first.emplace(tagged);
        if (!plan.gps.empty())
        {
            const uint32_t at = AppendDirectory(Planned(plan.gps), little, skipped, &head);
            if (at == 0)
                return false;
            first[kTagGps] = NumberEntry(kTagGps, TIFF_LONG, at, little);
        }
        if (!plan.exif.empty() || !plan.interoperability.empty() || plan.exifStatesPixels)
        {
            const uint32_t at = WriteExifDirectory(plan, parts, little, skipped, &head);
            if (at == 0)
                return false;
            first[kTagExif] = NumberEntry(kTagExif, TIFF_LONG, at, little);
        }
    }
    first[kTagOrientation] = NumberEntry(kTagOrientation, TIFF_SHORT, 1, little);
    first.erase(kTagXmp);
    first.erase(kTagIptc);
    if (!AppendStrips(picture, &first, little, skipped, &head))
        return false;
    if (!parts.xmp.empty())
        first[kTagXmp] =
            BytesEntry(kTagXmp, TIFF_BYTE, reinterpret_cast<const unsigned char*>(parts.xmp.data()), parts.xmp.size());
    if (!parts.iptc.empty())
        first[kTagIptc] = BytesEntry(kTagIptc, TIFF_LONG, parts.iptc.data(), parts.iptc.size());
    const uint32_t firstAt = AppendDirectory(std::move(first), little, skipped, &head);
    if (firstAt == 0)
        return false;
    gWritableTiffBytes(head.data(), head.size(), little).PutU32(4, firstAt);
    return true;
}
