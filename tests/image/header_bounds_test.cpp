// Valid files whose data is shorter than a plain reading of their headers
// suggests (comments, skipped pixels, shared runs, rows without padding):
// they load with their size and pixels, and the same files cut short are
// still refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/image/handmade_files.h"

namespace
{

// A valid file, what it shows, and where a cut shows that its data ended.
struct ValidFile
{
    std::string name;
    gBytes bytes;
    int width, height;
    std::function<int(int x, int y)> grey; // the expected grey of each pixel
    size_t cutAt;                          // still refused when cut to this length
};

// A Windows bitmap of `bits` bits a pixel, coded as `compression` says, with
// `data` after its palette (a grey ramp, for 8 bits or fewer).
gBytes Bitmap(uint32_t width, uint32_t height, unsigned bits, unsigned compression, const gBytes& data)
{
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    gBytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLittle(b, 10, 54 + colours * 4, 4);
    PutLittle(b, 14, 40, 4);
    PutLittle(b, 18, width, 4);
    PutLittle(b, 22, height, 4);
    b[26] = 1;
    b[28] = static_cast<unsigned char>(bits);
    b[30] = static_cast<unsigned char>(compression);
    PutLittle(b, 34, static_cast<uint32_t>(data.size()), 4);
    for (uint32_t i = 0; i < colours; ++i)
    {
        const auto grey = static_cast<unsigned char>(i * 255 / (colours - 1));
        Append(b, {grey, grey, grey, 0});
    }
    Append(b, data);
    PutLittle(b, 2, static_cast<uint32_t>(b.size()), 4);
    return b;
}

// A 2000 x 2000 picture, all black but for two short runs: one at the foot
// (the first row stored), one reached by a skip over most of the picture.
// Stored bottom-up; `bits` 8 or 4, run bytes holding one or two indices.
ValidFile MostlyBlankRunLengthBitmap(unsigned bits)
{
    constexpr int kSide = 2000;
    const bool four = bits == 4;
    const unsigned char run = four ? 0x9F : 0x90; // indices 9 and 15 by turns, or 0x90
    const gBytes data = {
        5, run,          // five pixels at the foot
        0, 0,            // end of the row
        0, 2,   40, 150, // forty right and 150 rows up
        3, run,          // three more pixels
        0, 1,            // end of the picture
    };
    // A run's pixel `i` from its start: the run byte's high index first.
    const auto runGrey = [four](int i) { return four ? (i % 2 == 0 ? 9 : 15) * 17 : 0x90; };
    const auto at = [=](int x, int y) {
        const int row = kSide - 1 - y;
        if (row == 0 && x < 5)
            return runGrey(x);
        if (row == 151 && x >= 40 && x < 43)
            return runGrey(x - 40);
        return 0;
    };
    const gBytes file = Bitmap(kSide, kSide, bits, four ? 2 : 1, data);
    return {four ? "blank-rle4.bmp" : "blank-rle8.bmp", file, kSide, kSide, at, file.size() - 2};
}

class HeaderBounds : public WrittenFilesTest
{
protected:
    // Loads whole with its size and pixels; refused once cut.
    void ExpectLoadsAndCutIsRefused(const ValidFile& file)
    {
        SCOPED_TRACE(file.name);
        {
            std::unique_ptr<gImage> image(gImage::Load(Write(file.name, file.bytes).c_str()));
            ASSERT_NE(image, nullptr) << gImage::GetLoadError().utf8_str();
            ASSERT_EQ(image->GetWidth(), file.width);
            ASSERT_EQ(image->GetHeight(), file.height);
            for (int y = 0; y < file.height; ++y)
                for (int x = 0; x < file.width; ++x)
                    ASSERT_EQ(RedAt(*image, x, y), file.grey(x, y)) << x << ", " << y;
        }
        ASSERT_LT(file.cutAt, file.bytes.size());
        const gBytes cut(file.bytes.begin(), file.bytes.begin() + static_cast<long>(file.cutAt));
        ExpectRefusedAsDamaged("cut-" + file.name, cut);
    }
};

} // namespace

TEST_F(HeaderBounds, RunLengthBitmapsThatSkipMostOfThePictureLoad)
{
    ExpectLoadsAndCutIsRefused(MostlyBlankRunLengthBitmap(8));
    ExpectLoadsAndCutIsRefused(MostlyBlankRunLengthBitmap(4));
}

// The last row without the padding that would round it to four bytes. The
// palette before the pixels lies beyond what the header's bound counts, so a
// cut inside the pixels is left to the decoder's reads.
TEST_F(HeaderBounds, ABitmapWhoseLastRowLacksItsPaddingLoads)
{
    constexpr int kWidth = 5, kHeight = 2; // rows of 5 bytes, padded to 8
    gBytes data;
    for (int row = 0; row < kHeight; ++row)
    {
        for (int x = 0; x < kWidth; ++x)
            data.push_back(static_cast<unsigned char>(40 * x + 50 * row));
        if (row + 1 < kHeight)
            Append(data, gBytes(3, 0));
    }
    const gBytes file = Bitmap(kWidth, kHeight, 8, 0, data);
    ExpectLoadsAndCutIsRefused({"unpadded.bmp", file, kWidth, kHeight,
                                [](int x, int y) { return 40 * x + 50 * (kHeight - 1 - y); }, file.size() - 1});
}

// A grey float map with a comment line after its magic, as converters write
// one for a photograph that carries a comment. Its columns alternate, so the
// pixels show where the data was read from, whichever way the rows go.
TEST_F(HeaderBounds, AFloatMapWithACommentLoads)
{
    constexpr int kWidth = 4, kHeight = 3;
    gBytes file = Text("Pf\n# converted from a photograph\n4 3\n-1.0\n");
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x)
        {
            const float value = x % 2 == 1 ? 1.0f : 0.0f;
            unsigned char bytes[4];
            std::memcpy(bytes, &value, 4); // little-endian, as the negative scale says
            Append(file, gBytes(bytes, bytes + 4));
        }
    ExpectLoadsAndCutIsRefused(
        {"comment.pfm", file, kWidth, kHeight, [](int x, int) { return x % 2 == 1 ? 255 : 0; }, file.size() - 1});
}

// A float map's rows go from the bottom up: its first row is the foot.
TEST_F(HeaderBounds, AFloatMapIsStoredFromTheBottomUp)
{
    gBytes file = Text("Pf\n1 2\n-1.0\n");
    for (const float value : {0.0f, 1.0f})
    {
        unsigned char bytes[4];
        std::memcpy(bytes, &value, 4);
        Append(file, gBytes(bytes, bytes + 4));
    }
    ExpectLoadsAndCutIsRefused({"rows.pfm", file, 1, 2, [](int, int y) { return y == 0 ? 255 : 0; }, file.size() - 1});
}

// An uncompressed grey layered-document picture one pixel wide: its rows are
// far shorter than the run-length coding's table of row lengths.
TEST_F(HeaderBounds, AnUncompressedLayeredDocumentOfNarrowRowsLoads)
{
    constexpr int kHeight = 3000;
    gBytes file(26 + 3 * 4 + 2, 0); // header, three empty sections, raw coding
    std::memcpy(file.data(), "8BPS", 4);
    PutBig(file, 4, 1, 2);
    PutBig(file, 12, 1, 2); // channels
    PutBig(file, 14, kHeight, 4);
    PutBig(file, 18, 1, 4); // width
    PutBig(file, 22, 8, 2); // depth
    PutBig(file, 24, 1, 2); // grey
    for (int y = 0; y < kHeight; ++y)
        file.push_back(static_cast<unsigned char>(y * 7));
    ExpectLoadsAndCutIsRefused(
        {"narrow.psd", file, 1, kHeight, [](int, int y) { return (y * 7) & 0xFF; }, file.size() - 1});
}

// A run-length graphics-workstation picture whose offset table points many
// rows at the same two rows of runs. Rows are stored bottom-up.
TEST_F(HeaderBounds, ARunLengthWorkstationPictureWithSharedRowsLoads)
{
    constexpr int kWidth = 8, kHeight = 100;
    gBytes file(512, 0);
    PutBig(file, 0, 474, 2);
    file[2] = 1; // run-length coded
    file[3] = 1; // one byte a sample
    PutBig(file, 4, 2, 2);
    PutBig(file, 6, kWidth, 2);
    PutBig(file, 8, kHeight, 2);
    PutBig(file, 10, 1, 2);
    const gBytes ramp = {0x88, 0, 10, 20, 30, 40, 50, 60, 70, 0}; // eight copied, then the row's end
    const gBytes flat = {0x08, 200, 0};                           // eight of one value
    const uint32_t rampAt = 512 + 8 * kHeight;
    const uint32_t flatAt = rampAt + static_cast<uint32_t>(ramp.size());
    file.resize(rampAt);
    for (int row = 0; row < kHeight; ++row)
    {
        const bool even = row % 2 == 0;
        PutBig(file, 512 + 4 * static_cast<size_t>(row), even ? rampAt : flatAt, 4);
        PutBig(file, 512 + 4 * static_cast<size_t>(kHeight + row), static_cast<uint32_t>((even ? ramp : flat).size()),
               4);
    }
    Append(file, ramp);
    Append(file, flat);
    ExpectLoadsAndCutIsRefused({"shared.sgi", file, kWidth, kHeight,
                                [](int x, int y) { return (kHeight - 1 - y) % 2 == 0 ? 10 * x : 200; },
                                file.size() - 2});
}

// A workstation picture of one row says so in its dimension field and may
// leave its height and channels 0.
TEST_F(HeaderBounds, AOneRowWorkstationPictureNeedsNoHeight)
{
    gBytes file(512, 0);
    PutBig(file, 0, 474, 2);
    file[3] = 1;
    PutBig(file, 4, 1, 2); // one dimension
    PutBig(file, 6, 8, 2);
    for (int x = 0; x < 8; ++x)
        file.push_back(static_cast<unsigned char>(30 * x));
    ExpectLoadsAndCutIsRefused({"row.sgi", file, 8, 1, [](int x, int) { return 30 * x; }, file.size() - 1});
}

namespace
{

// LZW codes for 2-bit indices, three bits each: a clear code before every
// two indices keeps the code table from growing to four-bit codes.
gBytes GifCodes(const std::vector<int>& indices)
{
    std::vector<int> codes;
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(indices[i]);
    }
    codes.push_back(5);
    gBytes packed;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes)
    {
        bits |= static_cast<uint32_t>(code) << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            packed.push_back(static_cast<unsigned char>(bits));
    }
    if (count > 0)
        packed.push_back(static_cast<unsigned char>(bits));
    return packed;
}

} // namespace

// A global colour table of four entries, and the picture using it, as most
// writers make a GIF.
TEST_F(HeaderBounds, AGifWithAGlobalColourTableLoads)
{
    constexpr int kWidth = 5, kHeight = 3;
    gBytes file = Text("GIF89a");
    file.resize(13);
    PutLittle(file, 6, kWidth, 2);
    PutLittle(file, 8, kHeight, 2);
    file[10] = 0x81; // a global table of 2^(1+1) colours
    for (int i = 0; i < 4; ++i)
        Append(file, gBytes(3, static_cast<unsigned char>(85 * i)));
    gBytes image(10, 0);
    image[0] = 0x2C;
    PutLittle(image, 5, kWidth, 2);
    PutLittle(image, 7, kHeight, 2);
    Append(file, image);
    std::vector<int> indices;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            indices.push_back((x + y) % 4);
    const gBytes codes = GifCodes(indices);
    file.push_back(2); // the least code size
    file.push_back(static_cast<unsigned char>(codes.size()));
    Append(file, codes);
    Append(file, {0, 0x3B});
    ExpectLoadsAndCutIsRefused(
        {"global.gif", file, kWidth, kHeight, [](int x, int y) { return 85 * ((x + y) % 4); }, file.size() - 4});
}

// A run-length Targa of the first version: no footer, the file ends with its
// last packet.
TEST_F(HeaderBounds, ARunLengthTargaWithoutAFooterLoads)
{
    constexpr int kWidth = 4, kHeight = 2;
    gBytes file(18, 0);
    file[2] = 10; // run-length true colour
    PutLittle(file, 12, kWidth, 2);
    PutLittle(file, 14, kHeight, 2);
    file[16] = 24;
    file[17] = 0x20;                  // the top row first
    Append(file, {0x83, 50, 50, 50}); // a run of four
    file.push_back(0x03);             // four stored pixels
    for (int x = 0; x < kWidth; ++x)
        Append(file, gBytes(3, static_cast<unsigned char>(60 * x)));
    ExpectLoadsAndCutIsRefused(
        {"footerless.tga", file, kWidth, kHeight, [](int x, int y) { return y == 0 ? 50 : 60 * x; }, file.size() - 1});
}

// An 8-bit PCX keeps its 256 colours after the pixels: one cut inside them
// is refused, though every pixel is there.
TEST_F(HeaderBounds, An8BitPcxCutInsideItsColoursIsRefused)
{
    constexpr int kWidth = 4, kHeight = 3;
    gBytes file(128, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    PutLittle(file, 8, kWidth - 1, 2);
    PutLittle(file, 10, kHeight - 1, 2);
    file[65] = 1;
    PutLittle(file, 66, kWidth, 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            file.push_back(static_cast<unsigned char>(10 * x + 50 * y)); // below 0xC0: each byte a pixel
    file.push_back(12);
    for (int i = 0; i < 256; ++i)
        Append(file, gBytes(3, static_cast<unsigned char>(i)));
    ExpectLoadsAndCutIsRefused(
        {"palette.pcx", file, kWidth, kHeight, [](int x, int y) { return 10 * x + 50 * y; }, file.size() - 100});
}

// A picture without width or without height is damage, whatever the header
// reader knows of its format; so is a side too long for any decoder to hold
// (the loader could not even say how long).
TEST_F(HeaderBounds, APictureWithoutWidthOrHeightIsDamaged)
{
    const gBytes data(4096, 0x11);
    const auto with = [&](gBytes header) {
        Append(header, data);
        return header;
    };
    gBytes tga(18, 0);
    tga[2] = 2;
    PutLittle(tga, 14, 400, 2);
    tga[16] = 24;
    gBytes pcx(128, 0);
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    PutLittle(pcx, 4, 5, 2); // left of right
    PutLittle(pcx, 8, 4, 2);
    PutLittle(pcx, 10, 399, 2);
    pcx[65] = 1;
    PutLittle(pcx, 66, 2, 2);
    gBytes gif = Text("GIF89a");
    gif.resize(13 + 10);
    PutLittle(gif, 8, 400, 2);
    gif[13] = 0x2C;
    PutLittle(gif, 13 + 7, 400, 2);
    Append(gif, {2, 2, 0x4C, 0x01, 0, 0x3B});
    gBytes psd(26 + 14, 0);
    std::memcpy(psd.data(), "8BPS", 4);
    PutBig(psd, 4, 1, 2);
    PutBig(psd, 12, 1, 2);
    PutBig(psd, 18, 400, 4); // width, no height
    PutBig(psd, 22, 8, 2);
    PutBig(psd, 24, 1, 2);
    gBytes sgi(512, 0);
    PutBig(sgi, 0, 474, 2);
    sgi[3] = 1;
    PutBig(sgi, 4, 2, 2);
    PutBig(sgi, 8, 400, 2);
    PutBig(sgi, 10, 1, 2);
    struct Case
    {
        const char* name;
        gBytes bytes;
    } cases[] = {
        {"zero.tga", with(tga)},
        {"zero.bmp", Bitmap(0, 400, 8, 0, data)},
        {"zero-rle.bmp", Bitmap(400, 0, 8, 1, {0, 1})},
        {"zero.pcx", with(pcx)},
        {"zero.gif", gif},
        {"zero.psd", with(psd)},
        {"zero.pfm", with(Text("Pf\n0 400\n-1.0\n"))},
        {"wrapped.pfm", with(Text("Pf\n4294967296 400\n-1.0\n"))}, // 0 in the decoder's 32 bits
        {"zero.sgi", with(sgi)},
        // Read by FreeImage too, which takes a side of 0.
        {"zero.pgm", with(Text("P5\n65535 0\n255\n"))},
        {"zero-narrow.pgm", with(Text("P5 5 0 255\n"))},
        // Beyond the 31 bits FreeImage keeps a side in: no decoder holds them.
        {"tall.pgm", with(Text("P5\n65535 3000000000\n255\n"))},
        {"tall-narrow.pgm", with(Text("P5 5 4000000000 255\n"))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<gImage> image(gImage::Load(Write(c.name, c.bytes).c_str()));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(gImage::GetLoadError(), kDamaged);
    }
}
