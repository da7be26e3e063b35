// The EXIF block of a PNG or a WebP is found in its own chunk, however the
// chunks around it lie, and never past the file's bytes; the copy the
// metadata reader is given keeps every other chunk but the pictures' data.

#include "image/decoder/camera_data/exif_chunks.h"
#include "tests/image/png_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

gBytes Text(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

const gBytes kTiff = Text(std::string("MM\0*\0\0\0\x08\0\0", 10));

gBytes Joined(std::initializer_list<gBytes> parts)
{
    gBytes all;
    for (const gBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

gBytes Png(std::initializer_list<gBytes> chunks)
{
    return Joined({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Joined(chunks)});
}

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
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<unsigned char>((body.size() + 4) >> (8 * i)));
    return Joined({file, Text("WEBP"), body});
}

TEST(ExifChunks, TheBlockIsFoundInItsOwnChunkAndNeverPastTheBytes)
{
    const gBytes header = testpng::Chunk("IHDR", gBytes(13, 1));
    const gBytes picture = testpng::Chunk("IDAT", gBytes(5, 7));
    const gBytes end = testpng::Chunk("IEND", {});
    gBytes cut = Png({header, testpng::Chunk("eXIf", kTiff)});
    cut.resize(cut.size() - 6);
    const struct
    {
        const char* name;
        gBytes file;
        bool found;
    } rows[] = {
        {"a PNG's eXIf after its picture", Png({header, picture, testpng::Chunk("eXIf", kTiff), end}), true},
        {"a PNG's eXIf after Exif and two zero bytes",
         Png({header, testpng::Chunk("eXIf", Joined({Text(std::string("Exif\0\0", 6)), kTiff})), end}), true},
        {"a PNG's eXIf without a TIFF header", Png({header, testpng::Chunk("eXIf", Text("not a tiff")), end}), false},
        {"a PNG's eXIf after its end", Png({header, end, testpng::Chunk("eXIf", kTiff)}), false},
        {"a PNG's eXIf cut short", cut, false},
        {"a WebP's EXIF after a chunk of odd length",
         Webp({WebpChunk("VP8X", gBytes(10, 0)), WebpChunk("VP8 ", gBytes(7, 1)), WebpChunk("EXIF", kTiff)}), true},
        {"a WebP's EXIF whose length runs past the file",
         Joined({Webp({WebpChunk("VP8X", gBytes(10, 0))}), Text("EXIF"), {0xFF, 0xFF, 0, 0}, kTiff}), false},
        {"a TIFF", kTiff, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const unsigned char* block = nullptr;
        size_t size = 0;
        EXPECT_EQ(gFindExifChunk(row.file.data(), row.file.size(), &block, &size), row.found);
        if (row.found)
        {
            EXPECT_EQ(gBytes(block, block + size), kTiff);
        }
    }
}

// The colour profile is the picture decoder's: Exiv2 would inflate or copy
// it for nothing.
TEST(ExifChunks, TheMetadataReaderIsGivenEveryChunkButTheExifTheProfileAndThePictures)
{
    const gBytes header = testpng::Chunk("IHDR", gBytes(13, 1));
    const gBytes text = testpng::Chunk("iTXt", Text("XML:com.adobe.xmp"));
    const gBytes end = testpng::Chunk("IEND", {});
    const gBytes png = Png({header, testpng::Chunk("iCCP", gBytes(40, 3)), testpng::Chunk("eXIf", kTiff), text,
                            testpng::Chunk("IDAT", gBytes(9, 7)), end});
    EXPECT_EQ(gMetadataChunksWithoutExifOrProfile(png.data(), png.size()), Png({header, text, end}));

    const gBytes extended = WebpChunk("VP8X", gBytes(10, 0));
    const gBytes xmp = WebpChunk("XMP ", Text("<x:xmpmeta/>"));
    const gBytes picture = WebpChunk("VP8 ", gBytes(7, 1));
    const gBytes withExtendedHeader =
        Webp({extended, WebpChunk("ICCP", gBytes(40, 3)), picture, WebpChunk("EXIF", kTiff), xmp});
    EXPECT_EQ(gMetadataChunksWithoutExifOrProfile(withExtendedHeader.data(), withExtendedHeader.size()),
              Webp({extended, xmp}));
    // Without its extended header a WebP is read from its picture.
    const gBytes simple = Webp({picture, WebpChunk("EXIF", kTiff)});
    EXPECT_EQ(gMetadataChunksWithoutExifOrProfile(simple.data(), simple.size()), Webp({picture}));
}

} // namespace
