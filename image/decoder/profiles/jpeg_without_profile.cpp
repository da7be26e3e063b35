#include "image/decoder/profiles/jpeg_without_profile.h"

#include "image/decoder/jpeg_segments.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

// "ICC_PROFILE", its terminating zero, the segment's sequence number (from
// 1) and the count of the profile's segments.
constexpr char kProfileName[] = "ICC_PROFILE";
constexpr size_t kProfileHeaderBytes = sizeof kProfileName + 2;

// A segment jpeg_read_icc_profile takes for one of a profile's.
bool IsProfileSegment(const gJpegSegment& segment)
{
    return segment.marker == 0xE2 && segment.dataSize >= kProfileHeaderBytes &&
           std::memcmp(segment.data, kProfileName, sizeof kProfileName) == 0;
}

// The profile's segments before the first scan, read as
// jpeg_read_icc_profile reads them, in the file's order.
class gProfileSequence
{
public:
    void Add(const gJpegSegment& segment, const unsigned char* file)
    {
        m_segmentBytes += segment.bytes;
        const unsigned number = segment.data[sizeof kProfileName];
        const unsigned count = segment.data[sizeof kProfileName + 1];
        if (m_count == 0)
            m_count = count;
        if (count != m_count || number == 0 || number > m_count || m_present[number])
            m_sound = false;
        if (!m_sound)
            return;
        m_present[number] = true;
        m_pieces[number] = gFileRange{static_cast<uint64_t>(segment.data - file) + kProfileHeaderBytes,
                                      segment.dataSize - kProfileHeaderBytes};
    }
    // The bytes of the segments, headers and all.
    uint64_t SegmentBytes() const
    {
        return m_segmentBytes;
    }
    // The pieces that hold data, in the order of their numbers; none for an
    // unsound sequence (and none for one without data, which the library
    // refuses too).
    std::vector<gFileRange> Pieces() const
    {
        std::vector<gFileRange> pieces;
        for (unsigned number = 1; m_sound && number <= m_count; ++number)
        {
            if (!m_present[number])
                return {};
            if (m_pieces[number].size > 0)
                pieces.push_back(m_pieces[number]);
        }
        return pieces;
    }

private:
    uint64_t m_segmentBytes = 0;
    unsigned m_count = 0; // as the first segment gives it
    bool m_sound = true;
    std::array<bool, 256> m_present{};
    std::array<gFileRange, 256> m_pieces{};
};

} // namespace

gJpegWithoutProfile::gJpegWithoutProfile(const unsigned char* bytes, size_t size,
                                         const std::function<void(size_t from, size_t to)>& readPast)
{
    // One walk, so that no segment's header is read twice.
    gProfileSequence sequence;
    std::vector<gFileRange> segments;
    size_t firstScanAt = 0;
    gForEachJpegSegment(
        bytes, size,
        [&](const gJpegSegment& segment) {
            // The JPEG library takes 0xFF 0x00 for stray bytes and looks on
            // for a marker, rather than for a segment with a length.
            if (segment.marker == 0x00)
                return false;
            if (IsProfileSegment(segment))
            {
                sequence.Add(segment, bytes);
                segments.push_back(gFileRange{segment.at, segment.bytes});
                if (readPast)
                    readPast(segment.at, segment.at + segment.bytes);
            }
            return true;
        },
        &firstScanAt);
    // A walk that ends anywhere but at the first scan may have missed a
    // segment the JPEG library reads.
    if (firstScanAt == 0 || sequence.SegmentBytes() == 0 || sequence.SegmentBytes() <= size - sequence.SegmentBytes())
        return;
    // FreeImage reads the segments between a progressive JPEG's scans as
    // well: a file that may hold one of the profile's there is read as it is.
    const unsigned char* const end = bytes + size;
    if (std::search(bytes + firstScanAt, end, kProfileName, kProfileName + sizeof kProfileName) != end)
        return;

    m_rest.reserve(size - sequence.SegmentBytes());
    size_t from = 0;
    for (const gFileRange& segment : segments)
    {
        m_rest.insert(m_rest.end(), bytes + from, bytes + segment.offset);
        from = segment.offset + segment.size;
    }
    m_rest.insert(m_rest.end(), bytes + from, end);
    m_pieces = sequence.Pieces();
    for (const gFileRange& piece : m_pieces)
        m_profileBytes += piece.size;
}
