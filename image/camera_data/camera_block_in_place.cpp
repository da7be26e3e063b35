#include "image/camera_data/camera_block_in_place.h"

#include "image/camera_data/camera_data_census.h"
#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_bytes.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace
{

constexpr uint32_t kTagOrientation = 0x0112;
constexpr uint32_t kTagXmp = 0x02BC;
constexpr uint32_t kTagIptc = 0x83BB;
constexpr uint32_t kTagExifVersion = 0x9000;
constexpr uint32_t kTagColourSpace = 0xA001;
constexpr uint32_t kTagPixelXDimension = 0xA002;
constexpr uint32_t kTagPixelYDimension = 0xA003;
// What described the camera's compressed pixels, not the saved ones.
constexpr uint32_t kTagComponentsConfiguration = 0x9101;
constexpr uint32_t kTagCompressedBitsPerPixel = 0x9102;
constexpr uint16_t kUncalibrated = 0xFFFF;
// The directories whose pictures are looked for: a thumbnail's, sub-images'.
constexpr size_t kMostPictureDirectories = 64;
// Readers refuse a directory of more entries (Exiv2 reads none of it, and
// with the first directory would lose the XMP and IPTC beside them): such
// a directory of the camera's is left out, and the census names it.
constexpr size_t kMostEntriesReadersTake = 256;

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

// The entries of the directory at `at`, raw, in their order; the caller has
// seen that the directory lies within the bytes (the loader's check of the
// block, or the picture's writer).
std::vector<gEntry> ReadEntries(const gTiffBytes& tiff, size_t at)
{
    std::vector<gEntry> entries;
    if (!tiff.Fits(at, 2))
        return entries;
    const size_t count = tiff.U16(at);
    if (!tiff.Fits(at + 2, 12 * count))
        return entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t entry = at + 2 + 12 * i;
        gEntry read;
        read.tag = static_cast<uint16_t>(tiff.U16(entry));
        read.type = static_cast<uint16_t>(tiff.U16(entry + 2));
        read.count = tiff.U32(entry + 4);
        std::memcpy(read.field, tiff.At(entry + 8), 4);
        entries.push_back(read);
    }
    return entries;
}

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
    for (gEntry& entry : ReadEntries(tiff, tiff.U32(4)))
    {
        const uint64_t bytes = ValueBytes(entry);
        if (bytes > 4)
        {
            const uint32_t at = FieldNumber(entry, tiff.Little());
            if (!tiff.Fits(at, bytes))
                return false;
            entry.value.assign(tiff.At(at), tiff.At(at) + bytes);
            entry.newValue = true;
        }
        directory->emplace(entry.tag, std::move(entry));
    }
    return !directory->empty();
}

// The directory `at` of the block, the first copy of each tag, and whether
// it held any tag twice or out of order.
gDirectory EachTagOnce(const gTiffBytes& block, size_t at, bool* changed)
{
    gDirectory directory;
    uint32_t last = 0;
    bool first = true;
    for (gEntry& entry : ReadEntries(block, at))
    {
        if (!first && entry.tag <= last)
            *changed = true;
        first = false;
        last = entry.tag;
        directory.emplace(entry.tag, std::move(entry));
    }
    return directory;
}

// The offset a linking entry of `directory` names, 0 when it has none.
uint32_t LinkOf(const gDirectory& directory, uint32_t tag, bool little)
{
    const auto found = directory.find(static_cast<uint16_t>(tag));
    return found != directory.end() && found->second.count >= 1 ? FieldNumber(found->second, little) : 0;
}

// Appends a directory and the values stored apart with it, each on a word
// boundary; where the directory starts, 0 when the file would pass what a
// classic TIFF's offsets reach.
uint32_t AppendDirectory(gDirectory directory, bool little, std::vector<unsigned char>* saved)
{
    const auto align = [&] {
        if (saved->size() & 1)
            saved->push_back(0);
    };
    align();
    const uint64_t at = saved->size();
    const uint64_t valuesAt = at + 2 + 12 * uint64_t(directory.size()) + 4;
    uint64_t end = valuesAt;
    for (auto& tagged : directory)
        if (tagged.second.newValue)
            end += tagged.second.value.size() + (tagged.second.value.size() & 1);
    if (end > 0xFFFFFFFFu || directory.size() > 0xFFFF)
        return 0;
    saved->resize(static_cast<size_t>(valuesAt), 0);
    gWritableTiffBytes(saved->data(), saved->size(), little).PutU16(static_cast<size_t>(at), directory.size());
    size_t entryAt = static_cast<size_t>(at) + 2;
    for (auto& tagged : directory)
    {
        gEntry& entry = tagged.second;
        if (entry.newValue)
        {
            align();
            const uint32_t valueAt = static_cast<uint32_t>(saved->size());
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

// Clears the bytes of the pictures the block's directories hold (a
// thumbnail, a camera TIFF's own strips and sub-images): they show the
// colour picture, unturned. A range that meets `keep` (the makers' note,
// which may point at what it shares with them) stays. The bytes cleared
// are bounded by twice the block's: ranges of a hostile block may overlap.
void ClearPictures(std::vector<unsigned char>* saved, const gTiffBytes& block, size_t keepFrom, size_t keepTo)
{
    static const uint16_t pairs[][2] = {{0x0111, 0x0117}, {0x0144, 0x0145}, {0x0201, 0x0202}};
    std::vector<size_t> pending{block.U32(4)};
    std::set<size_t> seen;
    uint64_t budget = 2 * uint64_t(block.Size());
    while (!pending.empty() && seen.size() < kMostPictureDirectories)
    {
        const size_t at = pending.back();
        pending.pop_back();
        if (at < 8 || !seen.insert(at).second || !block.Fits(at, 2))
            continue;
        bool changed = false;
        const gDirectory directory = EachTagOnce(block, at, &changed);
        for (const auto& pair : pairs)
        {
            const auto offsets = directory.find(pair[0]);
            const auto lengths = directory.find(pair[1]);
            if (offsets == directory.end() || lengths == directory.end())
                continue;
            const std::vector<uint32_t> starts = Numbers(block, offsets->second, block.Size());
            const std::vector<uint32_t> sizes = Numbers(block, lengths->second, block.Size());
            for (size_t i = 0; i < starts.size() && i < sizes.size(); ++i)
            {
                const uint64_t from = starts[i];
                const uint64_t to = std::min<uint64_t>(from + sizes[i], block.Size());
                if (from < 8 || from >= to || (from < keepTo && to > keepFrom) || to - from > budget)
                    continue;
                budget -= to - from;
                std::memset(saved->data() + from, 0, static_cast<size_t>(to - from));
            }
        }
        const auto subImages = directory.find(static_cast<uint16_t>(kTagSubImages));
        if (subImages != directory.end())
            for (const uint32_t sub : Numbers(block, subImages->second, kMostPictureDirectories))
                pending.push_back(sub);
        const size_t link = at + 2 + 12 * size_t(block.U16(at));
        if (block.Fits(link, 4))
            pending.push_back(block.U32(link));
    }
}

// A directory of the block other than the first, written anew when it
// gives a tag twice or out of order: the offset that names it in the saved
// file, 0 when it would not fit.
uint32_t EachTagOnceWhereItWas(const gTiffBytes& block, uint32_t at, bool little, std::vector<unsigned char>* saved)
{
    bool changed = false;
    gDirectory directory = EachTagOnce(block, at, &changed);
    if (block.Fits(at, 2) && block.U16(at) > kMostEntriesReadersTake)
        return 0;
    return changed ? AppendDirectory(std::move(directory), little, saved) : at;
}

// Whether a makers' note of a layout no one knows, whose values lie inside
// it by neither place they may count from, has a value outside the block
// too, counting from the header: such values were never in the camera's
// block, and would read as other bytes of the saved file.
bool UnknownNoteReadsOutsideBlock(const gTiffBytes& block, const gDirectory& first, const gEntry& noteEntry)
{
    const uint64_t bytes = ValueBytes(noteEntry);
    const uint32_t at = FieldNumber(noteEntry, block.Little());
    if (bytes <= 4 || !block.Fits(at, bytes))
        return false;
    const unsigned char* make = nullptr;
    size_t makeSize = 0;
    const auto makeEntry = first.find(static_cast<uint16_t>(kTagMake));
    if (makeEntry != first.end() && ValueBytes(makeEntry->second) > 4 &&
        block.Fits(FieldNumber(makeEntry->second, block.Little()), ValueBytes(makeEntry->second)))
    {
        make = block.At(FieldNumber(makeEntry->second, block.Little()));
        makeSize = static_cast<size_t>(ValueBytes(makeEntry->second));
    }
    gMakerNote layout;
    if (gFindMakerNote(block.At(at), static_cast<size_t>(bytes), make, makeSize, &layout) ||
        !gFindUnknownMakerNote(block.At(at), static_cast<size_t>(bytes), at, &layout) || !layout.baseUnknown)
        return false;
    const bool little = layout.byteOrder == 0 ? block.Little() : layout.byteOrder == 1;
    const gTiffBytes note(block.At(0), block.Size(), little);
    const size_t directory = at + layout.directory;
    if (!note.Fits(directory, 2))
        return true;
    const size_t entries = note.U16(directory);
    for (size_t i = 0; i < entries; ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        if (!note.Fits(entry, 12))
            return true;
        const uint64_t valueBytes = gTiffTypeBytes(note.U16(entry + 2)) * note.U32(entry + 4);
        if (valueBytes > 4 && !note.Fits(note.U32(entry + 8), valueBytes))
            return true;
    }
    return false;
}

// The EXIF directory as it reads for the saved pixels; its makers' note
// and the values it names stay where they are. 0 when it would not fit.
uint32_t WriteExifDirectory(const gTiffBytes& block, uint32_t at, const gDirectory& first,
                            const gCameraBlockParts& parts, std::vector<unsigned char>* saved)
{
    const bool little = block.Little();
    bool changed = false;
    gDirectory exif = EachTagOnce(block, at, &changed);
    const auto note = exif.find(static_cast<uint16_t>(kTagMakerNote));
    if (note != exif.end() && UnknownNoteReadsOutsideBlock(block, first, note->second))
        exif.erase(note);
    exif.erase(static_cast<uint16_t>(kTagComponentsConfiguration));
    exif.erase(static_cast<uint16_t>(kTagCompressedBitsPerPixel));
    if (exif.count(static_cast<uint16_t>(kTagExifVersion)) || exif.count(static_cast<uint16_t>(kTagPixelXDimension)))
    {
        exif[kTagPixelXDimension] = NumberEntry(kTagPixelXDimension, TIFF_LONG, parts.width, little);
        exif[kTagPixelYDimension] = NumberEntry(kTagPixelYDimension, TIFF_LONG, parts.height, little);
        exif[kTagColourSpace] = NumberEntry(kTagColourSpace, TIFF_SHORT, kUncalibrated, little);
    }
    if (exif.size() > kMostEntriesReadersTake)
        return 0;
    if (const uint32_t interoperability = LinkOf(exif, kTagInteroperability, little))
    {
        const uint32_t now = EachTagOnceWhereItWas(block, interoperability, little, saved);
        if (now != 0)
            exif[kTagInteroperability] = NumberEntry(kTagInteroperability, TIFF_LONG, now, little);
        else
            exif.erase(static_cast<uint16_t>(kTagInteroperability));
    }
    return AppendDirectory(std::move(exif), little, saved);
}

// The picture's strips appended to the saved file, and its StripOffsets
// entry set to where they now stand. False when a strip lies outside the
// picture, or the file would pass what a classic TIFF's offsets reach.
bool AppendStrips(const std::vector<unsigned char>& picture, gDirectory* first, bool little,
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
        if (saved->size() & 1)
            saved->push_back(0);
        if (saved->size() + uint64_t(sizes[i]) > 0xFFFFFFFFu)
            return false;
        now.PutU32(4 * i, static_cast<uint32_t>(saved->size()));
        saved->insert(saved->end(), tiff.At(starts[i]), tiff.At(starts[i]) + sizes[i]);
    }
    offsets->second = BytesEntry(0x0111, TIFF_LONG, moved.data(), moved.size());
    return true;
}

} // namespace

bool gLayOutAroundCameraBlock(const std::vector<unsigned char>& picture, const gCameraBlockParts& parts,
                              std::vector<unsigned char>* saved)
{
    gDirectory first;
    if (!ReadPictureDirectory(picture, &first))
        return false;
    const bool little = gTiffBytes(picture.data(), picture.size()).Little();
    static const std::vector<unsigned char> none;
    const std::vector<unsigned char>& bytes = parts.block ? *parts.block : none;
    const gTiffBytes block(bytes.data(), bytes.size());
    const bool hasBlock = block.HasHeader();
    if (hasBlock && block.Little() != little)
        return false;
    if (bytes.size() > 0xFFFFFFF0u)
        return false;

    // The block at the start, the file's header in place of its own.
    saved->clear();
    if (hasBlock)
        saved->assign(bytes.begin(), bytes.end());
    else
        saved->assign(8, 0);
    std::copy(picture.begin(), picture.begin() + 4, saved->begin());

    if (hasBlock)
    {
        bool changed = false;
        const gDirectory camera = EachTagOnce(block, block.U32(4), &changed);
        const uint32_t exifAt = LinkOf(camera, kTagExif, little);
        const uint32_t gpsAt = LinkOf(camera, kTagGps, little);
        size_t noteFrom = 0, noteTo = 0;
        if (exifAt != 0)
        {
            bool exifChanged = false;
            const gDirectory exif = EachTagOnce(block, exifAt, &exifChanged);
            const auto note = exif.find(static_cast<uint16_t>(kTagMakerNote));
            if (note != exif.end() && ValueBytes(note->second) > 4)
            {
                noteFrom = FieldNumber(note->second, little);
                noteTo = noteFrom + static_cast<size_t>(ValueBytes(note->second));
            }
        }
        ClearPictures(saved, block, noteFrom, noteTo);
        if (block.U16(block.U32(4)) + first.size() + 5 <= kMostEntriesReadersTake)
            for (const auto& tagged : camera)
                if (!gCameraTagWrittenAnew(gCameraGroup::First, tagged.first))
                    first.emplace(tagged);
        // A directory that cannot be written, or that no reader takes, is
        // left out with the entry that names it.
        if (const uint32_t now = exifAt != 0 ? WriteExifDirectory(block, exifAt, camera, parts, saved) : 0)
            first[kTagExif] = NumberEntry(kTagExif, TIFF_LONG, now, little);
        if (const uint32_t now = gpsAt != 0 ? EachTagOnceWhereItWas(block, gpsAt, little, saved) : 0)
            first[kTagGps] = NumberEntry(kTagGps, TIFF_LONG, now, little);
    }
    first[kTagOrientation] = NumberEntry(kTagOrientation, TIFF_SHORT, 1, little);
    first.erase(kTagXmp);
    first.erase(kTagIptc);
    if (!AppendStrips(picture, &first, little, saved))
        return false;
    if (!parts.xmp.empty())
        first[kTagXmp] =
            BytesEntry(kTagXmp, TIFF_BYTE, reinterpret_cast<const unsigned char*>(parts.xmp.data()), parts.xmp.size());
    if (!parts.iptc.empty())
        first[kTagIptc] = BytesEntry(kTagIptc, TIFF_LONG, parts.iptc.data(), parts.iptc.size());
    const uint32_t firstAt = AppendDirectory(std::move(first), little, saved);
    if (firstAt == 0)
        return false;
    gWritableTiffBytes(saved->data(), saved->size(), little).PutU32(4, firstAt);
    return true;
}
