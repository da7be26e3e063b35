#include "image/decoder/camera_read/exif_block.h"

#include "image/camera_data/photo_metadata.h"
#include "image/decoder/camera_read/exif_chunks.h"
#include "image/decoder/camera_read/jp2_exif.h"
#include "image/decoder/camera_read/psd_exif.h"
#include "image/decoder/camera_read/tiff_camera_data_end.h"
#include "image/tiff/tiff_bytes.h"

#include <algorithm>
#include <utility>

gFileParts gFilePartsOf(const unsigned char* file, size_t size, gFileContainer container)
{
    gFileParts parts;
    parts.container = container;
    if (container == gFileContainer::Jpeg)
        parts.jpeg = gJpegSegmentsOf(file, size);
    else if (container == gFileContainer::Png)
        parts.chunks = gChunksOf(file, size, gChunkedFile::Png);
    else if (container == gFileContainer::Webp)
        parts.chunks = gChunksOf(file, size, gChunkedFile::Webp);
    return parts;
}

namespace
{

// The block found, with its census.
bool Take(const unsigned char* block, size_t size, bool inChunk, gFoundExifBlock* out)
{
    out->census = gTakeCameraCensus(block, size);
    out->block = block;
    out->size = size;
    out->inChunk = inChunk;
    return true;
}

// EXIF found where no TIFF structure can be read of it.
bool Damaged(bool inChunk, gFoundExifBlock* out)
{
    out->inChunk = inChunk;
    out->damaged = true;
    return true;
}

// What a container's finder of an EXIF chunk, box or resource found.
bool TakeChunk(gExifChunk found, const unsigned char* chunk, size_t chunkSize, bool inChunk, gFoundExifBlock* out)
{
    switch (found)
    {
    case gExifChunk::Read:
        return Take(chunk, chunkSize, inChunk, out);
    case gExifChunk::Damaged:
        return Damaged(inChunk, out);
    case gExifChunk::None:
        return false;
    }
    return false;
}

// A TIFF's camera data, its picture between them apart; over the bound,
// only their census.
bool FindInTiff(const unsigned char* file, size_t size, const gFileParts& parts, gFoundExifBlock* out)
{
    if (!gTiffBytes(file, size).HasHeader())
        return false;
    const gTiffCameraData camera = parts.tiffFirstDirectory ? gTiffCameraDataOf(file, size, *parts.tiffFirstDirectory)
                                                            : gTiffCameraDataOf(file, size);
    const size_t end = std::min(size, camera.end);
    if (end - camera.hole.bytes <= kMaxCarriedExifBytes)
    {
        out->hole = camera.hole;
        return Take(file, end, false, out);
    }
    out->census = gTakeCameraCensus(file, size);
    out->tooLarge = true;
    return true;
}

// A PNG's or WebP's EXIF chunk, else a PNG's EXIF text.
bool FindInChunks(const gFileParts& parts, gFoundExifBlock* out)
{
    const unsigned char* chunk = nullptr;
    size_t chunkSize = 0;
    const gExifChunk found = gFindExifChunk(parts.chunks, &chunk, &chunkSize);
    if (found != gExifChunk::None)
        return TakeChunk(found, chunk, chunkSize, true, out);
    switch (gFindPngTextExif(parts.chunks, kMaxCarriedExifBytes, &out->decoded))
    {
    case gPngTextExif::None:
        return false;
    case gPngTextExif::Read:
        return Take(out->decoded.data(), out->decoded.size(), true, out);
    case gPngTextExif::TooLarge:
        out->inChunk = true;
        out->tooLarge = true;
        return true;
    case gPngTextExif::Damaged:
        return Damaged(true, out);
    }
    return false;
}

// The EXIF block of a file of any container but a JPEG.
bool FindInContainer(const unsigned char* file, size_t size, const gFileParts& parts, gFoundExifBlock* out)
{
    const unsigned char* chunk = nullptr;
    size_t chunkSize = 0;
    switch (parts.container)
    {
    case gFileContainer::Tiff:
        return FindInTiff(file, size, parts, out);
    case gFileContainer::Psd: {
        const gExifChunk found = gFindPsdExifBlock(file, size, &chunk, &chunkSize);
        return TakeChunk(found, chunk, chunkSize, false, out);
    }
    case gFileContainer::Jp2: {
        const gExifChunk found = gFindJp2ExifBlock(file, size, &chunk, &chunkSize);
        return TakeChunk(found, chunk, chunkSize, true, out);
    }
    case gFileContainer::Png:
    case gFileContainer::Webp:
        return FindInChunks(parts, out);
    case gFileContainer::Jpeg:
    case gFileContainer::Other:
        return false;
    }
    return false;
}

// Of a JPEG's EXIF segments, the photograph's.
bool FindInJpeg(const gFileParts& parts, gFoundExifBlock* out)
{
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

} // namespace

bool gFindExifBlock(const unsigned char* file, size_t size, const gFileParts& parts, gFoundExifBlock* out)
{
    *out = gFoundExifBlock();
    if (parts.container == gFileContainer::Jpeg)
        return FindInJpeg(parts, out);
    return FindInContainer(file, size, parts, out);
}
