#pragma once
// Finding a file's EXIF block, in the decoding process, before its
// photograph's metadata are read.

#include "image/camera_data/camera_data_census.h"
#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/camera_read/exif_chunks.h"
#include "image/decoder/camera_read/file_container.h"
#include "image/decoder/jpeg_segments.h"

#include <cstddef>
#include <vector>

// The EXIF block of a file held in memory, found once with its census, as
// the file holds it: a TIFF's bytes from its header to the end of its
// camera data (gTiffCameraDataOf), its picture between them apart, a PNG's or a WebP's EXIF chunk
// (gFindExifChunk), a PNG's EXIF text (gFindPngTextExif), a Photoshop
// file's EXIF resource (gFindPsdExifBlock), a JPEG 2000 file's EXIF box
// (gFindJp2ExifBlock), or of a JPEG's EXIF (APP1) segments the one with the
// most tags (the first of those with as many).
struct gFoundExifBlock
{
    const unsigned char* block = nullptr; // in the file, or in `decoded`
    size_t size = 0;
    // A TIFF's picture between its camera data: those bytes of the block
    // are not carried, nor counted against its bound.
    gTiffHole hole;
    std::vector<unsigned char> decoded; // a PNG text's block, decoded from its digits
    gCameraCensus census;
    bool inChunk = false; // a PNG's or WebP's EXIF chunk or text
    // A block past kMaxCarriedExifBytes (a TIFF's camera data without its
    // hole, a PNG's text): not taken, its tags still counted where the file
    // shows them.
    bool tooLarge = false;
    // A PNG's EXIF text that cannot be read, or a chunk, box or resource of
    // EXIF that holds no TIFF structure: told as a JPEG's EXIF segment of
    // no sound structure is.
    bool damaged = false;
    size_t jpegSegments = 0; // a JPEG's EXIF segments, this one among them
    // The census of each of a JPEG's other EXIF segments (an editor's
    // beside the camera's), in the file's order.
    std::vector<gCameraCensus> others;
};

// A file's segments or chunks, walked once for every reader of its metadata,
// as its container (which the decoder's format gives) has them; a TIFF's
// first directory, read once (gFilePartsOf reads none: it is read where it
// is not given).
struct gFileParts
{
    gFileContainer container = gFileContainer::Other;
    gJpegSegments jpeg;
    gFileChunks chunks;
    const gTiffFirstDirectory* tiffFirstDirectory = nullptr;
};
gFileParts gFilePartsOf(const unsigned char* file, size_t size, gFileContainer container);

// The block is looked for only where `parts.container` keeps it. False, with
// `out` empty, for a file without such a block (one too large or damaged is
// found, and said so). Throws nothing but std::bad_alloc.
bool gFindExifBlock(const unsigned char* file, size_t size, const gFileParts& parts, gFoundExifBlock* out);
