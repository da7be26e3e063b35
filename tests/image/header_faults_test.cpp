// Valid files at the edges of the header checks' rules, and files just past
// them: each case sits where a check a little too strict refuses an honest
// file, or one a little too lax lets a damaged one reach its decoder.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/decode_result.h"
#include "image/image.h"
#include "tests/image/decode_within.h"
#include "tests/image/handmade_files.h"

#include <jpeglib.h>

namespace
{

void AppendBig(gBytes& b, uint32_t value, int bytes)
{
    b.resize(b.size() + static_cast<size_t>(bytes));
    PutBig(b, b.size() - static_cast<size_t>(bytes), value, bytes);
}

gBytes Cut(const gBytes& bytes, size_t length)
{
    return gBytes(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

// The blue of pixel (x, y) of a colour image, or its grey.
int BlueAt(const gImage& image, int x, int y)
{
    const void* p = image.GetPixelPtr(y, x);
    if (image.GetBytesPerPixel() == 4)
        return static_cast<const gARGB8*>(p)->blue;
    if (image.GetBytesPerPixel() == 8)
        return static_cast<const gARGB16*>(p)->blue >> 8;
    return RedAt(image, x, y);
}

// A valid file, what it shows (red and blue of each pixel, the same for
// grey pictures) and the files cut from it that are refused.
struct gValidFile
{
    std::string name;
    gBytes bytes;
    int width, height;
    std::function<int(int x, int y)> red, blue;
    std::vector<size_t> refusedCuts; // lengths
};

class HeaderFaults : public WrittenFilesTest
{
protected:
    // Loads whole with its size and pixels; each cut is refused as damaged.
    void ExpectLoadsAndCutsAreRefused(const gValidFile& file)
    {
        SCOPED_TRACE(file.name);
        {
            std::unique_ptr<gImage> image(gImage::Load(Write(file.name, file.bytes).c_str()));
            ASSERT_NE(image, nullptr) << gImage::GetLoadError().utf8_str();
            ASSERT_EQ(image->GetWidth(), file.width);
            ASSERT_EQ(image->GetHeight(), file.height);
            for (int y = 0; y < file.height; ++y)
                for (int x = 0; x < file.width; ++x)
                {
                    ASSERT_EQ(RedAt(*image, x, y), file.red(x, y)) << x << ", " << y;
                    ASSERT_EQ(BlueAt(*image, x, y), file.blue(x, y)) << x << ", " << y;
                }
        }
        for (const size_t length : file.refusedCuts)
        {
            SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(file.bytes.size()) + " bytes");
            ASSERT_LT(length, file.bytes.size());
            ExpectRefusedAsDamaged("cut-" + file.name, Cut(file.bytes, length));
        }
    }
};

} // namespace

// -- Windows bitmaps: rows padded to four bytes, but the last ----------------

namespace
{

// A bottom-up true-colour bitmap, no palette: the pixels follow the header at
// once, so the header's least size reaches the file's last byte.
gBytes TrueColourBitmap(int width, int height, const std::function<int(int x, int y)>& red,
                        const std::function<int(int x, int y)>& blue)
{
    const size_t row = static_cast<size_t>(width) * 3;
    const size_t padding = (4 - row % 4) % 4;
    gBytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLittle(b, 10, 54, 4);
    PutLittle(b, 14, 40, 4);
    PutLittle(b, 18, static_cast<uint32_t>(width), 4);
    PutLittle(b, 22, static_cast<uint32_t>(height), 4);
    b[26] = 1;
    b[28] = 24;
    for (int stored = 0; stored < height; ++stored)
    {
        const int y = height - 1 - stored;
        for (int x = 0; x < width; ++x)
            Append(b, {static_cast<unsigned char>(blue(x, y)), 77, static_cast<unsigned char>(red(x, y))});
        if (stored + 1 < height) // the last row stored comes without its padding
            Append(b, gBytes(padding, 0));
    }
    PutLittle(b, 34, static_cast<uint32_t>(b.size() - 54), 4);
    PutLittle(b, 2, static_cast<uint32_t>(b.size()), 4);
    return b;
}

} // namespace

// Rows of 3 to 15 bytes, lacking 1, 2 or 3 bytes of padding at the file's
// end. One byte less is a pixel missing.
TEST_F(HeaderFaults, TrueColourBitmapsWhoseLastRowLacksItsPaddingLoad)
{
    for (const int width : {1, 2, 3, 5})
    {
        constexpr int kHeight = 3;
        const auto red = [](int x, int y) { return 40 * x + 10 * y; };
        const auto blue = [](int x, int y) { return 200 - 30 * x - 20 * y; };
        const gBytes file = TrueColourBitmap(width, kHeight, red, blue);
        ExpectLoadsAndCutsAreRefused(
            {"unpadded-" + std::to_string(width) + ".bmp", file, width, kHeight, red, blue, {file.size() - 1}});
    }
}

// -- PCX: 256 colours after the pixels of an 8-bit picture -------------------

TEST_F(HeaderFaults, An8BitPcxCutAnywhereInsideItsColoursIsRefused)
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
    const size_t pixelsEnd = file.size();
    file.push_back(12);
    for (int i = 0; i < 256; ++i) // a ramp from red to blue
        Append(file, {static_cast<unsigned char>(255 - i), 0, static_cast<unsigned char>(i)});
    const auto index = [](int x, int y) { return 10 * x + 50 * y; };
    // Without its last byte, or with the colours' marker alone.
    ExpectLoadsAndCutsAreRefused({"palette.pcx",
                                  file,
                                  kWidth,
                                  kHeight,
                                  [&](int x, int y) { return 255 - index(x, y); },
                                  index,
                                  {file.size() - 1, pixelsEnd + 1}});
}

// -- PICT: the frame and version every picture begins with -------------------

namespace
{

enum class gPictFrame
{
    Whole,
    Empty,  // its bottom is its top
    Missing // zeros for the size and frame, and two more before the version
};

// A version-2 picture after the 512-byte preamble: its frame, the version
// and its header, then one direct-colour pixel map of width x height in
// planes of red, green and blue packed per row, as 32-bit pictures are
// stored.
gBytes Pict(int width, int height, gPictFrame frame, const std::function<int(int x, int y)>& red,
            const std::function<int(int x, int y)>& blue)
{
    gBytes b(512, 0);
    AppendBig(b, 0, 2); // the size of version-1 pictures
    const bool whole = frame == gPictFrame::Whole;
    for (const int side : {0, 0, whole ? height : 0, frame == gPictFrame::Missing ? 0 : width})
        AppendBig(b, static_cast<uint32_t>(side), 2);
    if (frame == gPictFrame::Missing)
        AppendBig(b, 0, 2);
    Append(b, {0x00, 0x11, 0x02, 0xFF}); // version 2
    AppendBig(b, 0x0C00, 2);             // its header
    AppendBig(b, 0xFFFE0000, 4);
    AppendBig(b, 0x00480000, 4); // 72 pixels an inch
    AppendBig(b, 0x00480000, 4);
    for (const int side : {0, 0, height, width})
        AppendBig(b, static_cast<uint32_t>(side), 2);
    AppendBig(b, 0, 4);
    AppendBig(b, 0x009A, 2); // direct bits in a rectangle
    AppendBig(b, 0xFF, 4);   // no base address
    AppendBig(b, 0x8000 | static_cast<uint32_t>(width * 4), 2);
    for (const int side : {0, 0, height, width}) // bounds
        AppendBig(b, static_cast<uint32_t>(side), 2);
    AppendBig(b, 0, 2);          // version
    AppendBig(b, 4, 2);          // packed in planes
    AppendBig(b, 0, 4);          // packed size
    AppendBig(b, 0x00480000, 4); // resolutions
    AppendBig(b, 0x00480000, 4);
    AppendBig(b, 16, 2); // direct colour
    AppendBig(b, 32, 2); // bits a pixel
    AppendBig(b, 3, 2);  // components
    AppendBig(b, 8, 2);  // bits a component
    b.insert(b.end(), 12, 0);
    for (int rect = 0; rect < 2; ++rect) // source and destination
        for (const int side : {0, 0, height, width})
            AppendBig(b, static_cast<uint32_t>(side), 2);
    AppendBig(b, 0, 2); // copy
    for (int y = 0; y < height; ++y)
    {
        // One run of stored bytes: red, green, blue planes.
        const int stored = 3 * width;
        b.push_back(static_cast<unsigned char>(stored + 1));
        b.push_back(static_cast<unsigned char>(stored - 1));
        for (int x = 0; x < width; ++x)
            b.push_back(static_cast<unsigned char>(red(x, y)));
        for (int x = 0; x < width; ++x)
            b.push_back(99);
        for (int x = 0; x < width; ++x)
            b.push_back(static_cast<unsigned char>(blue(x, y)));
    }
    if (b.size() % 2 != 0)
        b.push_back(0);
    AppendBig(b, 0x00FF, 2); // the end
    return b;
}

} // namespace

// The decoder finds the pixel map of these pictures without their frame: it
// passes over the zeros before the version and never looks at the frame
// itself. Refused all the same, from their first bytes.
TEST_F(HeaderFaults, APictWithoutAFrameIsRefusedByItsFrameNotByItsDecoder)
{
    constexpr int kWidth = 3, kHeight = 2;
    const auto red = [](int x, int y) { return 30 + 60 * x + 20 * y; };
    const auto blue = [](int x, int y) { return 220 - 50 * x - 70 * y; };
    ExpectLoadsAndCutsAreRefused(
        {"framed.pct", Pict(kWidth, kHeight, gPictFrame::Whole, red, blue), kWidth, kHeight, red, blue, {}});
    for (const gPictFrame frame : {gPictFrame::Empty, gPictFrame::Missing})
    {
        SCOPED_TRACE(frame == gPictFrame::Empty ? "empty frame" : "no frame");
        ExpectRefusedAsDamaged("frameless.pct", Pict(kWidth, kHeight, frame, red, blue));
    }
}

// -- JPEG: the least scan data of a sequential colour frame ------------------

namespace
{

// A sequential colour JPEG of width x height pixels of noise, its chroma
// halved both ways (the library's default), at `quality`.
gBytes NoiseJpeg(unsigned width, unsigned height, int quality)
{
    uint32_t state = 12345;
    return LibraryJpeg(
        width, height, 3, [&](jpeg_compress_struct& info) { jpeg_set_quality(&info, quality, TRUE); },
        [&](unsigned, std::vector<unsigned char>& row) {
            for (unsigned char& sample : row)
            {
                state = state * 1103515245u + 12345u;
                sample = static_cast<unsigned char>(state >> 24);
            }
        });
}

// The same stream with its frame header claiming width x height.
gBytes ClaimingSize(gBytes jpeg, unsigned width, unsigned height)
{
    for (size_t i = 2; i + 9 < jpeg.size();)
    {
        if (jpeg[i] != 0xFF)
            return {};
        const unsigned char marker = jpeg[i + 1];
        if (marker == 0xC0)
        {
            PutBig(jpeg, i + 5, height, 2);
            PutBig(jpeg, i + 7, width, 2);
            return jpeg;
        }
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return {};
}

} // namespace

// 8000 x 8000 in 4:2:0 is a million luma blocks and half a million chroma
// blocks, two bits each at the least: 375 KB of scan data. Files of 40 KB and
// 300 KB cannot hold that, and are refused from the header, before the
// picture (192 MB) is given memory: under a limit below the picture's size
// they read as damaged, not as too large for memory.
TEST_F(HeaderFaults, SequentialColourJpegsTooSmallForTheirClaimAreRefusedFromTheHeader)
{
    constexpr uint64_t kLessThanThePicture = uint64_t(160) << 20;
    struct Case
    {
        const char* name;
        unsigned side; // of the square of noise written
        size_t least, most;
    } cases[] = {
        {"claim-40k.jpg", 205, 36000, 44000},
        {"claim-300k.jpg", 562, 280000, 320000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const gBytes written = NoiseJpeg(c.side, c.side, 90);
        ASSERT_GE(written.size(), c.least);
        ASSERT_LE(written.size(), c.most);
        const gBytes claiming = ClaimingSize(written, 8000, 8000);
        ASSERT_FALSE(claiming.empty());
        const std::string path = Write(c.name, claiming);
        EXPECT_EQ(DecodeWithin(path, kLessThanThePicture), gLoadFailure::Damaged);
        ExpectRefusedAsDamaged(c.name, claiming);
    }
}

// -- TIFF: luma and chroma, the chroma halved both ways ----------------------

namespace
{

// A YCbCr TIFF written by the TIFF library in one strip, its chroma one
// sample for each 2 x 2 block (the blocks of a side of odd length padded
// out), grey: every pixel's luma `luma(x, y)`, its chroma neutral.
gBytes SubsampledTiff(const std::string& path, int width, int height, uint16_t compression,
                      const std::function<int(int x, int y)>& luma)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 9);
    gBytes strip;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2)
        {
            for (const int dy : {0, 1})
                for (const int dx : {0, 1})
                    strip.push_back(
                        static_cast<unsigned char>(luma(std::min(x + dx, width - 1), std::min(y + dy, height - 1))));
            Append(strip, {128, 128});
        }
    const bool written = TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
    TIFFClose(tiff);
    return written ? ReadBytes(path) : gBytes();
}

} // namespace

// Half the chroma of full-size colour: raw, such a file is half what a
// reading that takes every pixel's three samples would count, and a flat one
// deflates to half of that reading's least.
TEST_F(HeaderFaults, SubsampledYCbCrTiffsLoad)
{
    const auto ramp = [](int x, int y) { return 20 + 30 * x + 10 * y; };
    const auto flat = [](int, int) { return 100; };
    struct Case
    {
        const char* name;
        uint16_t compression;
        int width, height;
        std::function<int(int x, int y)> luma;
    } cases[] = {
        {"raw.tif", COMPRESSION_NONE, 6, 4, ramp},
        {"raw-odd.tif", COMPRESSION_NONE, 5, 3, ramp},
        {"lzw.tif", COMPRESSION_LZW, 6, 4, ramp},
        {"deflate.tif", COMPRESSION_ADOBE_DEFLATE, 6, 4, ramp},
        {"flat-raw.tif", COMPRESSION_NONE, 1200, 1200, flat},
        {"flat-lzw.tif", COMPRESSION_LZW, 1200, 1200, flat},
        {"flat-deflate.tif", COMPRESSION_ADOBE_DEFLATE, 1200, 1200, flat},
    };
    for (const Case& c : cases)
    {
        const gBytes file =
            SubsampledTiff(folder.File(std::string("written-") + c.name), c.width, c.height, c.compression, c.luma);
        ASSERT_FALSE(file.empty()) << c.name;
        ExpectLoadsAndCutsAreRefused({c.name, file, c.width, c.height, c.luma, c.luma, {}});
    }
}
