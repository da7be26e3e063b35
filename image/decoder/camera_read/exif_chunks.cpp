/*
 * Lists a PNG's or WebP's chunks in one walk, then answers from that list where the EXIF lies and
 * which bytes Exiv2 gets for the IPTC. gChunksOf comes first: the kind it sets decides which
 * searches apply. The list and the texts read from it point into the file's bytes and copy
 * nothing, so those bytes must outlive them, and gChunksForIptc needs the same file, since it
 * copies by offset. Only the EXIF decoded from a PNG's text has a buffer of its own, the caller's.
 */
#include "image/decoder/camera_read/exif_chunks.h"

#include "image/decoder/camera_read/raw_profile_text.h"
#include "image/tiff/tiff_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace
{

uint32_t BigEndian32(const unsigned char* at)
{
    // Each high byte is widened before its shift: as a plain int, a byte of 0x80 or more moved up
    // 24 bits would not fit.
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

uint32_t LittleEndian32(const unsigned char* at)
{
    return at[0] | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Chunks: a big-endian length, the type, the data, a CRC; the image ends
// with IEND, which `visit` is given too. False when the file is no PNG.
template <class Visit> bool ForEachPngChunk(const unsigned char* file, size_t size, Visit visit)
{
    if (size < sizeof kPngSignature || std::memcmp(file, kPngSignature, sizeof kPngSignature) != 0)
        return false;
    // 12 bytes are the least a chunk takes: length, type and CRC, four each. Fewer left over end
    // the walk.
    for (size_t at = sizeof kPngSignature; at + 12 <= size;)
    {
        const uint64_t length = BigEndian32(file + at);
        // Compared by subtraction, which cannot wrap because the loop's condition holds at least
        // 12 bytes. In a file of 40 bytes, a chunk at 8 may hold up to 40 - 8 - 12 = 20 bytes of
        // data.
        if (length > size - at - 12)
            break;
        const gChunk chunk{file + at + 4, file + at + 8, static_cast<size_t>(length), at,
                           12 + static_cast<size_t>(length)};
        if (!visit(chunk) || std::memcmp(chunk.type, "IEND", 4) == 0)
            break;
        at += chunk.bytes;
    }
    return true;
}

// "RIFF", the size of what follows, "WEBP"; then chunks of a type, a
// little-endian length and the data, padded to an even length. False when
// the file is no WebP.
template <class Visit> bool ForEachWebpChunk(const unsigned char* file, size_t size, Visit visit)
{
    if (size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WEBP", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= size;)
    {
        const uint64_t length = LittleEndian32(file + at + 4);
        if (length > size - at - 8)
            break;
        const size_t padded = static_cast<size_t>(length + (length & 1));
        // A last chunk of odd length may lack its padding byte. With a length of 5 and 5 bytes
        // left, the padded 6 is cut to 5, so the chunk takes 13 bytes and the walk stops exactly
        // at the file's end.
        const gChunk chunk{file + at, file + at + 8, static_cast<size_t>(length), at,
                           8 + std::min(padded, size - at - 8)};
        if (!visit(chunk))
            break;
        at += chunk.bytes;
    }
    return true;
}

// A text chunk whose keyword names EXIF as editors write it; its text,
// and whether that is compressed.
bool ExifText(const gChunk& chunk, const unsigned char** text, size_t* textSize, bool* compressed)
{
    static const char* const keywords[] = {"Raw profile type exif", "Raw profile type APP1"};
    // The keyword must match whole here, while ExifOrXmpTextForExiv2 is content with its start:
    // "Raw profile type exif2" is not read as EXIF, yet is kept from Exiv2.
    gPngText read;
    if (!gReadPngText(chunk, &read) || std::none_of(std::begin(keywords), std::end(keywords),
                                                    [&](const char* keyword) { return read.keyword == keyword; }))
        return false;
    *text = read.text;
    *textSize = read.size;
    *compressed = read.compressed;
    return true;
}

// A text chunk Exiv2 reads EXIF or XMP from: it takes a keyword for its
// own when it starts with the keyword's name, and finds the XMP in the EXIF
// too.
bool ExifOrXmpTextForExiv2(const gChunk& chunk)
{
    static const std::string_view prefixes[] = {"Raw profile type exif", "Raw profile type APP1", kPngXmpKeyword,
                                                kPngRawXmpKeyword};
    gPngText read;
    // substr stops at the keyword's end, so a keyword shorter than the prefix compares unequal and
    // nothing is read past it.
    return gReadPngText(chunk, &read) &&
           std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](std::string_view prefix) { return read.keyword.substr(0, prefix.size()) == prefix; });
}

} // namespace

bool gExifTiffIn(const unsigned char* data, size_t size, const unsigned char** block, size_t* blockSize)
{
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0)
    {
        data += 6;
        size -= 6;
    }
    // `block` and `blockSize` are written only on success; callers must not use them after false.
    if (!gTiffBytes(data, size).HasHeader())
        return false;
    *block = data;
    *blockSize = size;
    return true;
}

bool gReadPngText(const gChunk& chunk, gPngText* out)
{
    const bool tEXt = std::memcmp(chunk.type, "tEXt", 4) == 0;
    const bool zTXt = std::memcmp(chunk.type, "zTXt", 4) == 0;
    const bool iTXt = std::memcmp(chunk.type, "iTXt", 4) == 0;
    if (!tEXt && !zTXt && !iTXt)
        return false;
    const unsigned char* data = chunk.data;
    const unsigned char* end = data + chunk.dataSize;
    const unsigned char* keywordEnd = std::find(data, end, '\0');
    if (keywordEnd == end)
        return false;
    const unsigned char* at = keywordEnd + 1;
    bool compressed = false;
    if (zTXt)
    {
        // One byte names the compression method, and only 0 (deflate) is taken.
        if (at == end || *at != 0)
            return false;
        ++at;
        compressed = true;
    }
    else if (iTXt)
    {
        // The compression flag and method, then the language and the
        // translated keyword, each ended by a zero.
        if (end - at < 2 || at[1] != 0)
            return false;
        // The method byte was required to be 0 above even when this flag says the text is not
        // compressed.
        compressed = at[0] != 0;
        at += 2;
        for (int field = 0; field < 2; ++field)
        {
            at = std::find(at, end, '\0');
            if (at == end)
                return false;
            ++at;
        }
    }
    out->keyword = std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(keywordEnd - data));
    // `at` may equal `end` here: an empty text is read with size 0, not refused.
    out->text = at;
    out->size = static_cast<size_t>(end - at);
    out->compressed = compressed;
    return true;
}

gFileChunks gChunksOf(const unsigned char* file, size_t size, gChunkedFile kind)
{
    gFileChunks found;
    if (!file)
        return found;
    const auto add = [&](const gChunk& chunk) {
        found.chunks.push_back(chunk);
        return true;
    };
    // The kind is set only once the signature has matched, so a file that is not what `kind`
    // claims stays Other and the readers of the list find nothing in it.
    if ((kind == gChunkedFile::Png && ForEachPngChunk(file, size, add)) ||
        (kind == gChunkedFile::Webp && ForEachWebpChunk(file, size, add)))
        found.kind = kind;
    return found;
}

gPngTextExif gFindPngTextExif(const gFileChunks& file, size_t bound, std::vector<unsigned char>* block)
{
    block->clear();
    if (file.kind != gChunkedFile::Png)
        return gPngTextExif::None;
    // The first text with an EXIF keyword decides the result, even when it is damaged or too
    // large; later ones are not tried.
    for (const gChunk& chunk : file.chunks)
    {
        const unsigned char* text = nullptr;
        size_t textSize = 0;
        bool compressed = false;
        if (!ExifText(chunk, &text, &textSize, &compressed))
            continue;
        // Room for an "Exif\0\0" before the structure.
        switch (gReadRawProfileText(text, textSize, compressed, bound + 6, block))
        {
        case gRawProfileText::Read: {
            const unsigned char* tiff = nullptr;
            size_t tiffSize = 0;
            const bool structure = gExifTiffIn(block->data(), block->size(), &tiff, &tiffSize);
            // The 6 bytes of extra room also let through a structure without the prefix, so its
            // own size is checked again. With a bound of 100, 106 decoded bytes pass when 6 of
            // them are the prefix, and are too large when none are.
            if (structure && tiffSize <= bound)
            {
                // Drops the 6 bytes of the prefix, or none, so that the block begins at the TIFF
                // header, from which the structure's offsets count. `tiff` points into the block
                // and is stale after this.
                block->erase(block->begin(), block->begin() + (tiff - block->data()));
                return gPngTextExif::Read;
            }
            block->clear();
            return structure ? gPngTextExif::TooLarge : gPngTextExif::Damaged;
        }
        case gRawProfileText::TooLarge:
            return gPngTextExif::TooLarge;
        case gRawProfileText::Damaged:
            return gPngTextExif::Damaged;
        }
    }
    return gPngTextExif::None;
}

gExifChunk gFindExifChunk(const gFileChunks& file, const unsigned char** block, size_t* blockSize)
{
    const char* type = file.kind == gChunkedFile::Png ? "eXIf" : "EXIF";
    // Only the first chunk of the type is judged: a damaged one is reported even if a sound one
    // follows.
    for (const gChunk& chunk : file.chunks)
        if (file.kind != gChunkedFile::Other && std::memcmp(chunk.type, type, 4) == 0)
            return gExifTiffIn(chunk.data, chunk.dataSize, block, blockSize) ? gExifChunk::Read : gExifChunk::Damaged;
    return gExifChunk::None;
}

std::vector<unsigned char> gChunksForIptc(const unsigned char* file, const gFileChunks& chunks)
{
    std::vector<unsigned char> kept;
    // Copies whole chunks, headers and padding or CRC included, in the file's order, except the
    // types in `left` and the EXIF and XMP texts.
    const auto keep = [&](std::initializer_list<const char*> left) {
        for (const gChunk& chunk : chunks.chunks)
            if (std::none_of(left.begin(), left.end(),
                             [&](const char* type) { return std::memcmp(chunk.type, type, 4) == 0; }) &&
                !ExifOrXmpTextForExiv2(chunk))
                kept.insert(kept.end(), file + chunk.at, file + chunk.at + chunk.bytes);
    };
    if (chunks.kind == gChunkedFile::Png)
    {
        kept.assign(kPngSignature, kPngSignature + sizeof kPngSignature);
        // IEND is left out here and a fixed one added below, so the result ends properly even when
        // the walk broke off before the file's own.
        keep({"eXIf", "iCCP", "IDAT", "IEND"});
        static const unsigned char end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        kept.insert(kept.end(), end, end + sizeof end);
        return kept;
    }
    if (chunks.kind != gChunkedFile::Webp)
        return kept;
    // A WebP without the extended header (which EXIF needs, though some
    // writers leave it out) keeps its picture: the reader takes the file
    // from there.
    const bool extended = std::any_of(chunks.chunks.begin(), chunks.chunks.end(),
                                      [](const gChunk& chunk) { return std::memcmp(chunk.type, "VP8X", 4) == 0; });
    kept.assign(file, file + 12);
    if (extended)
        keep({"EXIF", "XMP ", "ICCP", "VP8 ", "VP8L", "ALPH", "ANMF"});
    else
        keep({"EXIF", "XMP "});
    // The copied header still states the old file's size. RIFF counts what follows its first 8
    // bytes, so a bare 12-byte header gives 4; the loop writes it low byte first.
    const uint32_t riffSize = static_cast<uint32_t>(kept.size() - 8);
    for (int i = 0; i < 4; ++i)
        kept[4 + i] = static_cast<unsigned char>(riffSize >> (8 * i));
    return kept;
}
