#include "image/decoder/camera_data/exif_block.h"

#include "image/decoder/camera_data/exif_chunks.h"
#include "image/decoder/bounds/jpeg_segments.h"
#include "image/tiff/tiff_bytes.h"

#include <utility>

bool gFindExifBlock(const unsigned char* file, size_t size, gFoundExifBlock* out)
{
    *out = gFoundExifBlock();
    const auto take = [&](const unsigned char* block, size_t blockSize, bool inChunk) {
        gFoundExifBlock found;
        found.census = gTakeCameraCensus(block, blockSize, &found.valueless);
        found.block = block;
        found.size = blockSize;
        found.inChunk = inChunk;
        *out = std::move(found);
        return true;
    };
    if (gTiffBytes(file, size).HasHeader())
        return take(file, size, false);
    const unsigned char* chunk = nullptr;
    size_t chunkSize = 0;
    if (gFindExifChunk(file, size, &chunk, &chunkSize))
        return take(chunk, chunkSize, true);
    // An editor may put a small EXIF segment of its own (or an empty one)
    // before the camera's: the segment with the most tags is the
    // photograph's EXIF, the first of those with as many. Each segment's
    // census is taken once, and kept: the tags of the others count too.
    std::vector<gFoundExifBlock> segments;
    size_t chosen = 0;
    size_t mostTags = 0;
    gForEachJpegSegment(file, size, [&](const gJpegSegment& segment) {
        if (!gIsExifSegment(segment))
            return true;
        gFoundExifBlock found;
        found.block = segment.data + 6;
        found.size = segment.dataSize - 6;
        found.census = gTakeCameraCensus(found.block, found.size, &found.valueless);
        size_t tags = 0;
        for (const std::vector<uint16_t>& group : found.census.tags)
            tags += group.size();
        if (segments.empty() || tags > mostTags)
        {
            chosen = segments.size();
            mostTags = tags;
        }
        segments.push_back(std::move(found));
        return true;
    });
    if (segments.empty())
        return false;
    *out = std::move(segments[chosen]);
    out->jpegSegments = segments.size();
    for (size_t i = 0; i < segments.size(); ++i)
        if (i != chosen)
            out->others.push_back(std::move(segments[i].census));
    return true;
}
