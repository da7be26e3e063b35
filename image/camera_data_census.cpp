#include "image/camera_data_census.h"

#include "image/exif_tag_numbers.h"
#include "image/jpeg_segments.h"
#include "image/maker_note_layout.h"
#include "image/tiff_bytes.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{

constexpr uint32_t kMostKnownType = 13;
constexpr uint64_t kMostReadEntries = 256;

// The bytes a value of `type` takes (unknown types one).
uint64_t TypeSize(uint32_t type)
{
    static const unsigned char sizes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type <= kMostKnownType ? sizes[type] : 1;
}

// The first directory's tags that a save writes from the saved picture
// itself or carries apart, and the links to other directories. Exiv2 also
// keeps a TIFF's own SpectralSensitivity, OECF and SensingMethod (0x8824,
// 0x8828, 0x9217) in place of the photograph's: those describe the camera,
// not the saved pixels, and are counted, so that their loss is told.
bool WrittenAnew(uint32_t tag)
{
    static const uint16_t tags[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x0111, 0x0112, 0x0115, 0x0116, 0x0117, 0x011A,
        0x011B, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x0128, 0x0129, 0x012D, 0x013D, 0x013E, 0x013F, 0x0140, 0x0141,
        0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x014C, 0x014D, 0x014E, 0x0150, 0x0151, 0x0152, 0x0153, 0x0154, 0x0155,
        0x0156, 0x0157, 0x0158, 0x0159, 0x015A, 0x015B, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208,
        0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x02BC, 0x828D, 0x828E, 0x83BB, 0x8649, 0x8769, 0x8773, 0x8825, 0x9102};
    return std::binary_search(std::begin(tags), std::end(tags), tag);
}

// Of the EXIF directory: what no longer describes the saved pixels, the
// link to the interoperability directory, and the maker's note, counted in
// its own group.
bool ExifWrittenAnew(uint32_t tag)
{
    return tag == 0x9101 || tag == 0x9102 || tag == kTagInteroperability || tag == kTagMakerNote;
}

struct gEntry
{
    uint32_t tag;
    uint32_t count;
    uint64_t at; // where its value lies
    uint64_t bytes;
};

class gCensusTaker
{
public:
    gCensusTaker(const unsigned char* bytes, size_t size) : m_block(bytes, size)
    {
    }

    gCameraCensus Take()
    {
        if (!m_block.HasHeader())
            return m_census;
        std::vector<gEntry> first = Entries(m_block.U32(4), m_block.Little(), 0);
        std::vector<gEntry> exif;
        const unsigned char* make = nullptr;
        size_t makeSize = 0;
        for (const gEntry& entry : first)
        {
            if (entry.tag == kTagMake && m_block.Fits(entry.at, entry.bytes))
            {
                make = m_block.At(static_cast<size_t>(entry.at));
                makeSize = static_cast<size_t>(entry.bytes);
            }
            if (!WrittenAnew(entry.tag))
                Count(gCameraGroup::First, entry.tag);
        }
        for (const gEntry& entry : first)
        {
            if (entry.tag == kTagExif && Readable(entry))
                exif = Entries(m_block.U32(static_cast<size_t>(entry.at)), m_block.Little(), 0);
            else if (entry.tag == kTagExif)
                Count(gCameraGroup::Exif, entry.tag);
            else if (entry.tag == kTagGps)
                SubDirectory(gCameraGroup::Gps, entry);
        }
        for (const gEntry& entry : exif)
        {
            if (!ExifWrittenAnew(entry.tag))
                Count(gCameraGroup::Exif, entry.tag);
            else if (entry.tag == kTagInteroperability)
                SubDirectory(gCameraGroup::Interoperability, entry);
            else if (entry.tag == kTagMakerNote)
                MakerNote(entry, make, makeSize);
        }
        return m_census;
    }

private:
    // Whether the entry leads to a directory that lies within the bytes.
    bool Readable(const gEntry& entry) const
    {
        if (entry.bytes < 4 || !m_block.Fits(entry.at, 4))
            return false;
        const uint64_t directory = m_block.U32(static_cast<size_t>(entry.at));
        return m_block.Fits(directory, 2);
    }

    // A directory that cannot be read counts as the tag that names it.
    void SubDirectory(gCameraGroup group, const gEntry& entry)
    {
        if (!Readable(entry))
            Count(group, entry.tag);
        else
            CountAll(group, Entries(m_block.U32(static_cast<size_t>(entry.at)), m_block.Little(), 0));
    }

    void Count(gCameraGroup group, uint32_t tag)
    {
        m_census.tags[static_cast<size_t>(group)].push_back(static_cast<uint16_t>(tag));
    }

    void CountAll(gCameraGroup group, const std::vector<gEntry>& entries)
    {
        for (const gEntry& entry : entries)
            Count(group, entry.tag);
    }

    // The entries with a value of the directory at `offset` that lie within
    // the bytes, as Exiv2 reads them; offsets of values count from `base`.
    // Of a directory whose count is damaged (more entries than Exiv2 reads
    // any of, or past the bytes), those before the first of a type no
    // reader knows or out of the tags' rising order, where the real entries
    // end.
    std::vector<gEntry> Entries(uint64_t offset, bool little, uint64_t base) const
    {
        std::vector<gEntry> entries;
        const gTiffBytes tiff(m_block.At(0), m_block.Size(), little);
        if (!tiff.Fits(offset, 2))
            return entries;
        const uint64_t declared = tiff.U16(static_cast<size_t>(offset));
        const uint64_t room = (tiff.Size() - offset - 2) / 12;
        const bool damagedCount = declared > kMostReadEntries || declared > room;
        uint32_t previousTag = 0;
        for (uint64_t i = 0; i < std::min(declared, room); ++i)
        {
            const size_t at = static_cast<size_t>(offset + 2 + 12 * i);
            const uint32_t tag = tiff.U16(at);
            const uint32_t type = tiff.U16(at + 2);
            if (damagedCount && (type == 0 || type > kMostKnownType || (i > 0 && tag <= previousTag)))
                break;
            previousTag = tag;
            gEntry entry{tag, tiff.U32(at + 4), 0, 0};
            entry.bytes = TypeSize(type) * entry.count;
            entry.at = entry.bytes <= 4 ? at + 8 : base + tiff.U32(at + 8);
            if (entry.count > 0)
                entries.push_back(entry);
        }
        return entries;
    }

    // A maker's note whose directory cannot be found counts as its own tag.
    void MakerNote(const gEntry& entry, const unsigned char* make, size_t makeSize)
    {
        gMakerNote note;
        const bool readable =
            entry.at < m_block.Size() &&
            gFindMakerNote(m_block.At(static_cast<size_t>(entry.at)),
                           static_cast<size_t>(std::min<uint64_t>(entry.bytes, m_block.Size() - entry.at)), make,
                           makeSize, &note) &&
            m_block.Fits(entry.at + note.directory, 2);
        if (!readable)
        {
            Count(gCameraGroup::MakerNote, kTagMakerNote);
            return;
        }
        const bool little = note.byteOrder == 0 ? m_block.Little() : note.byteOrder == 1;
        CountAll(gCameraGroup::MakerNote, Entries(entry.at + note.directory, little, 0));
    }

    const gTiffBytes m_block;
    gCameraCensus m_census;
};

const char* GroupName(gCameraGroup group)
{
    switch (group)
    {
    case gCameraGroup::First:
        return "the first directory";
    case gCameraGroup::Exif:
        return "the EXIF directory";
    case gCameraGroup::Gps:
        return "the GPS directory";
    case gCameraGroup::Interoperability:
        return "the interoperability directory";
    case gCameraGroup::MakerNote:
        return "the makers' note";
    }
    return "";
}

// Exiv2's name of a tag, or its number.
std::string TagName(gCameraGroup group, uint16_t tag)
{
    static const char* const exiv2Groups[] = {"Image", "Photo", "GPSInfo", "Iop"};
    char number[8];
    std::snprintf(number, sizeof number, "0x%04X", tag);
    if (group == gCameraGroup::MakerNote)
        return number;
    try
    {
        const std::string name = Exiv2::ExifKey(tag, exiv2Groups[static_cast<size_t>(group)]).tagName();
        return name.compare(0, 2, "0x") == 0 ? std::string(number) : name;
    }
    catch (...)
    {
        return number;
    }
}

std::string Tags(size_t count)
{
    return std::to_string(count) + (count == 1 ? " tag" : " tags");
}

} // namespace

gCameraCensus gTakeCameraCensus(const unsigned char* block, size_t size)
{
    return gCensusTaker(block, size).Take();
}

bool gFindExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize)
{
    if (gTiffBytes(file, size).HasHeader())
    {
        *block = file;
        *blockSize = size;
        return true;
    }
    // An editor may put a small EXIF segment of its own (or an empty one)
    // before the camera's: the segment with the most tags is the
    // photograph's EXIF, the first of those with as many.
    bool found = false;
    size_t mostTags = 0;
    gForEachJpegSegment(file, size, [&](const gJpegSegment& segment) {
        if (!gIsExifSegment(segment))
            return true;
        const gCameraCensus census = gTakeCameraCensus(segment.data + 6, segment.dataSize - 6);
        size_t tags = 0;
        for (const std::vector<uint16_t>& group : census.tags)
            tags += group.size();
        if (!found || tags > mostTags)
        {
            found = true;
            mostTags = tags;
            *block = segment.data + 6;
            *blockSize = segment.dataSize - 6;
        }
        return true;
    });
    return found;
}

std::vector<gCameraGroupLoss> gCameraDataLost(const gCameraCensus& source, const gCameraCensus& saved)
{
    std::vector<gCameraGroupLoss> losses;
    for (size_t group = 0; group < kCameraGroups; ++group)
    {
        std::vector<uint16_t> had = source.tags[group];
        std::vector<uint16_t> kept = saved.tags[group];
        std::sort(had.begin(), had.end());
        std::sort(kept.begin(), kept.end());
        gCameraGroupLoss loss{static_cast<gCameraGroup>(group), had.size(), {}};
        std::set_difference(had.begin(), had.end(), kept.begin(), kept.end(), std::back_inserter(loss.lost));
        if (!loss.lost.empty())
            losses.push_back(std::move(loss));
    }
    return losses;
}

std::string gCameraDataLostText(const std::vector<gCameraGroupLoss>& losses)
{
    // More names than this tell the user no more than the count.
    constexpr size_t kMostNamed = 4;
    std::string text;
    for (const gCameraGroupLoss& loss : losses)
    {
        if (!text.empty())
            text += ", ";
        // A part that could not be read counts as the tag naming it.
        const bool unread = loss.had == 1 && (loss.lost[0] == kTagExif || loss.lost[0] == kTagMakerNote ||
                                              loss.lost[0] == kTagGps || loss.lost[0] == kTagInteroperability);
        if (unread)
            text += GroupName(loss.group);
        else if (loss.lost.size() == loss.had)
            text += std::string(GroupName(loss.group)) + " (" + Tags(loss.had) + ")";
        else
        {
            text += Tags(loss.lost.size()) + " of " + GroupName(loss.group);
            if (loss.group != gCameraGroup::MakerNote && loss.lost.size() <= kMostNamed)
            {
                text += " (";
                for (size_t i = 0; i < loss.lost.size(); ++i)
                    text += (i ? ", " : "") + TagName(loss.group, loss.lost[i]);
                text += ")";
            }
        }
    }
    return text;
}
