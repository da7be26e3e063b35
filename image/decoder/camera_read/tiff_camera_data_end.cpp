#include "image/decoder/camera_read/tiff_camera_data_end.h"

#include "image/camera_data/camera_data_census.h"
#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_damaged_counts.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

constexpr uint32_t kTagOrientation = 0x0112;

// A picture of more strips or tiles than a row each of the tallest
// photograph is no photograph's: its camera data are sent with it between.
constexpr uint64_t kMostPictureParts = uint64_t(1) << 20;

// The first directory's entries whose values are no camera data: the
// picture's strips and tiles, the colour profile, XMP, IPTC and Photoshop's
// resources (carried apart), sub-images.
bool PictureValue(uint32_t tag)
{
    return tag == 0x0111 || tag == 0x0117 || tag == 0x0144 || tag == 0x0145 || tag == 0x02BC || tag == 0x83BB ||
           tag == 0x8649 || tag == 0x8773 || tag == kTagSubImages || tag == 0x0201 || tag == 0x0202;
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
        if (!m_tiff.Fits(at, 2))
            return;
        // A damaged count is taken as the census takes it.
        const size_t count = gTiffEntriesTaken(m_tiff, static_cast<size_t>(at));
        const uint64_t end = at + 2 + 12 * uint64_t(count) + 4;
        Reach(at, std::min<uint64_t>(end, m_tiff.Size()));
        for (size_t i = 0; i < count; ++i)
        {
            const size_t entry = static_cast<size_t>(at) + 2 + 12 * i;
            const uint32_t tag = m_tiff.U16(entry);
            const uint64_t bytes = gTiffTypeBytes(m_tiff.U16(entry + 2)) * m_tiff.U32(entry + 4);
            if (first && (tag == 0x0111 || tag == 0x0144))
                m_pictureStarts = entry;
            if (first && (tag == 0x0117 || tag == 0x0145))
                m_pictureSizes = entry;
            if (first && PictureValue(tag))
                continue;
            // What a save writes from its own picture is no camera data; the
            // links to the EXIF and GPS directories lead to some, and an
            // orientation other than upright turns the photograph as it is
            // read from the block.
            const bool turns = tag == kTagOrientation && m_tiff.U16(entry + 8) != 1;
            if (!first || !gCameraTagWrittenAnew(gCameraGroup::First, tag) || tag == kTagExif || tag == kTagGps ||
                turns)
                m_cameraEntries = true;
            const uint32_t field = m_tiff.U32(entry + 8);
            if (tag == kTagExif)
                links[0] = field;
            else if (tag == kTagGps)
                links[1] = field;
            else if (tag == kTagInteroperability)
                links[2] = field;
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

    // The strips or tiles of the first directory, within the camera data's
    // span past the header.
    std::vector<gRun> PictureRuns() const
    {
        std::vector<gRun> runs;
        if (m_pictureStarts == 0 || m_pictureSizes == 0)
            return runs;
        const std::vector<uint64_t> starts = Numbers(m_pictureStarts);
        const std::vector<uint64_t> sizes = Numbers(m_pictureSizes);
        for (size_t i = 0; i < starts.size() && i < sizes.size(); ++i)
        {
            const uint64_t from = std::max<uint64_t>(starts[i], 8);
            const uint64_t to = std::min<uint64_t>(starts[i] + sizes[i], m_end);
            if (from < to)
                runs.push_back({from, to});
        }
        return runs;
    }

    // The SHORT or LONG numbers of the entry at `entry`.
    std::vector<uint64_t> Numbers(size_t entry) const
    {
        std::vector<uint64_t> numbers;
        const uint32_t type = m_tiff.U16(entry + 2);
        const uint64_t count = m_tiff.U32(entry + 4);
        if ((type != TIFF_SHORT && type != TIFF_LONG) || count > kMostPictureParts)
            return numbers;
        const uint64_t unit = type == TIFF_SHORT ? 2 : 4;
        const uint64_t at = count * unit <= 4 ? entry + 8 : m_tiff.U32(entry + 8);
        if (!m_tiff.Fits(at, count * unit))
            return numbers;
        numbers.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i)
            numbers.push_back(unit == 2 ? m_tiff.U16(static_cast<size_t>(at + 2 * i))
                                        : m_tiff.U32(static_cast<size_t>(at + 4 * i)));
        return numbers;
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
    size_t m_pictureStarts = 0;
    size_t m_pictureSizes = 0;
};

} // namespace

gTiffCameraData gTiffCameraDataOf(const unsigned char* file, size_t size)
{
    gTiffCameraData found;
    const gTiffBytes tiff(file, size);
    if (!tiff.HasHeader())
        return found;
    gCameraDataExtent extent(tiff);
    uint64_t links[3] = {0, 0, 0};
    extent.Directory(tiff.U32(4), true, links);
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
