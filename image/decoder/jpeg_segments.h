#pragma once
// The marker segments of a JPEG held in memory, up to its first scan: where
// the camera data (EXIF, XMP, Photoshop's IPTC) sit.

#include <cstddef>
#include <cstring>
#include <vector>

struct gJpegSegment
{
    unsigned marker;           // 0xE1 for APP1, ...
    size_t at;                 // where the segment's 0xFF marker byte lies in the file
    size_t bytes;              // the whole segment: marker, length field and data
    const unsigned char* data; // after the length field
    size_t dataSize;
};

// True when `segment` is an APP1 segment of EXIF ("Exif\0\0" and a TIFF
// structure after it).
inline bool gIsExifSegment(const gJpegSegment& segment)
{
    return segment.marker == 0xE1 && segment.dataSize >= 6 && std::memcmp(segment.data, "Exif\0\0", 6) == 0;
}

// Gives `visit` each segment with a length before the first scan, in the
// file's order, until it answers false. The walk stops, too, at the first
// segment whose length runs past the bytes. False when the bytes are no JPEG.
// `firstScanAt`, when given, is told where the first scan's marker lies when
// the walk ends there, and 0 when it ends anywhere else.
template <class Visit>
bool gForEachJpegSegment(const unsigned char* file, size_t size, Visit visit, size_t* firstScanAt = nullptr)
{
    if (firstScanAt)
        *firstScanAt = 0;
    if (!file || size < 4 || file[0] != 0xFF || file[1] != 0xD8)
        return false;
    for (size_t at = 2; at + 4 <= size && file[at] == 0xFF;)
    {
        const unsigned marker = file[at + 1];
        // Fill bytes and markers that stand alone.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF)
        {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xDA && firstScanAt)
            *firstScanAt = at;
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t length = (size_t(file[at + 2]) << 8) | file[at + 3];
        if (length < 2 || length > size - at - 2)
            break;
        if (!visit(gJpegSegment{marker, at, 2 + length, file + at + 4, length - 2}))
            break;
        at += 2 + length;
    }
    return true;
}

// A JPEG's segments before its first scan, walked once for all who read them.
struct gJpegSegments
{
    bool isJpeg = false;
    std::vector<gJpegSegment> list;
};

inline gJpegSegments gJpegSegmentsOf(const unsigned char* file, size_t size)
{
    gJpegSegments segments;
    segments.isJpeg = gForEachJpegSegment(file, size, [&](const gJpegSegment& segment) {
        segments.list.push_back(segment);
        return true;
    });
    return segments;
}
