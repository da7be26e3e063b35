#include "image/decoder/camera_read/tiff_camera_data_end.h"

#include "image/camera_data/camera_data_census.h"
#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_damaged_counts.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr uint32_t kTagOrientation = 0x0112;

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
        Reach(std::min<uint64_t>(end, m_tiff.Size()));
        for (size_t i = 0; i < count; ++i)
        {
            const size_t entry = static_cast<size_t>(at) + 2 + 12 * i;
            const uint32_t tag = m_tiff.U16(entry);
            const uint64_t bytes = gTiffTypeBytes(m_tiff.U16(entry + 2)) * m_tiff.U32(entry + 4);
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
                Reach(field + bytes);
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

private:
    void Reach(uint64_t end)
    {
        m_end = std::max(m_end, end);
    }
    const gTiffBytes& m_tiff;
    uint64_t m_end = 8;
    bool m_cameraEntries = false;
};

} // namespace

size_t gTiffCameraDataEnd(const unsigned char* file, size_t size)
{
    const gTiffBytes tiff(file, size);
    if (!tiff.HasHeader())
        return 0;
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
    return extent.HasCameraEntries() ? extent.End() : 0;
}
