#include "image/decoder/camera_read/tiff_camera_data_end.h"

#include "image/camera_data/camera_data_census.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// A picture of more strips or tiles than a row each of the tallest
// photograph is no photograph's: its camera data are sent with it between.
constexpr uint64_t kMostPictureParts = uint64_t(1) << 20;

// The first directory's entries whose values are no camera data: the
// picture's strips and tiles, the colour profile, XMP, IPTC and Photoshop's
// resources (carried apart), sub-images.
bool PictureValue(uint32_t tag)
{
    return tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS ||
           tag == TIFFTAG_TILEBYTECOUNTS || tag == TIFFTAG_XMLPACKET || tag == TIFFTAG_RICHTIFFIPTC ||
           tag == TIFFTAG_PHOTOSHOP || tag == TIFFTAG_ICCPROFILE || tag == TIFFTAG_SUBIFD ||
           tag == TIFFTAG_JPEGIFOFFSET || tag == TIFFTAG_JPEGIFBYTECOUNT;
}

class gCameraDataExtent
{
public:
    explicit gCameraDataExtent(const gTiffBytes& tiff) : m_tiff(tiff)
    {
    }

    // The directory at `at` and its values; the offsets of the directories
    // it links to (EXIF, GPS, interoperability) go to `links`.
    void Directory(uint64_t at, bool first, uint64_t links[3])
    {
        // A damaged count is taken as the census takes it.
        const gTiffDirectory read(m_tiff, at, true);
        std::vector<gTiffEntry> entries;
        for (uint32_t i = 0; i < read.Entries(); ++i)
            entries.push_back(read.Entry(i));
        Directory(read, entries, at, first, links);
    }
    // The same, of the directory `read` already, and its `entries`.
    void Directory(const gTiffDirectory& read, const std::vector<gTiffEntry>& entries, uint64_t at, bool first,
                   uint64_t links[3])
    {
        if (!read.Readable())
            return;
        const uint64_t end = read.EntryAt(read.Entries()) + 4;
        Reach(at, std::min<uint64_t>(end, m_tiff.Size()));
        for (uint32_t i = 0; i < entries.size(); ++i)
        {
            const gTiffEntry& entry = entries[i];
            const uint32_t tag = entry.tag;
            if (first && (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS))
                m_pictureStarts = Picture(read, i);
            if (first && (tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS))
                m_pictureSizes = Picture(read, i);
            if (first && PictureValue(tag))
                continue;
            // What a save writes from its own picture is no camera data; the
            // links to the EXIF and GPS directories lead to some, and an
            // orientation other than upright turns the photograph as it is
            // read from the block.
            const gTiffBytes fieldBytes(entry.field, sizeof entry.field, m_tiff.Little());
            const bool turns = tag == TIFFTAG_ORIENTATION && fieldBytes.U16(0) != 1;
            if (!first || !gCameraTagWrittenAnew(gCameraGroup::First, tag) || tag == TIFFTAG_EXIFIFD ||
                tag == TIFFTAG_GPSIFD || turns)
                m_cameraEntries = true;
            const uint32_t field = fieldBytes.U32(0);
            if (tag == TIFFTAG_EXIFIFD)
                links[0] = field;
            else if (tag == TIFFTAG_GPSIFD)
                links[1] = field;
            else if (tag == TIFFTAG_INTEROPERABILITYIFD)
                links[2] = field;
            const uint64_t bytes = entry.ValueBytes();
            if (bytes > 4 && m_tiff.Fits(field, bytes))
                Reach(field, field + bytes);
        }
    }
    size_t End() const
    {
        return static_cast<size_t>(m_end);
    }
    bool HasCameraEntries() const
    {
        return m_cameraEntries;
    }

    // The largest run of the first directory's strips or tiles before the
    // end that no camera data share.
    gTiffHole PictureHole() const
    {
        std::vector<gRun> picture = PictureRuns();
        std::vector<gRun> camera = m_camera;
        Join(&picture);
        Join(&camera);
        gTiffHole hole;
        const auto consider = [&](uint64_t from, uint64_t to) {
            if (to > from && to - from > hole.bytes)
                hole = {from, to - from};
        };
        size_t k = 0;
        for (const gRun& run : picture)
        {
            uint64_t at = run.from;
            while (k < camera.size() && camera[k].to <= at)
                ++k;
            for (size_t j = k; at < run.to; ++j)
            {
                if (j == camera.size() || camera[j].from >= run.to)
                {
                    consider(at, run.to);
                    break;
                }
                consider(at, camera[j].from);
                at = std::max(at, camera[j].to);
            }
        }
        return hole;
    }

private:
    struct gRun
    {
        uint64_t from;
        uint64_t to;
    };

    void Reach(uint64_t from, uint64_t end)
    {
        m_end = std::max(m_end, end);
        m_camera.push_back({from, end});
    }

    // The numbers of a SHORT or LONG entry naming the picture's strips or
    // tiles, of no more than kMostPictureParts.
    static std::vector<uint32_t> Picture(const gTiffDirectory& read, uint32_t i)
    {
        const gTiffEntry entry = read.Entry(i);
        if ((entry.type != TIFF_SHORT && entry.type != TIFF_LONG) || entry.count > kMostPictureParts)
            return {};
        return read.Numbers(i);
    }

    // The strips or tiles of the first directory, within the camera data's
    // span past the header.
    std::vector<gRun> PictureRuns() const
    {
        std::vector<gRun> runs;
        for (size_t i = 0; i < m_pictureStarts.size() && i < m_pictureSizes.size(); ++i)
        {
            const uint64_t from = std::max<uint64_t>(m_pictureStarts[i], 8);
            const uint64_t to = std::min<uint64_t>(uint64_t(m_pictureStarts[i]) + m_pictureSizes[i], m_end);
            if (from < to)
                runs.push_back({from, to});
        }
        return runs;
    }

    // Sorted, runs that meet or overlap made one.
    static void Join(std::vector<gRun>* runs)
    {
        std::sort(runs->begin(), runs->end(), [](const gRun& a, const gRun& b) { return a.from < b.from; });
        std::vector<gRun> joined;
        for (const gRun& run : *runs)
            if (!joined.empty() && run.from <= joined.back().to)
                joined.back().to = std::max(joined.back().to, run.to);
            else
                joined.push_back(run);
        runs->swap(joined);
    }

    const gTiffBytes& m_tiff;
    uint64_t m_end = 8;
    bool m_cameraEntries = false;
    std::vector<gRun> m_camera{{0, 8}};
    std::vector<uint32_t> m_pictureStarts;
    std::vector<uint32_t> m_pictureSizes;
};

} // namespace

gTiffCameraData gTiffCameraDataOf(const unsigned char* file, size_t size)
{
    return gTiffCameraDataOf(file, size, gTiffFirstDirectory(gTiffBytes(file, size)));
}

gTiffCameraData gTiffCameraDataOf(const unsigned char* file, size_t size, const gTiffFirstDirectory& first)
{
    gTiffCameraData found;
    const gTiffBytes tiff(file, size);
    if (!tiff.HasHeader())
        return found;
    gCameraDataExtent extent(tiff);
    uint64_t links[3] = {0, 0, 0};
    extent.Directory(first.Directory(), first.Entries(), tiff.U32(4), true, links);
    const uint64_t exif = links[0];
    const uint64_t gps = links[1];
    uint64_t exifLinks[3] = {0, 0, 0};
    if (exif != 0)
        extent.Directory(exif, false, exifLinks);
    uint64_t unused[3] = {0, 0, 0};
    if (gps != 0)
        extent.Directory(gps, false, unused);
    if (exifLinks[2] != 0)
        extent.Directory(exifLinks[2], false, unused);
    if (!extent.HasCameraEntries())
        return found;
    found.end = extent.End();
    found.hole = extent.PictureHole();
    if (found.hole.bytes != 0 && found.hole.End() >= found.end)
    {
        found.end = static_cast<size_t>(found.hole.at);
        found.hole = gTiffHole();
    }
    return found;
}
