#pragma once
// The EXIF block a PNG or a WebP carries in a chunk of its own (a TIFF
// structure, as a JPEG's EXIF segment holds after its "Exif\0\0"), or a PNG
// in its text, a PNG's text chunks, and the chunks Exiv2 is given for the
// IPTC. The file's chunks are walked once (gChunksOf), and each of these
// reads the list.

#include <cstddef>
#include <string_view>
#include <vector>

struct gChunk
{
    const unsigned char* type;
    const unsigned char* data;
    size_t dataSize;
    size_t at;    // from the file's start
    size_t bytes; // the whole chunk
};

enum class gChunkedFile
{
    Other,
    Png,
    Webp
};

struct gFileChunks
{
    gChunkedFile kind = gChunkedFile::Other;
    std::vector<gChunk> chunks;
};

// The chunks of a PNG (up to its IEND) or a WebP, as `kind` says the file
// is, walked by their lengths up to the first that runs past the bytes (a
// PNG's with no room for its CRC among them); none for other files, and
// when the file lacks the signature of its kind.
gFileChunks gChunksOf(const unsigned char* file, size_t size, gChunkedFile kind);

// A PNG's text chunk (tEXt, zTXt or iTXt): its keyword, and its text, a
// zlib stream of it when `compressed` (a zTXt's, a compressed iTXt's).
struct gPngText
{
    std::string_view keyword;
    const unsigned char* text = nullptr;
    size_t size = 0;
    bool compressed = false;
};
// False for a chunk of another type, or one whose fields run past its data.
bool gReadPngText(const gChunk& chunk, gPngText* out);

// The keywords of a PNG's XMP text: the packet itself (in an iTXt chunk, as
// XMP's own writers put it), or, as image editors write it, a raw profile
// (raw_profile_text.h).
constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";
constexpr std::string_view kPngRawXmpKeyword = "Raw profile type xmp";

// The TIFF structure in a container's EXIF data, past an "Exif\0\0" that
// some writers put before it; false when the data hold no TIFF header.
bool gExifTiffIn(const unsigned char* data, size_t size, const unsigned char** block, size_t* blockSize);

// What a PNG's first eXIf chunk, or a WebP's first EXIF chunk, holds.
enum class gExifChunk
{
    None,    // no such chunk, or the file is neither
    Read,    // its TIFF structure (gExifTiffIn) is in `block`
    Damaged, // the chunk holds no TIFF header
};
gExifChunk gFindExifChunk(const gFileChunks& file, const unsigned char** block, size_t* blockSize);

// What a PNG's text chunks hold of EXIF: the first "Raw profile type exif"
// (or "APP1") text of a tEXt, zTXt or iTXt chunk, as image editors write
// EXIF in a PNG.
enum class gPngTextExif
{
    None,
    Read,     // the TIFF structure is in `block` (past an "Exif\0\0" before it)
    TooLarge, // the text holds a structure of more than `bound` bytes
    Damaged,  // the text cannot be read (gReadRawProfileText), or holds no TIFF structure
};
gPngTextExif gFindPngTextExif(const gFileChunks& file, size_t bound, std::vector<unsigned char>* block);

// The PNG or WebP `file` as Exiv2 is given it for its IPTC: without its
// EXIF and XMP chunks and texts (each text whose keyword Exiv2 takes for
// theirs: one that starts with theirs), its colour profile's chunk (which
// the picture's decoder reads, and no camera data hold) and its pictures'
// data; the signature or header, the chunks that are none of those, and a
// PNG's IEND. A WebP without its extended header keeps its picture. Empty
// for other files. Exiv2 never parses an XMP packet here: the decoding
// process reads the XMP itself (xmp_packet_find.h), once it has bounded it.
std::vector<unsigned char> gChunksForIptc(const unsigned char* file, const gFileChunks& chunks);
