#pragma once
// The EXIF block a PNG or a WebP carries in a chunk of its own: a TIFF
// structure, as a JPEG's EXIF segment holds after its "Exif\0\0".

#include <cstddef>
#include <vector>

// The TIFF structure of a PNG's first eXIf chunk, or of a WebP's first EXIF
// chunk (after an "Exif\0\0" that some writers put before it there); false
// for other files, and when the chunk holds no TIFF header. The chunks are
// walked by their lengths up to the first that runs past the bytes.
bool gFindExifChunk(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize);

// What a PNG's text chunks hold of EXIF: the first "Raw profile type exif"
// (or "APP1") text of a tEXt, zTXt or iTXt chunk, as image editors write
// EXIF in a PNG.
enum class gPngTextExif
{
    None,
    Read,     // the TIFF structure is in `block` (past an "Exif\0\0" before it)
    TooLarge, // the text declares more than `bound` bytes
    Damaged,  // the text cannot be read, or holds no TIFF structure
};
gPngTextExif gFindPngTextExif(const unsigned char* file, size_t size, size_t bound, std::vector<unsigned char>* block);

// Whether the PNG or WebP `file` holds a colour profile's chunk (iCCP,
// ICCP); false for other files.
bool gHasProfileChunk(const unsigned char* file, size_t size);

// The PNG or WebP `file` as its metadata's reader needs it, without its
// EXIF chunk or text, its colour profile's chunk (which the picture's decoder reads,
// and no camera data hold) and its pictures' data: the signature or header,
// the chunks that are none of those (up to a PNG's IEND, or the first chunk
// that runs past the bytes), and a PNG's IEND. A WebP without its extended
// header keeps its picture. Empty for other files.
std::vector<unsigned char> gMetadataChunksWithoutExifOrProfile(const unsigned char* file, size_t size);
