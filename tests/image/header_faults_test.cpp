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

#include "image/answer/decode_result.h"
#include "image/image.h"

#include "image/decoder/bounds/header_checks.h"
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

namespace
{

// A colour picture in a pattern of every shade, for JPEGs coded in
// different ways from one picture.
void PatternRow(unsigned y, std::vector<unsigned char>& row)
{
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = static_cast<unsigned char>(x * 5 + y * 9 + (x % 3) * 70);
}

// Progressive, its first scan the luma's DC alone: the chroma's DC and every
// component's AC follow in scans of their own.
gBytes LumaFirstProgressiveJpeg(unsigned width, unsigned height)
{
    jpeg_scan_info scans[6] = {};
    return LibraryJpeg(
        width, height, 3,
        [&](jpeg_compress_struct& info) {
            for (int k = 0; k < 6; ++k)
            {
                scans[k].comps_in_scan = 1;
                scans[k].component_index[0] = k % 3;
                scans[k].Ss = k < 3 ? 0 : 1;
                scans[k].Se = k < 3 ? 0 : 63;
            }
            info.scan_info = scans;
            info.num_scans = 6;
        },
        PatternRow);
}

} // namespace

// Two colour JPEGs a header check could misread: a progressive one whose
// first scan codes the luma alone (one component of the frame's three), and
// a sequential one with restart markers in its data that ends without its
// end marker. Each loads, showing the pixels of the plain sequential JPEG of
// the same picture (the same coefficients, whatever the scans).
TEST_F(HeaderFaults, JpegsOfUnusualScansLoadAsTheirPlainTwin)
{
    constexpr unsigned kWidth = 64, kHeight = 48;
    const gBytes plain = LibraryJpeg(
        kWidth, kHeight, 3, [](jpeg_compress_struct&) {}, PatternRow);
    gBytes restarts = LibraryJpeg(
        kWidth, kHeight, 3, [](jpeg_compress_struct& info) { info.restart_interval = 2; }, PatternRow);
    ASSERT_GE(restarts.size(), 2u);
    ASSERT_EQ(restarts[restarts.size() - 2], 0xFF);
    ASSERT_EQ(restarts.back(), 0xD9);
    restarts.resize(restarts.size() - 2);
    std::unique_ptr<gImage> twin(gImage::Load(Write("plain.jpg", plain).c_str()));
    ASSERT_NE(twin, nullptr) << gImage::GetLoadError().utf8_str();
    struct Case
    {
        const char* name;
        gBytes bytes;
    } cases[] = {
        {"luma-first.jpg", LumaFirstProgressiveJpeg(kWidth, kHeight)},
        {"restarts-no-end.jpg", restarts},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<gImage> image(gImage::Load(Write(c.name, c.bytes).c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError().utf8_str();
        ASSERT_EQ(image->GetWidth(), twin->GetWidth());
        ASSERT_EQ(image->GetHeight(), twin->GetHeight());
        for (int y = 0; y < image->GetHeight(); ++y)
            for (int x = 0; x < image->GetWidth(); ++x)
            {
                ASSERT_EQ(RedAt(*image, x, y), RedAt(*twin, x, y)) << x << ", " << y;
                ASSERT_EQ(BlueAt(*image, x, y), BlueAt(*twin, x, y)) << x << ", " << y;
            }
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

// -- Least file sizes: the count each header's rule rests on -----------------

namespace
{

constexpr uint16_t kTiffShort = 3, kTiffLong = 4;

// A little-endian TIFF of one directory and its strips, the directory first
// so that a cut at the file's end falls inside the last strip: width x height
// pixels of `samples` 8-bit samples, their planes together or apart, in
// strips of `rowsPerStrip` rows coded as `compression` says.
gBytes DirectoryFirstTiff(uint32_t width, uint32_t height, uint16_t samples, bool separate, uint16_t compression,
                          uint32_t rowsPerStrip, const std::vector<gBytes>& strips)
{
    struct Field
    {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    std::vector<uint32_t> counts;
    for (const gBytes& strip : strips)
        counts.push_back(static_cast<uint32_t>(strip.size()));
    std::vector<Field> fields = {
        {256, kTiffLong, {width}},
        {257, kTiffLong, {height}},
        {258, kTiffShort, std::vector<uint32_t>(samples, 8)},
        {259, kTiffShort, {compression}},
        {262, kTiffShort, {samples == 3 ? 2u : 1u}}, // RGB, or grey with black 0
        {273, kTiffLong, std::vector<uint32_t>(strips.size())},
        {277, kTiffShort, {samples}},
        {278, kTiffLong, {rowsPerStrip}},
        {279, kTiffLong, counts},
        {284, kTiffShort, {separate ? 2u : 1u}},
    };
    const auto valueBytes = [](const Field& f) { return f.values.size() * (f.type == kTiffShort ? 2 : 4); };
    // Values longer than their entry's four bytes follow the directory.
    size_t dataAt = 8 + 2 + 12 * fields.size() + 4;
    for (const Field& f : fields)
        if (valueBytes(f) > 4)
            dataAt += valueBytes(f);
    uint32_t stripAt = static_cast<uint32_t>(dataAt);
    for (size_t k = 0; k < strips.size(); ++k)
    {
        fields[5].values[k] = stripAt;
        stripAt += counts[k];
    }
    gBytes b(dataAt, 0);
    b[0] = b[1] = 'I';
    PutLittle(b, 2, 42, 2);
    PutLittle(b, 4, 8, 4);
    PutLittle(b, 8, fields.size(), 2);
    size_t outside = 8 + 2 + 12 * fields.size() + 4;
    for (size_t e = 0; e < fields.size(); ++e)
    {
        const Field& f = fields[e];
        const size_t entry = 8 + 2 + 12 * e;
        const size_t size = f.type == kTiffShort ? 2 : 4;
        PutLittle(b, entry, f.tag, 2);
        PutLittle(b, entry + 2, f.type, 2);
        PutLittle(b, entry + 4, f.values.size(), 4);
        size_t at = entry + 8;
        if (valueBytes(f) > 4)
        {
            PutLittle(b, entry + 8, outside, 4);
            at = outside;
            outside += valueBytes(f);
        }
        for (size_t i = 0; i < f.values.size(); ++i)
            PutLittle(b, at + i * size, f.values[i], size);
    }
    for (const gBytes& strip : strips)
        Append(b, strip);
    return b;
}

// A grey picture in PackBits at its best: every row of 256 in two runs of 128
// bytes, each coded in two (0x81: the next byte 128 times).
gBytes PackBitsRows(int height, const std::function<int(int x, int y)>& grey)
{
    gBytes strip;
    for (int y = 0; y < height; ++y)
        for (const int x : {0, 128})
            Append(strip, {0x81, static_cast<unsigned char>(grey(x, y))});
    return strip;
}

// Red, green and blue planes of width x height, each its own strip.
std::vector<gBytes> Planes(int width, int height, const std::function<int(int x, int y)>& red,
                           const std::function<int(int x, int y)>& blue)
{
    std::vector<gBytes> planes(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            planes[0].push_back(static_cast<unsigned char>(red(x, y)));
            planes[1].push_back(99);
            planes[2].push_back(static_cast<unsigned char>(blue(x, y)));
        }
    return planes;
}

// A run-coded grey workstation picture of side x side whose rows all point
// at one row of runs of 127 pixels of `grey`.
gBytes SharedRowSgi(int side, int grey)
{
    gBytes file(512, 0);
    PutBig(file, 0, 474, 2);
    file[2] = 1; // run-length coded
    file[3] = 1; // one byte a sample
    PutBig(file, 4, 2, 2);
    PutBig(file, 6, static_cast<uint32_t>(side), 2);
    PutBig(file, 8, static_cast<uint32_t>(side), 2);
    PutBig(file, 10, 1, 2);
    gBytes row;
    for (int left = side; left > 0; left -= 127)
        Append(row, {static_cast<unsigned char>(std::min(left, 127)), static_cast<unsigned char>(grey)});
    row.push_back(0); // the row's end
    const size_t rowAt = 512 + 8 * static_cast<size_t>(side);
    file.resize(rowAt);
    for (size_t y = 0; y < static_cast<size_t>(side); ++y)
    {
        PutBig(file, 512 + 4 * y, static_cast<uint32_t>(rowAt), 4);
        PutBig(file, 512 + 4 * (static_cast<size_t>(side) + y), static_cast<uint32_t>(row.size()), 4);
    }
    Append(file, row);
    return file;
}

// A DXT1 surface of side x side, its left half red and its right half blue:
// each block of 4 x 4 pixels its first colour (RGB 5:6:5) throughout.
gBytes Dxt1Dds(uint32_t side)
{
    gBytes b(128, 0);
    std::copy_n("DDS ", 4, b.begin());
    PutLittle(b, 4, 124, 4);
    PutLittle(b, 8, 0x81007, 4); // caps, height, width, pixel format, linear size
    PutLittle(b, 12, side, 4);
    PutLittle(b, 16, side, 4);
    PutLittle(b, 20, side * side / 2, 4);
    PutLittle(b, 76, 32, 4);
    PutLittle(b, 80, 0x4, 4); // a four-character code
    std::copy_n("DXT1", 4, b.begin() + 84);
    PutLittle(b, 108, 0x1000, 4); // a texture
    for (uint32_t by = 0; by < side / 4; ++by)
        for (uint32_t bx = 0; bx < side / 4; ++bx)
        {
            gBytes block(8, 0); // every pixel the first colour
            PutLittle(block, 0, bx < side / 8 ? 0xF800 : 0x001F, 2);
            Append(b, block);
        }
    return b;
}

// Whether the header alone refuses the file: damaged, or needing more bytes
// than the file has.
bool RefusedFromTheHeader(FREE_IMAGE_FORMAT format, const gBytes& bytes)
{
    gAnnouncedSize size;
    const gLoadFailure failure = gReadHeader(format, bytes.data(), bytes.size(), &size);
    return failure == gLoadFailure::Damaged || (size.known && size.leastFileBytes > bytes.size());
}

} // namespace

// Each valid file lies at its header rule's least size, or just above it, and
// loads; the file beside it falls short of the rule by less than a misread
// count would hide, and the header alone refuses it, before any decoder
// sees it (the decoders would only find the cut once given the picture's
// memory).
TEST_F(HeaderFaults, FilesShortOfTheirHeadersLeastSizeAreRefusedFromTheHeader)
{
    const auto halves = [](int x, int y) { return x < 128 ? 3 * y : 200 - 2 * y; };
    const gBytes packBits = DirectoryFirstTiff(256, 64, 1, false, COMPRESSION_PACKBITS, 64, {PackBitsRows(64, halves)});
    const gBytes packBitsOver100 =
        DirectoryFirstTiff(256, 100, 1, false, COMPRESSION_PACKBITS, 100, {PackBitsRows(64, halves)});
    const auto red = [](int x, int y) { return 10 * x + 40 * y; };
    const auto blue = [](int x, int y) { return 250 - 20 * x - 30 * y; };
    const gBytes planar = DirectoryFirstTiff(8, 4, 3, true, COMPRESSION_NONE, 4, Planes(8, 4, red, blue));
    const gBytes sgi = SharedRowSgi(1000, 90);
    const gBytes dds = Dxt1Dds(64);
    const auto ddsRed = [](int x, int) { return x < 32 ? 255 : 0; };
    const auto ddsBlue = [](int x, int) { return x < 32 ? 0 : 255; };
    // Black and the maximum by turns, two bytes each.
    gBytes pgm16 = Text("P5 4 4 256\n");
    for (int i = 0; i < 16; ++i)
        Append(pgm16, {static_cast<unsigned char>(i % 2), 0});
    const auto turns = [](int x, int) { return x % 2 == 0 ? 0 : 255; };
    struct Case
    {
        FREE_IMAGE_FORMAT format;
        gValidFile valid;
        gBytes shortOfIt;
    } cases[] = {
        // PackBits codes at best 128 bytes in two: a strip of 1/64 of the
        // picture's bytes loads, one of 1/100 cannot hold them.
        {FIF_TIFF, {"packbits.tif", packBits, 256, 64, halves, halves, {}}, packBitsOver100},
        // Planes apart, each strip a plane's rows: cut inside the last plane.
        {FIF_TIFF, {"planes.tif", planar, 8, 4, red, blue, {}}, Cut(planar, planar.size() - 10)},
        // A maximum above 255 takes two bytes a sample.
        {FIF_PGMRAW, {"maximum-256.pgm", pgm16, 4, 4, turns, turns, {}}, Cut(pgm16, pgm16.size() - 16)},
        // Two tables of four bytes a row (starts, lengths) before any run.
        {FIF_SGI,
         {"shared-runs.sgi", sgi, 1000, 1000, [](int, int) { return 90; }, [](int, int) { return 90; }, {}},
         Cut(sgi, 512 + 5000)},
        // 8 bytes a block after the 128 of the header.
        {FIF_DDS, {"dxt1.dds", dds, 64, 64, ddsRed, ddsBlue, {}}, Cut(dds, dds.size() - 100)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.valid.name);
        EXPECT_FALSE(RefusedFromTheHeader(c.format, c.valid.bytes));
        ExpectLoadsAndCutsAreRefused(c.valid);
        EXPECT_TRUE(RefusedFromTheHeader(c.format, c.shortOfIt));
        ExpectRefusedAsDamaged("short-" + c.valid.name, c.shortOfIt);
    }
}
