#include "image/camera_data/camera_data_census.h"

#include "image/tiff/tag_numbers_libtiff_lacks.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_walk.h"

#include <exiv2/exiv2.hpp>
#include <tiff.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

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
// DocumentName or PageName names the photograph, and is kept. In order of
// number, for the search; the build refuses the table out of order.
// clang-format off
constexpr uint16_t kFirstDirectoryTagsWrittenAnew[] = {
    TIFFTAG_SUBFILETYPE, TIFFTAG_OSUBFILETYPE, TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE,
    TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER, TIFFTAG_STRIPOFFSETS, TIFFTAG_ORIENTATION,
    TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_ROWSPERSTRIP, TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_MINSAMPLEVALUE,
    TIFFTAG_MAXSAMPLEVALUE, TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_PLANARCONFIG, TIFFTAG_XPOSITION,
    TIFFTAG_YPOSITION, TIFFTAG_FREEOFFSETS, TIFFTAG_FREEBYTECOUNTS, TIFFTAG_GRAYRESPONSEUNIT,
    TIFFTAG_GRAYRESPONSECURVE, TIFFTAG_T4OPTIONS, TIFFTAG_T6OPTIONS, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PAGENUMBER,
    TIFFTAG_TRANSFERFUNCTION, TIFFTAG_PREDICTOR, TIFFTAG_WHITEPOINT, TIFFTAG_PRIMARYCHROMATICITIES,
    TIFFTAG_COLORMAP, TIFFTAG_HALFTONEHINTS, TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH, TIFFTAG_TILEOFFSETS,
    TIFFTAG_TILEBYTECOUNTS, TIFFTAG_SUBIFD, TIFFTAG_INKSET, TIFFTAG_INKNAMES, TIFFTAG_NUMBEROFINKS,
    TIFFTAG_DOTRANGE, TIFFTAG_TARGETPRINTER, TIFFTAG_EXTRASAMPLES, TIFFTAG_SAMPLEFORMAT, TIFFTAG_SMINSAMPLEVALUE,
    TIFFTAG_SMAXSAMPLEVALUE, kTagTransferRange, TIFFTAG_CLIPPATH, TIFFTAG_XCLIPPATHUNITS, TIFFTAG_YCLIPPATHUNITS,
    TIFFTAG_INDEXED, TIFFTAG_JPEGTABLES, TIFFTAG_GLOBALPARAMETERSIFD, TIFFTAG_JPEGPROC, TIFFTAG_JPEGIFOFFSET,
    TIFFTAG_JPEGIFBYTECOUNT, TIFFTAG_JPEGRESTARTINTERVAL, TIFFTAG_JPEGLOSSLESSPREDICTORS,
    TIFFTAG_JPEGPOINTTRANSFORM, TIFFTAG_JPEGQTABLES, TIFFTAG_JPEGDCTABLES, TIFFTAG_JPEGACTABLES,
    TIFFTAG_YCBCRCOEFFICIENTS, TIFFTAG_YCBCRSUBSAMPLING, TIFFTAG_YCBCRPOSITIONING, TIFFTAG_REFERENCEBLACKWHITE,
    TIFFTAG_XMLPACKET, TIFFTAG_OPIIMAGEID, TIFFTAG_MATTEING, TIFFTAG_DATATYPE, TIFFTAG_IMAGEDEPTH,
    TIFFTAG_TILEDEPTH, TIFFTAG_CFAREPEATPATTERNDIM, TIFFTAG_CFAPATTERN, TIFFTAG_RICHTIFFIPTC, TIFFTAG_PHOTOSHOP,
    TIFFTAG_EXIFIFD, TIFFTAG_ICCPROFILE, TIFFTAG_IMAGELAYER, TIFFTAG_GPSIFD, EXIFTAG_COMPRESSEDBITSPERPIXEL,
    TIFFTAG_IMAGESOURCEDATA, TIFFTAG_INTEROPERABILITYIFD};
// clang-format on

template <size_t N> constexpr bool InIncreasingOrder(const uint16_t (&tags)[N])
{
    for (size_t i = 1; i < N; ++i)
        if (tags[i - 1] >= tags[i])
            return false;
    return true;
}
static_assert(InIncreasingOrder(kFirstDirectoryTagsWrittenAnew), "the tags are searched by halves: keep them in order");

bool FirstDirectoryTagWrittenAnew(uint32_t tag)
{
    // A DNG's own tags: its version, its raw pictures' and their colour.
    const bool dng = (tag >= TIFFTAG_DNGVERSION && tag <= kTagDefaultUserCrop) ||
                     (tag >= kTagProfileGainTableMap && tag <= kLastDngTag);
    return dng || std::binary_search(std::begin(kFirstDirectoryTagsWrittenAnew),
                                     std::end(kFirstDirectoryTagsWrittenAnew), tag);
}

// Of the EXIF directory: what does not describe the saved pixels, the
// link to the interoperability directory, and the maker's note, counted in
// its own group.
bool ExifTagWrittenAnew(uint32_t tag)
{
    return tag == EXIFTAG_COMPONENTSCONFIGURATION || tag == EXIFTAG_COMPRESSEDBITSPERPIXEL ||
           tag == TIFFTAG_INTEROPERABILITYIFD || tag == EXIFTAG_MAKERNOTE;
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
    return tags.size() == 1 && (tags[0] == TIFFTAG_EXIFIFD || tags[0] == EXIFTAG_MAKERNOTE ||
                                tags[0] == TIFFTAG_GPSIFD || tags[0] == TIFFTAG_INTEROPERABILITYIFD);
}
// The tag that names a group's directory, which the census counts in the
// group when the directory cannot be read through it.
uint16_t NamingTag(gCameraGroup group)
{
    static const uint16_t tags[] = {0, TIFFTAG_EXIFIFD, TIFFTAG_GPSIFD, TIFFTAG_INTEROPERABILITYIFD, EXIFTAG_MAKERNOTE};
    return tags[static_cast<size_t>(group)];
}

// The census of what a walk found.
gCameraCensus CensusOf(const gTiffWalk& walk)
{
    gCameraCensus census;
    std::set<uint64_t> counted;
    for (const gTiffWalkedDirectory& directory : walk.directories)
    {
        if (!counted.insert(directory.offset).second || directory.group == gTiffGroup::Other)
            continue;
        std::vector<uint16_t>& tags = census.tags[static_cast<size_t>(directory.group)];
        for (const gTiffWalkedEntry& walked : directory.entries)
            if (!gCameraTagWrittenAnew(directory.group, walked.entry.tag))
                tags.push_back(walked.entry.tag);
    }
    // A directory not read counts as the entry naming it; one named again
    // counts so as another group's directory but the first directory's (a
    // pointer back to it names nothing any reader takes for a directory of
    // its own, and nothing is lost).
    for (const gTiffUnreadDirectory& unread : walk.unread)
        if (!unread.namedBefore || (unread.namedAs != unread.group && unread.namedAs != gTiffGroup::First))
            census.tags[static_cast<size_t>(unread.group)].push_back(unread.tag);
    return census;
}

} // namespace

bool gCameraTagWrittenAnew(gCameraGroup group, uint32_t tag)
{
    return (group == gCameraGroup::First && FirstDirectoryTagWrittenAnew(tag)) ||
           (group == gCameraGroup::Exif && ExifTagWrittenAnew(tag));
}

gCameraCensus gTakeCameraCensus(const unsigned char* block, size_t size)
{
    censusesTaken.fetch_add(1, std::memory_order_relaxed);
    return CensusOf(gWalkTiff(block, size));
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
