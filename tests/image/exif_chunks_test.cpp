// The EXIF block of a PNG or a WebP is found in its own chunk, however the
// chunks around it lie, and never past the file's bytes; the copy the
// metadata reader is given keeps every other chunk but the pictures' data.

#include "image/camera_data/photo_metadata.h"
#include "image/decoder/camera_read/exif_block.h"
#include "image/decoder/camera_read/exif_chunks.h"
#include "tests/image/png_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

// Takes a std::string, not a C string, so that a text built with an explicit length keeps the zero
// bytes inside it.
gBytes Text(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

// The smallest TIFF structure these tests use, ten bytes: "MM" for big-endian, 42 (the '*'), the
// offset 8 of the first directory, and there a count of 0 entries. The length is given because the
// text would otherwise end at its first zero.
const gBytes kTiff = Text(std::string("MM\0*\0\0\0\x08\0\0", 10));

gBytes Joined(std::initializer_list<gBytes> parts)
{
    gBytes all;
    for (const gBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Puts the PNG signature before the chunks and adds nothing else, so a test decides their order
// and may leave out the end chunk or put one after it.
gBytes Png(std::initializer_list<gBytes> chunks)
{
    return Joined({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Joined(chunks)});
}

// A RIFF chunk: type, length with the lowest byte first, data, and a zero byte after data of odd
// length. The length does not count that byte: 7 bytes of data are written with length 7 but take
// 16 bytes in all, and a reader that forgets the padding looks for the next chunk one byte early.
gBytes WebpChunk(const char* type, const gBytes& data)
{
    gBytes chunk(type, type + 4);
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<unsigned char>(data.size() >> (8 * i)));
    chunk.insert(chunk.end(), data.begin(), data.end());
    if (data.size() & 1)
        chunk.push_back(0);
    return chunk;
}

gBytes Webp(std::initializer_list<gBytes> chunks)
{
    const gBytes body = Joined(chunks);
    gBytes file = Text("RIFF");
    // The RIFF length counts the "WEBP" after it as well as the chunks, hence the 4. One VP8X
    // chunk of 10 bytes takes 18, so the length is 22 and the file 30 bytes long.
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<unsigned char>((body.size() + 4) >> (8 * i)));
    return Joined({file, Text("WEBP"), body});
}

// The chunks of a test's PNG or WebP, as its first byte tells.
gFileChunks ChunksOf(const unsigned char* file, size_t size)
{
    // Only the 'R' of "RIFF" selects WebP. Other bytes are read as a PNG, the bare TIFF of the
    // table below among them, which must then yield no chunk. The size is tested first because an
    // empty file has no first byte.
    return gChunksOf(file, size, size > 0 && file[0] == 'R' ? gChunkedFile::Webp : gChunkedFile::Png);
}

// The rows place the block before, after and outside the chunks a reader stops at, and cut it at
// its end. They keep apart a chunk that is absent or incomplete (None) from one that is whole but
// holds no TIFF structure (Damaged).
TEST(ExifChunks, TheBlockIsFoundInItsOwnChunkAndNeverPastTheBytes)
{
    const gBytes header = testpng::Chunk("IHDR", gBytes(13, 1));
    const gBytes picture = testpng::Chunk("IDAT", gBytes(5, 7));
    const gBytes end = testpng::Chunk("IEND", {});
    gBytes cut = Png({header, testpng::Chunk("eXIf", kTiff)});
    // A PNG chunk ends in a CRC of four bytes, so taking six removes the CRC and the last two
    // bytes of the block.
    cut.resize(cut.size() - 6);
    gBytes withoutCrc = Png({header, testpng::Chunk("eXIf", kTiff)});
    // Here only the CRC goes: the ten bytes of the block are all there, yet the chunk is
    // incomplete and must not be found.
    withoutCrc.resize(withoutCrc.size() - 4);
    const struct
    {
        const char* name;
        gBytes file;
        gExifChunk found;
    } rows[] = {
        {"a PNG's eXIf after its picture", Png({header, picture, testpng::Chunk("eXIf", kTiff), end}),
         gExifChunk::Read},
        {"a PNG's eXIf after Exif and two zero bytes",
         Png({header, testpng::Chunk("eXIf", Joined({Text(std::string("Exif\0\0", 6)), kTiff})), end}),
         gExifChunk::Read},
        {"a PNG's eXIf without a TIFF header", Png({header, testpng::Chunk("eXIf", Text("not a tiff")), end}),
         gExifChunk::Damaged},
        {"a PNG's eXIf after its end", Png({header, end, testpng::Chunk("eXIf", kTiff)}), gExifChunk::None},
        {"a PNG's eXIf cut short", cut, gExifChunk::None},
        {"a PNG's eXIf without room for its CRC", withoutCrc, gExifChunk::None},
        {"a WebP's EXIF after a chunk of odd length",
         Webp({WebpChunk("VP8X", gBytes(10, 0)), WebpChunk("VP8 ", gBytes(7, 1)), WebpChunk("EXIF", kTiff)}),
         gExifChunk::Read},
        {"a WebP's EXIF whose length runs past the file",
         Joined({Webp({WebpChunk("VP8X", gBytes(10, 0))}), Text("EXIF"), {0xFF, 0xFF, 0, 0}, kTiff}), gExifChunk::None},
        {"a TIFF", kTiff, gExifChunk::None},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The block is handed back as a pointer and a size, so the comparison below reads through
        // it while the row still owns the file's bytes.
        const unsigned char* block = nullptr;
        size_t size = 0;
        EXPECT_EQ(gFindExifChunk(ChunksOf(row.file.data(), row.file.size()), &block, &size), row.found);
        // The block is looked at only where one is expected. The row with "Exif" and two zero
        // bytes also expects the bare kTiff, which shows that those six bytes are skipped.
        if (row.found == gExifChunk::Read)
        {
            EXPECT_EQ(gBytes(block, block + size), kTiff);
        }
    }
}

// Exiv2 is given a file's chunks for the IPTC alone. The colour profile is
// the picture decoder's: Exiv2 would inflate or copy it for nothing. The
// EXIF and the XMP are read apart; Exiv2 would parse an XMP packet, in its
// own text or in the EXIF, before it is bounded: each text whose keyword
// Exiv2 takes for theirs is left out.
TEST(ExifChunks, Exiv2IsGivenEveryChunkButTheExifTheXmpTheProfileAndThePictures)
{
    // The 17 bytes are five zeros and a packet of 12 characters. The first zero ends the keyword;
    // in an iTXt chunk the other four are the compression flag, the method, an empty language and
    // an empty translated keyword. In a zTXt chunk they form no deflate stream, which does not
    // matter here: the chunks are chosen by keyword and kept whole.
    const auto text = [](const char* type, const std::string& keyword) {
        return testpng::Chunk(type, Text(keyword + std::string("\0\0\0\0\0<x:xmpmeta/>", 17)));
    };
    const gBytes header = testpng::Chunk("IHDR", gBytes(13, 1));
    const gBytes end = testpng::Chunk("IEND", {});
    const gBytes iptc = text("zTXt", "Raw profile type iptc");
    const gBytes comment = text("tEXt", "Comment");
    // Two keywords, "Raw profile type exif2" and "XML:com.adobe.xmp.extra", only begin with a name
    // to leave out, and must be left out too. The IPTC text and the comment lie between dropped
    // chunks, so a copy that stops at the first dropped one fails.
    const gBytes png = Png({header, testpng::Chunk("iCCP", gBytes(40, 3)), testpng::Chunk("eXIf", kTiff),
                            text("iTXt", "XML:com.adobe.xmp"), iptc, text("tEXt", "Raw profile type exif"),
                            text("zTXt", "Raw profile type exif2"), text("tEXt", "Raw profile type APP1"),
                            text("zTXt", "Raw profile type xmp"), text("iTXt", "XML:com.adobe.xmp.extra"), comment,
                            testpng::Chunk("IDAT", gBytes(9, 7)), end});
    // Comparing with a newly built file checks the signature, the order and each kept chunk byte
    // for byte.
    EXPECT_EQ(gChunksForIptc(png.data(), ChunksOf(png.data(), png.size())), Png({header, iptc, comment, end}));

    const gBytes extended = WebpChunk("VP8X", gBytes(10, 0));
    const gBytes xmp = WebpChunk("XMP ", Text("<x:xmpmeta/>"));
    const gBytes picture = WebpChunk("VP8 ", gBytes(7, 1));
    const gBytes animation = WebpChunk("ANIM", gBytes(6, 0));
    const gBytes withExtendedHeader =
        Webp({extended, WebpChunk("ICCP", gBytes(40, 3)), picture, WebpChunk("EXIF", kTiff), xmp, animation});
    // The expected file has its own RIFF length, so the copy must state its new size: 4 for
    // "WEBP", 18 for VP8X and 14 for ANIM make 36. Copying the old length would fail.
    EXPECT_EQ(gChunksForIptc(withExtendedHeader.data(), ChunksOf(withExtendedHeader.data(), withExtendedHeader.size())),
              Webp({extended, animation}));
    // Without its extended header a WebP is read from its picture.
    const gBytes simple = Webp({picture, WebpChunk("EXIF", kTiff), xmp});
    // The picture stays this time, since no VP8X chunk is there to open the file; the EXIF and the
    // XMP still go.
    EXPECT_EQ(gChunksForIptc(simple.data(), ChunksOf(simple.data(), simple.size())), Webp({picture}));
}

// The declared length is apart from the bytes, so that a test can write a text that claims more
// than it holds.
std::string RawProfile(const gBytes& bytes, size_t declared)
{
    return testpng::RawProfileText("exif", bytes, declared);
}

// The added 1 takes in the terminating zero that separates the fields of a text chunk. An empty
// keyword is therefore one zero byte, which the iTXt rows use for an empty language or translated
// keyword.
gBytes Keyword(const char* keyword)
{
    return gBytes(keyword, keyword + std::strlen(keyword) + 1);
}

// A PNG's EXIF text is read from a tEXt, zTXt or iTXt chunk, compressed or
// not, after an "Exif\0\0" or without one; its work bounded by what it
// declares, and a text that cannot be read is told as such.
TEST(ExifChunks, APngsExifTextIsReadFromEveryKindOfTextChunk)
{
    // A block larger than a JPEG segment holds, as real cameras' are.
    gBytes block = kTiff;
    // Growing kTiff keeps its ten bytes in front, so the block still opens as a TIFF structure;
    // the filling only gives it size.
    block.resize(65526, 0x5A);
    const gBytes withName = Joined({Text(std::string("Exif\0\0", 6)), block});
    const gBytes header = testpng::Chunk("IHDR", gBytes(13, 1));
    const gBytes end = testpng::Chunk("IEND", {});
    // A comment text comes before the chunk under test, so the search must pass over a text chunk
    // of another keyword rather than judge the first it meets.
    const auto png = [&](const char* type, const gBytes& data) {
        return Png(
            {header, testpng::Chunk("tEXt", Joined({Keyword("Comment"), Text("x")})), testpng::Chunk(type, data), end});
    };
    const std::string text = RawProfile(withName, withName.size());
    // Declares one byte more than its digits give, the smallest shortfall there is.
    std::string shortText = RawProfile(withName, withName.size() + 1);
    gBytes broken = testpng::Deflated(Text(text));
    gBytes overBoundBlock = withName;
    // The 7 is the six bytes of "Exif\0\0" and one more: without them the block is 4194305 bytes,
    // one over the bound of 4 MiB that the search is given below.
    overBoundBlock.resize((size_t(4) << 20) + 7, 0x5A);
    const std::string overBound = RawProfile(overBoundBlock, overBoundBlock.size());
    // Half a deflate stream begins well and then runs out, so the fault shows only while it is
    // being inflated.
    broken.resize(broken.size() / 2);
    const struct
    {
        const char* name;
        gBytes file;
        // TooLarge is for a text that really holds more than the bound. One that merely declares
        // more is Damaged: the last row declares 4194311 bytes, as the over-bound text does, but
        // holds 65532.
        gPngTextExif found;
    } rows[] = {
        {"zTXt", png("zTXt", Joined({Keyword("Raw profile type exif"), {0}, testpng::Deflated(Text(text))})),
         gPngTextExif::Read},
        {"tEXt", png("tEXt", Joined({Keyword("Raw profile type exif"), Text(text)})), gPngTextExif::Read},
        {"tEXt without Exif before it",
         png("tEXt", Joined({Keyword("Raw profile type APP1"), Text(RawProfile(block, block.size()))})),
         gPngTextExif::Read},
        {"iTXt compressed",
         png("iTXt", Joined({Keyword("Raw profile type exif"),
                             {1, 0},
                             Keyword("en"),
                             Keyword(""),
                             testpng::Deflated(Text(text))})),
         gPngTextExif::Read},
        {"iTXt plain",
         png("iTXt", Joined({Keyword("Raw profile type exif"), {0, 0}, Keyword(""), Keyword(""), Text(text)})),
         gPngTextExif::Read},
        {"no EXIF text", png("tEXt", Joined({Keyword("Raw profile type iptc"), Text(text)})), gPngTextExif::None},
        {"fewer digits than declared", png("tEXt", Joined({Keyword("Raw profile type exif"), Text(shortText)})),
         gPngTextExif::Damaged},
        {"a stream cut short", png("zTXt", Joined({Keyword("Raw profile type exif"), {0}, broken})),
         gPngTextExif::Damaged},
        {"digits of no TIFF structure",
         png("tEXt", Joined({Keyword("Raw profile type exif"), Text(RawProfile(gBytes(100, 7), 100))})),
         gPngTextExif::Damaged},
        {"holding more than the bound",
         png("zTXt", Joined({Keyword("Raw profile type exif"), {0}, testpng::Deflated(Text(overBound))})),
         gPngTextExif::TooLarge},
        {"holding more than the bound, uncompressed",
         png("tEXt", Joined({Keyword("Raw profile type exif"), Text(overBound)})), gPngTextExif::TooLarge},
        // A length no text of its size holds is damage, whatever the bound.
        {"declaring 4 GB in a few hundred bytes",
         png("zTXt", Joined({Keyword("Raw profile type exif"),
                             {0},
                             testpng::Deflated(Text(RawProfile(gBytes(kTiff.begin(), kTiff.end()), 0xFFFFFFFFu)))})),
         gPngTextExif::Damaged},
        {"declaring more than the bound, holding less",
         png("zTXt", Joined({Keyword("Raw profile type exif"),
                             {0},
                             testpng::Deflated(Text(RawProfile(withName, size_t(4) << 20 | 7)))})),
         gPngTextExif::Damaged},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        gBytes found;
        EXPECT_EQ(gFindPngTextExif(ChunksOf(row.file.data(), row.file.size()), size_t(4) << 20, &found), row.found);
        // The rows that are read agree on one block without "Exif\0\0", whichever chunk,
        // compression or keyword carried it. Any other outcome must leave the output empty, so
        // that no half-read block is taken for a result.
        if (row.found == gPngTextExif::Read)
            EXPECT_EQ(found, block);
        else
            EXPECT_TRUE(found.empty());
    }
}

// At its bound, a PNG's EXIF text is read with the "Exif\0\0" before its
// structure, which the bound does not count.
TEST(ExifChunks, AnExifTextIsReadUpToItsBoundPastTheExifBeforeIt)
{
    const size_t bound = 1000;
    gBytes atBound = kTiff;
    // Resizes to 1000 bytes in all, the ten of kTiff included. After "Exif\0\0" the text declares
    // 1006 and must still be read.
    atBound.resize(bound, 0x5A);
    gBytes overBound = atBound;
    // One byte more makes 1001, or 1007 with the six bytes before it: an allowance wider than
    // those six would let this row through.
    overBound.push_back(0x5A);
    const gBytes exif = Text(std::string("Exif\0\0", 6));
    const struct
    {
        const char* name;
        gBytes text;
        gPngTextExif found;
    } rows[] = {
        {"the bound after Exif", Joined({exif, atBound}), gPngTextExif::Read},
        {"the bound", atBound, gPngTextExif::Read},
        {"a byte over the bound after Exif", Joined({exif, overBound}), gPngTextExif::TooLarge},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const gBytes png = Png({testpng::Chunk("IHDR", gBytes(13, 1)),
                                testpng::Chunk("tEXt", Joined({Keyword("Raw profile type exif"),
                                                               Text(RawProfile(row.text, row.text.size()))})),
                                testpng::Chunk("IEND", {})});
        gBytes found;
        EXPECT_EQ(gFindPngTextExif(ChunksOf(png.data(), png.size()), bound, &found), row.found);
        // Both rows that are read give the same 1000 bytes, so the result is without the
        // "Exif\0\0" in the one case and has lost nothing in the other.
        EXPECT_EQ(found, row.found == gPngTextExif::Read ? atBound : gBytes());
    }
}

gBytes Jp2Box(const char* type, const gBytes& data)
{
    gBytes box;
    // A JPEG 2000 box states its length with the highest byte first, the reverse of a WebP chunk,
    // and counts its own header of 8 bytes: 9 bytes of data give 0, 0, 0, 17.
    for (int shift = 24; shift >= 0; shift -= 8)
        box.push_back(static_cast<unsigned char>((data.size() + 8) >> shift));
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), data.begin(), data.end());
    return box;
}

// A box of length 0, which runs to the file's end: a file's last box may be
// written so.
gBytes Jp2BoxToTheEnd(const char* type, const gBytes& data)
{
    gBytes box = Jp2Box(type, data);
    // Only the four length bytes are cleared; type and data stay. Such a box must come last, as it
    // takes in whatever follows it.
    std::fill(box.begin(), box.begin() + 4, 0);
    return box;
}

gBytes Jp2(std::initializer_list<gBytes> boxes)
{
    // The signature box of 12 bytes and the file type box come first, as in a real file. The
    // latter holds the brand "jp2 ", a version of 0 and "jp2 " again as the compatible brand, 12
    // bytes whose zeros need the explicit length.
    return Joined({{0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'},
                   Jp2Box("ftyp", Text(std::string("jp2 \0\0\0\0jp2 ", 12))),
                   Joined(boxes)});
}

// What each container holds of EXIF is found where that container keeps it,
// and what cannot be carried of it is said: too large, or damaged (a text
// that cannot be read, a chunk or box of no TIFF structure), as a JPEG's
// EXIF segment of no sound structure is told.
TEST(ExifChunks, EachContainersExifIsFoundOrToldWhyItCannotBeCarried)
{
    const gBytes header = testpng::Chunk("IHDR", gBytes(13, 1));
    const gBytes end = testpng::Chunk("IEND", {});
    // A uuid box begins with an identifier of 16 bytes, which these 16 characters are. The row of
    // the other uuid box has 16 different ones before the same TIFF bytes, and so must not be
    // found.
    const gBytes exifUuid = Text("JpgTiffExif->JP2");
    gBytes overBound = kTiff;
    // One byte over what may be carried, so the row tests the limit itself and follows the
    // constant if it changes.
    overBound.resize(kMaxCarriedExifBytes + 1, 0x5A);
    const auto pngText = [&](const gBytes& block, size_t declared) {
        return Png({header,
                    testpng::Chunk("zTXt", Joined({Keyword("Raw profile type exif"),
                                                   {0},
                                                   testpng::Deflated(Text(RawProfile(block, declared)))})),
                    end});
    };
    // "found" tells that the file holds EXIF, even where it cannot be carried: the rows that are
    // too large or damaged expect true. It is false only where the container has no such chunk or
    // box.
    const struct
    {
        const char* name;
        gFileContainer container;
        gBytes file;
        bool found;
        bool tooLarge;
        bool damaged;
    } rows[] = {
        {"a JPEG 2000 file's EXIF box", gFileContainer::Jp2,
         Jp2({Jp2Box("jp2c", gBytes(9, 1)), Jp2Box("uuid", Joined({exifUuid, kTiff}))}), true, false, false},
        {"a JPEG 2000 file's EXIF box that runs to the file's end", gFileContainer::Jp2,
         Jp2({Jp2Box("jp2c", gBytes(9, 1)), Jp2BoxToTheEnd("uuid", Joined({exifUuid, kTiff}))}), true, false, false},
        {"a JPEG 2000 file's EXIF box after Exif", gFileContainer::Jp2,
         Jp2({Jp2Box("uuid", Joined({exifUuid, Text(std::string("Exif\0\0", 6)), kTiff}))}), true, false, false},
        {"a JPEG 2000 file's EXIF box of no TIFF structure", gFileContainer::Jp2,
         Jp2({Jp2Box("uuid", Joined({exifUuid, Text("not a tiff")}))}), true, false, true},
        {"a JPEG 2000 file's other uuid box", gFileContainer::Jp2,
         Jp2({Jp2Box("uuid", Joined({Text("0123456789abcdef"), kTiff}))}), false, false, false},
        {"a PNG's eXIf of no TIFF structure", gFileContainer::Png,
         Png({header, testpng::Chunk("eXIf", Text("not a tiff")), end}), true, false, true},
        {"a WebP's EXIF of no TIFF structure", gFileContainer::Webp,
         Webp({WebpChunk("VP8X", gBytes(10, 0)), WebpChunk("EXIF", Text("not a tiff"))}), true, false, true},
        {"a PNG's text over the bound", gFileContainer::Png, pngText(overBound, overBound.size()), true, true, false},
        {"a PNG's text of fewer digits than it declares", gFileContainer::Png, pngText(kTiff, kTiff.size() + 1), true,
         false, true},
        {"a PNG's EXIF in a PNG taken for a WebP", gFileContainer::Webp,
         Png({header, testpng::Chunk("eXIf", kTiff), end}), false, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        gFoundExifBlock found;
        // The parts are split by the container the row names, not by the file's first bytes: a PNG
        // named as a WebP gives no EXIF, though its eXIf chunk is sound.
        EXPECT_EQ(gFindExifBlock(row.file.data(), row.file.size(),
                                 gFilePartsOf(row.file.data(), row.file.size(), row.container), &found),
                  row.found);
        EXPECT_EQ(found.tooLarge, row.tooLarge);
        EXPECT_EQ(found.damaged, row.damaged);
        // A block is expected only when it was found and is neither too large nor damaged. In the
        // other rows the pointer and the size are not read at all, and two empty vectors are
        // compared.
        const bool carried = row.found && !row.tooLarge && !row.damaged;
        EXPECT_EQ(carried ? gBytes(found.block, found.block + found.size) : gBytes(), carried ? kTiff : gBytes());
    }
}

} // namespace
