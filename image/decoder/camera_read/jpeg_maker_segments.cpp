/*
 * Sorts a JPEG's segments into makers' kinds and gathers the kinds as bits of one number. KindOf
 * decides for one segment: APP12 is searched for a line of text, and the other markers are looked
 * up in the kKnown table, with one more check for CIFF. The two public functions differ only in
 * where the segments come from, and share no state between calls.
 */
#include "image/decoder/camera_read/jpeg_maker_segments.h"

#include "image/decoder/jpeg_segments.h"
#include "image/camera_data/maker_segments.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// A kind known by its marker and the bytes at `offset` of its data.
struct gKnownSegment
{
    unsigned marker;
    size_t offset;
    const char* name;
    size_t nameBytes; // the name may hold zeros
    gMakerSegment kind;
};

// Gives the name and its size together. `sizeof` counts the zeros written in the literal, where
// strlen would stop at the first; the 1 taken off is the terminator the language adds. "FLIR\0"
// thus gives 5 bytes, its own zero included.
#define MZ_NAMED(text) text, sizeof(text) - 1

const gKnownSegment kKnown[] = {
    {0xE0, 6, MZ_NAMED("HEAPJPGM"), kMakerSegmentCanonCiff},
    {0xE1, 0, MZ_NAMED("FLIR\0"), kMakerSegmentFlir},
    {0xE1, 0, MZ_NAMED("QVCI\0"), kMakerSegmentCasioQvci},
    {0xE2, 4, MZ_NAMED("IJPEG\0"), kMakerSegmentInfiRay},
    {0xE3, 0, MZ_NAMED("Meta\0\0"), kMakerSegmentKodakMeta},
    {0xE3, 0, MZ_NAMED("META\0\0"), kMakerSegmentKodakMeta},
    {0xE3, 0, MZ_NAMED("Exif\0\0"), kMakerSegmentKodakMeta},
    {0xE4, 0, MZ_NAMED("SCALADO\0"), kMakerSegmentScalado},
    {0xE5, 0, MZ_NAMED("RMETA\0"), kMakerSegmentRicohRmeta},
    {0xE6, 0, MZ_NAMED("GoPro\0"), kMakerSegmentGoPro},
    {0xE6, 0, MZ_NAMED("TDHD\x01\0\0\0"), kMakerSegmentHpTdhd},
    {0xE7, 0, MZ_NAMED("PENTAX \0"), kMakerSegmentPentax},
    {0xE7, 0, MZ_NAMED("HUAWEI\0\0"), kMakerSegmentHuawei},
    {0xE7, 0, MZ_NAMED("\x1aQualcomm Camera Attributes"), kMakerSegmentQualcomm},
};

#undef MZ_NAMED

// A CIFF heap starts with its byte order.
bool CiffByteOrder(const gJpegSegment& segment)
{
    // These two bytes lie before the name the table looks for at offset 6.
    return segment.dataSize >= 2 &&
           (std::memcmp(segment.data, "II", 2) == 0 || std::memcmp(segment.data, "MM", 2) == 0);
}

// Old cameras wrote their settings as text after a line of their maker's
// name; an editor's APP12 ("Ducky") holds no such line.
bool PictureInfo(const gJpegSegment& segment)
{
    static const char kLine[] = "[picture info]";
    // The line has 14 characters, so it is found only when it starts at offset 50 or earlier; a
    // shorter segment is searched whole.
    const size_t head = std::min<size_t>(segment.dataSize, 64);
    std::string start(reinterpret_cast<const char*>(segment.data), head);
    // In ASCII, whatever the locale.
    std::transform(start.begin(), start.end(), start.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return start.find(kLine) != std::string::npos;
}

unsigned KindOf(const gJpegSegment& segment)
{
    if (segment.marker == 0xEC)
        return PictureInfo(segment) ? unsigned(kMakerSegmentPictureInfo) : 0u;
    // The offset counts towards the size needed before anything is compared: "HEAPJPGM" at 6 takes
    // at least 14 bytes of data. A CIFF name without a byte order does not end the search, which
    // goes on to the later rows.
    for (const gKnownSegment& known : kKnown)
        if (segment.marker == known.marker && segment.dataSize >= known.offset + known.nameBytes &&
            std::memcmp(segment.data + known.offset, known.name, known.nameBytes) == 0 &&
            (known.kind != kMakerSegmentCanonCiff || CiffByteOrder(segment)))
            return known.kind;
    return 0;
}

} // namespace

unsigned gJpegMakerSegments(const unsigned char* file, size_t size)
{
    return gJpegMakerSegments(gJpegSegmentsOf(file, size).list);
}

unsigned gJpegMakerSegments(const std::vector<gJpegSegment>& segments)
{
    unsigned kinds = 0;
    // A segment of no known kind adds 0, and a repeated kind sets a bit already set.
    for (const gJpegSegment& segment : segments)
        kinds |= KindOf(segment);
    return kinds;
}
