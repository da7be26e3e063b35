#include "image/decoder/camera_read/exif_block.h"

#include "image/camera_data/photo_metadata.h"
#include "image/decoder/camera_read/exif_chunks.h"
#include "image/decoder/camera_read/psd_exif.h"
#include "image/decoder/camera_read/tiff_camera_data_end.h"
#include "image/tiff/tiff_bytes.h"

#include <algorithm>
#include <utility>

gFileParts gFilePartsOf(const unsigned char* file, size_t size)
{
    gFileParts parts;
    parts.jpeg = gJpegSegmentsOf(file, size);
    if (!parts.jpeg.isJpeg)
        parts.chunks = gChunksOf(file, size);
    return parts;
}

bool gFindExifBlock(const unsigned char* file, size_t size, gFoundExifBlock* out)
{
    return gFindExifBlock(file, size, gFilePartsOf(file, size), out);
}

bool gFindExifBlock(const unsigned char* file, size_t size, const gFileParts& parts, gFoundExifBlock* out)
{
    *out = gFoundExifBlock();
    const auto take = [&](const unsigned char* block, size_t blockSize, bool inChunk) {
        out->census = gTakeCameraCensus(block, blockSize);
        out->block = block;
        out->size = blockSize;
        out->inChunk = inChunk;
        return true;
    };
    if (gTiffBytes(file, size).HasHeader())
    {
        const size_t end = std::min(size, gTiffCameraDataEnd(file, size));
        if (end <= kMaxCarriedExifBytes)
            return take(file, end, false);
        out->census = gTakeCameraCensus(file, size);
        out->tooLarge = true;
        return true;
    }
    const unsigned char* chunk = nullptr;
    size_t chunkSize = 0;
    if (gFindExifChunk(parts.chunks, &chunk, &chunkSize))
        return take(chunk, chunkSize, true);
    if (gFindPsdExifBlock(file, size, &chunk, &chunkSize))
        return take(chunk, chunkSize, false);
    switch (gFindPngTextExif(parts.chunks, kMaxCarriedExifBytes, &out->decoded))
    {
    case gPngTextExif::None:
        break;
    case gPngTextExif::Read:
        return take(out->decoded.data(), out->decoded.size(), true);
    case gPngTextExif::TooLarge:
        out->inChunk = true;
        out->tooLarge = true;
        return true;
    case gPngTextExif::Damaged:
        out->inChunk = true;
        out->damaged = true;
        return true;
    }
    // An editor may put a small EXIF segment of its own (or an empty one)
    // before the camera's: the segment with the most tags is the
    // photograph's EXIF, the first of those with as many. Each segment's
    // census is taken once, and kept: the tags of the others count too.
    std::vector<gFoundExifBlock> segments;
    size_t chosen = 0;
    size_t mostTags = 0;
    for (const gJpegSegment& segment : parts.jpeg.list)
    {
        if (!gIsExifSegment(segment))
            continue;
        gFoundExifBlock found;
        found.block = segment.data + 6;
        found.size = segment.dataSize - 6;
        found.census = gTakeCameraCensus(found.block, found.size);
        size_t tags = 0;
        for (const std::vector<uint16_t>& group : found.census.tags)
            tags += group.size();
        if (segments.empty() || tags > mostTags)
        {
            chosen = segments.size();
            mostTags = tags;
        }
        segments.push_back(std::move(found));
    }
    if (segments.empty())
        return false;
    *out = std::move(segments[chosen]);
    out->jpegSegments = segments.size();
    for (size_t i = 0; i < segments.size(); ++i)
        if (i != chosen)
            out->others.push_back(std::move(segments[i].census));
    return true;
}
