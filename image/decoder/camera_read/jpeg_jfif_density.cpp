#include "image/decoder/camera_read/jpeg_jfif_density.h"

#include <cstring>

bool gJpegHasJfifDensity(const std::vector<gJpegSegment>& segments)
{
    // "JFIF\0", the version (2 bytes), the unit, the horizontal and the
    // vertical density (2 bytes each, big-endian), the thumbnail's sides.
    constexpr size_t kJfifBytes = 14;
    bool density = false;
    for (const gJpegSegment& segment : segments)
    {
        if (segment.marker != 0xE0 || segment.dataSize < kJfifBytes || std::memcmp(segment.data, "JFIF\0", 5) != 0)
            continue;
        const unsigned char* jfif = segment.data;
        const unsigned unit = jfif[7];
        const unsigned x = unsigned(jfif[8]) << 8 | jfif[9];
        const unsigned y = unsigned(jfif[10]) << 8 | jfif[11];
        density = (unit == 1 || unit == 2) && x > 0 && y > 0;
    }
    return density;
}
