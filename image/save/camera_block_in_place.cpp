#include "image/save/camera_block_in_place.h"

#include "image/tiff/tiff_bytes.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

namespace
{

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

gEntry RationalEntry(uint16_t tag, const gTiffRational& rational, bool little)
{
    unsigned char bytes[8];
    gWritableTiffBytes value(bytes, sizeof bytes, little);
    value.PutU32(0, rational.numerator);
    value.PutU32(4, rational.denominator);
    return BytesEntry(tag, TIFF_RATIONAL, bytes, sizeof bytes);
}

// The first directory's entries that describe the saved picture: 16-bit
// grey samples, uncompressed, in strips. The strips' entries have their
// count and no value yet: their values are the caller's (gLaidOutTiff::SetStrips).
gDirectory PictureDirectory(const gSavedPicture& picture, bool little)
{
    gDirectory directory;
    const auto number = [&](uint16_t tag, uint32_t type, uint32_t value) {
        directory[tag] = NumberEntry(tag, type, value, little);
    };
    number(TIFFTAG_SUBFILETYPE, TIFF_LONG, 0);
    number(TIFFTAG_IMAGEWIDTH, TIFF_LONG, picture.width);
    number(TIFFTAG_IMAGELENGTH, TIFF_LONG, picture.height);
    number(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 16);
    number(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    number(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    number(TIFFTAG_FILLORDER, TIFF_SHORT, FILLORDER_MSB2LSB);
    number(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1);
    number(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, picture.rowsPerStrip);
    number(TIFFTAG_PLANARCONFIG, TIFF_SHORT, PLANARCONFIG_CONTIG);
    number(TIFFTAG_RESOLUTIONUNIT, TIFF_SHORT, picture.resolutionUnit);
    number(TIFFTAG_SAMPLEFORMAT, TIFF_SHORT, SAMPLEFORMAT_UINT);
    for (const uint16_t tag : {TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS})
    {
        gEntry& strips = directory[tag];
        strips.tag = tag;
        strips.type = TIFF_LONG;
        strips.count = picture.Strips();
    }
    directory[TIFFTAG_XRESOLUTION] = RationalEntry(TIFFTAG_XRESOLUTION, picture.xResolution, little);
    directory[TIFFTAG_YRESOLUTION] = RationalEntry(TIFFTAG_YRESOLUTION, picture.yResolution, little);
    if (!picture.profile.empty())
        directory[TIFFTAG_ICCPROFILE] =
            BytesEntry(TIFFTAG_ICCPROFILE, TIFF_UNDEFINED, picture.profile.data(), picture.profile.size());
    return directory;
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

// The EXIF directory as the plan has it, for the saved pixels, with the
// interoperability directory written before it; 0 when it would not fit.
uint32_t WriteExifDirectory(const gCameraBlockPlan& plan, const gSavedPicture& picture, bool little, uint64_t skipped,
                            std::vector<unsigned char>* saved)
{
    gDirectory exif = Planned(plan.exif);
    if (plan.exifStatesPixels)
    {
        exif[EXIFTAG_PIXELXDIMENSION] = NumberEntry(EXIFTAG_PIXELXDIMENSION, TIFF_LONG, picture.width, little);
        exif[EXIFTAG_PIXELYDIMENSION] = NumberEntry(EXIFTAG_PIXELYDIMENSION, TIFF_LONG, picture.height, little);
        exif[EXIFTAG_COLORSPACE] = NumberEntry(EXIFTAG_COLORSPACE, TIFF_SHORT, kUncalibrated, little);
    }
    if (!plan.interoperability.empty())
    {
        const uint32_t at = AppendDirectory(Planned(plan.interoperability), little, skipped, saved);
        if (at == 0)
            return 0;
        exif[TIFFTAG_INTEROPERABILITYIFD] = NumberEntry(TIFFTAG_INTEROPERABILITYIFD, TIFF_LONG, at, little);
    }
    return AppendDirectory(std::move(exif), little, skipped, saved);
}

} // namespace

bool gLayOutAroundCameraBlock(const gSavedPicture& picture, bool little, const gCameraBlockParts& parts,
                              gLaidOutTiff* saved)
{
    *saved = gLaidOutTiff();
    saved->little = little;
    gDirectory first = PictureDirectory(picture, little);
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
    head.assign(8, 0);
    gWritableTiffBytes header(head.data(), head.size(), little);
    header.PutU16(0, little ? 0x4949 : 0x4D4D);
    header.PutU16(2, 42);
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
            first[TIFFTAG_GPSIFD] = NumberEntry(TIFFTAG_GPSIFD, TIFF_LONG, at, little);
        }
        if (!plan.exif.empty() || !plan.interoperability.empty() || plan.exifStatesPixels)
        {
            const uint32_t at = WriteExifDirectory(plan, picture, little, skipped, &head);
            if (at == 0)
                return false;
            first[TIFFTAG_EXIFIFD] = NumberEntry(TIFFTAG_EXIFIFD, TIFF_LONG, at, little);
        }
    }
    first[TIFFTAG_ORIENTATION] = NumberEntry(TIFFTAG_ORIENTATION, TIFF_SHORT, 1, little);
    first.erase(TIFFTAG_XMLPACKET);
    first.erase(TIFFTAG_RICHTIFFIPTC);
    if (!parts.xmp.empty())
        first[TIFFTAG_XMLPACKET] = BytesEntry(
            TIFFTAG_XMLPACKET, TIFF_BYTE, reinterpret_cast<const unsigned char*>(parts.xmp.data()), parts.xmp.size());
    if (!parts.iptc.empty())
        first[TIFFTAG_RICHTIFFIPTC] = BytesEntry(TIFFTAG_RICHTIFFIPTC, TIFF_LONG, parts.iptc.data(), parts.iptc.size());
    // Where the strips' entries stand in the directory, which holds its
    // entries in the order of their tags.
    const auto fieldOf = [&first](uint16_t tag) {
        return 2 + 12 * static_cast<size_t>(std::distance(first.begin(), first.find(tag))) + 8;
    };
    const size_t offsetsField = fieldOf(TIFFTAG_STRIPOFFSETS);
    const size_t byteCountsField = fieldOf(TIFFTAG_STRIPBYTECOUNTS);
    const uint32_t firstAt = AppendDirectory(std::move(first), little, skipped, &head);
    if (firstAt == 0)
        return false;
    gWritableTiffBytes(head.data(), head.size(), little).PutU32(4, firstAt);
    const size_t firstInHead = static_cast<size_t>(firstAt - skipped);
    saved->stripOffsetsField = firstInHead + offsetsField;
    saved->stripByteCountsField = firstInHead + byteCountsField;
    return true;
}
