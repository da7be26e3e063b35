#include "image/camera_data/camera_data_census.h"

#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_structure_check.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{

std::atomic<size_t> censusesTaken{0};

// The first directory's tags that a save writes from the saved picture
// itself or carries apart, the links to other directories, and those that
// describe pictures, tiles, strips, layers or sub-files, or make the file
// another kind (a DNG's, a layered document's, a multi-page file's): a
// saved file takes only the tags that describe the photograph. Exiv2 also
// keeps a TIFF's own SpectralSensitivity, OECF and SensingMethod (0x8824,
// 0x8828, 0x9217) in place of the photograph's: those describe the camera,
// not the saved pixels, and are counted, so that their loss is told. A
// DocumentName or PageName names the photograph, and is kept.
bool FirstDirectoryTagWrittenAnew(uint32_t tag)
{
    static const uint16_t tags[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x0111, 0x0112, 0x0115, 0x0116, 0x0117,
        0x0118, 0x0119, 0x011A, 0x011B, 0x011C, 0x011E, 0x011F, 0x0120, 0x0121, 0x0122, 0x0123, 0x0124, 0x0125,
        0x0128, 0x0129, 0x012D, 0x013D, 0x013E, 0x013F, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A,
        0x014C, 0x014D, 0x014E, 0x0150, 0x0151, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x0157, 0x0158, 0x0159,
        0x015A, 0x015B, 0x0190, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211,
        0x0212, 0x0213, 0x0214, 0x02BC, 0x800D, 0x80E3, 0x80E4, 0x80E5, 0x80E6, 0x828D, 0x828E, 0x83BB, 0x8649,
        0x8769, 0x8773, 0x87AC, 0x8825, 0x9102, 0x935C, 0xA005};
    // A DNG's own tags: its version, its raw pictures' and their colour.
    const bool dng = (tag >= 0xC612 && tag <= 0xC7B5) || (tag >= 0xCD2D && tag <= 0xCD49);
    return dng || std::binary_search(std::begin(tags), std::end(tags), tag);
}

// Of the EXIF directory: what no longer describes the saved pixels, the
// link to the interoperability directory, and the maker's note, counted in
// its own group.
bool ExifTagWrittenAnew(uint32_t tag)
{
    return tag == 0x9101 || tag == 0x9102 || tag == kTagInteroperability || tag == kTagMakerNote;
}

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
    case gCameraGroup::Other:
        break;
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

// A directory that could not be read counts as the tag naming it, alone in
// its group.
bool IsUnreadDirectory(const std::vector<uint16_t>& tags)
{
    return tags.size() == 1 &&
           (tags[0] == kTagExif || tags[0] == kTagMakerNote || tags[0] == kTagGps || tags[0] == kTagInteroperability);
}
// The tag that names a group's directory, which the census counts in the
// group when the directory cannot be read through it.
uint16_t NamingTag(gCameraGroup group)
{
    static const uint16_t tags[] = {0, kTagExif, kTagGps, kTagInteroperability, kTagMakerNote};
    return tags[static_cast<size_t>(group)];
}

} // namespace

bool gCameraTagWrittenAnew(gCameraGroup group, uint32_t tag)
{
    return (group == gCameraGroup::First && FirstDirectoryTagWrittenAnew(tag)) ||
           (group == gCameraGroup::Exif && ExifTagWrittenAnew(tag));
}

gCameraCensus gTakeCameraCensus(const unsigned char* block, size_t size, std::vector<gCameraTag>* valueless)
{
    censusesTaken.fetch_add(1, std::memory_order_relaxed);
    gCameraCensus census;
    gWalkTiffEntries(block, size, [&](const gTiffCensusEntry& entry) {
        if (entry.group == gTiffGroup::Other)
            return;
        const gCameraGroup group = entry.group;
        if (!entry.unread && gCameraTagWrittenAnew(group, entry.tag))
            return;
        census.tags[static_cast<size_t>(group)].push_back(static_cast<uint16_t>(entry.tag));
        if (valueless && !entry.unread && entry.count == 0)
            valueless->push_back({group, static_cast<uint16_t>(entry.tag)});
    });
    return census;
}

size_t gCameraCensusesTaken()
{
    return censusesTaken.load(std::memory_order_relaxed);
}

std::vector<gCameraGroupLoss> gCameraDataLost(const gCameraCensus& source, const gCameraCensus& saved)
{
    std::vector<gCameraGroupLoss> losses;
    for (size_t group = 0; group < kCameraGroups; ++group)
    {
        std::vector<uint16_t> had = source.tags[group];
        std::vector<uint16_t> kept = saved.tags[group];
        // A directory the photograph's census could not read through one
        // pointer, yet the saved file holds readable, was kept: its tags
        // came from the photograph (the census comes from the decoding
        // process, the EXIF beside it).
        if (IsUnreadDirectory(had) && !kept.empty() && !IsUnreadDirectory(kept))
            continue;
        const uint16_t naming = NamingTag(static_cast<gCameraGroup>(group));
        if (naming != 0 && !kept.empty() && std::find(kept.begin(), kept.end(), naming) == kept.end())
            had.erase(std::remove(had.begin(), had.end(), naming), had.end());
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
        if (loss.had == 1 && IsUnreadDirectory(loss.lost))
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
