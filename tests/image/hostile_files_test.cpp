// Small files that would cost gigabytes or minutes to decode, and files cut
// with their end put back: refused as damaged, quickly, while the honest
// files they resemble load.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/answer/decode_result.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/decode_within.h"
#include "tests/image/handmade_files.h"

#include <jpeglib.h>

namespace
{

// A grey JPEG written by the JPEG library, one shade or a pattern, with a
// restart marker after every `restartRows` rows of blocks (0: none), its
// coding Huffman's or arithmetic.
gBytes LibraryJpeg(unsigned width, unsigned height, bool flat, int restartRows, bool arithmetic)
{
    return ::LibraryJpeg(
        width, height, 1,
        [&](jpeg_compress_struct& info) {
            info.restart_in_rows = restartRows;
            info.arith_code = arithmetic ? TRUE : FALSE;
        },
        [&](unsigned y, std::vector<unsigned char>& row) {
            for (unsigned x = 0; x < width; ++x)
                row[x] = flat ? 77 : static_cast<unsigned char>(x * 7 + y * 3);
        });
}

// A JPEG stream's segments: each marker's position, and for scans where their
// coded data starts and ends. Bytes between segments are passed over.
struct gJpegSegment
{
    unsigned char marker;
    size_t at;
    size_t dataStart = 0, dataEnd = 0;
};

std::vector<gJpegSegment> JpegSegments(const gBytes& b)
{
    std::vector<gJpegSegment> segments;
    size_t i = 2;
    while (i + 4 <= b.size())
    {
        if (b[i] != 0xFF || b[i + 1] == 0xFF) // stray and fill bytes
        {
            ++i;
            continue;
        }
        const gJpegSegment segment{b[i + 1], i};
        if (segment.marker == 0xD9)
            break;
        i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
        segments.push_back(segment);
        if (segment.marker != 0xDA)
            continue;
        segments.back().dataStart = i;
        while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7)))
            ++i;
        segments.back().dataEnd = i;
    }
    return segments;
}

// A whole JPEG with a byte inserted before each of its markers after the first.
gBytes WithBeforeEachMarker(const gBytes& jpeg, unsigned char inserted)
{
    gBytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t from = 2;
    std::vector<size_t> marks;
    for (const gJpegSegment& segment : JpegSegments(jpeg))
        marks.push_back(segment.at);
    marks.push_back(jpeg.size() - 2); // the end marker
    for (size_t at : marks)
    {
        out.insert(out.end(), jpeg.begin() + static_cast<long>(from), jpeg.begin() + static_cast<long>(at));
        out.push_back(inserted);
        from = at;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(from), jpeg.end());
    return out;
}

struct Outcome
{
    bool loaded = false;
    int width = 0, height = 0;
    std::string error;
};

class HostileFiles : public WrittenFilesTest
{
protected:
    Outcome Load(const std::string& name, const gBytes& bytes)
    {
        std::unique_ptr<gImage> image(gImage::Load(Write(name, bytes).c_str()));
        if (!image)
            return {false, 0, 0, std::string(gImage::GetLoadError().utf8_str())};
        return {true, image->GetWidth(), image->GetHeight(), ""};
    }
    gBytes Saved(const std::string& name, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags)
    {
        EXPECT_TRUE(SaveFixture(bitmap, format, folder.File(name), flags)) << name;
        return ReadBytes(folder.File(name));
    }
};

} // namespace

// A JPEG cut inside the coded data of a scan, with its end marker put back:
// the decoder fills the rest with grey and the file looks whole.
TEST_F(HostileFiles, AJpegCutInsideAScanIsRefusedEndMarkerOrNot)
{
    const gBytes baseline = Saved("whole.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 300, 200), FIF_JPEG, 0);
    const gBytes progressive =
        Saved("whole-progressive.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 300, 200), FIF_JPEG, JPEG_PROGRESSIVE);
    const gBytes restarts = LibraryJpeg(300, 200, false, 1, false);
    // Stray bytes before its markers: the decoder's first warning is of them.
    const gBytes stray = WithBeforeEachMarker(baseline, 0x00);
    for (const auto& whole : {std::make_pair("baseline", baseline), std::make_pair("progressive", progressive),
                              std::make_pair("restarts", restarts), std::make_pair("stray bytes", stray)})
    {
        std::vector<gJpegSegment> scans;
        for (const gJpegSegment& segment : JpegSegments(whole.second))
            if (segment.marker == 0xDA)
                scans.push_back(segment);
        ASSERT_FALSE(scans.empty());
        // In the first scan and in the last, near its start and near its end.
        for (const gJpegSegment& scan : {scans.front(), scans.back()})
            for (int percent : {10, 90})
            {
                SCOPED_TRACE(std::string(whole.first) + " scan at " + std::to_string(scan.at) + ", cut at " +
                             std::to_string(percent) + "%");
                const size_t cutAt = scan.dataStart + (scan.dataEnd - scan.dataStart) * percent / 100;
                gBytes cut(whole.second.begin(), whole.second.begin() + static_cast<long>(cutAt));
                Append(cut, {0xFF, 0xD9});
                const Outcome outcome = Load("cut.jpg", cut);
                EXPECT_FALSE(outcome.loaded);
                EXPECT_EQ(outcome.error, kDamaged);
            }
    }
}

// A PICT without the frame every picture begins with (here nothing but
// zeros), or with an empty one, is refused at once: its decoder would search
// the file until the time allowed runs out.
TEST_F(HostileFiles, APictWithoutAFrameIsRefused)
{
    gBytes emptyFrame(512 + 100, 0);
    const unsigned char frame[] = {0, 0, 0, 10, 0, 20, 0, 10, 0, 20, 0x00, 0x11, 0x02, 0xFF}; // top = bottom
    std::memcpy(emptyFrame.data() + 512, frame, sizeof frame);
    for (const auto& file : {std::make_pair("zeros.pict", gBytes(100, 0)), std::make_pair("empty.pct", emptyFrame)})
    {
        SCOPED_TRACE(file.first);
        const Outcome outcome = Load(file.first, file.second);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, kDamaged);
    }
}

namespace
{

// Far less than a picture of 22,000 x 22,000 grey pixels takes decoded.
constexpr uint64_t kLittleMemory = uint64_t(384) << 20;

// A JPEG whose frame header claims width x height pixels.
gBytes WithFrameSize(gBytes jpeg, unsigned width, unsigned height)
{
    for (const gJpegSegment& segment : JpegSegments(jpeg))
        if (segment.marker >= 0xC0 && segment.marker <= 0xC2)
        {
            PutBig(jpeg, segment.at + 5, height, 2);
            PutBig(jpeg, segment.at + 7, width, 2);
        }
    return jpeg;
}

// A grey picture of one shade, every pixel `shade`.
FIBITMAP* FlatGrey(unsigned width, unsigned height, unsigned char shade)
{
    FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (unsigned y = 0; y < height; ++y)
        std::memset(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), shade, width);
    return bitmap;
}

// A little-endian grey TIFF of width x height at 8 bits, its one directory
// first, then `strips` as given, each said to hold `rowsPerStrip` rows.
gBytes GreyTiff(unsigned width, unsigned height, uint16_t compression, unsigned rowsPerStrip,
                const std::vector<gBytes>& strips)
{
    constexpr unsigned kTags = 9;
    const size_t tables = 8 + 2 + kTags * 12 + 4;
    const size_t count = strips.size();
    gBytes b(tables + 8 * count, 0);
    std::memcpy(b.data(), "II*\0", 4);
    PutLittle(b, 4, 8, 4);
    PutLittle(b, 8, kTags, 2);
    const uint32_t offsets = static_cast<uint32_t>(tables), counts = static_cast<uint32_t>(tables + 4 * count);
    const uint32_t strip = static_cast<uint32_t>(count);
    const uint32_t tags[kTags][4] = {
        {256, 4, 1, width},     {257, 4, 1, height},      {258, 3, 1, 8}, {259, 3, 1, compression},
        {262, 3, 1, 1},         {273, 4, strip, offsets}, {277, 3, 1, 1}, {278, 4, 1, rowsPerStrip},
        {279, 4, strip, counts}};
    for (unsigned t = 0; t < kTags; ++t)
    {
        const size_t at = 10 + t * 12;
        PutLittle(b, at, tags[t][0], 2);
        PutLittle(b, at + 2, tags[t][1], 2);
        PutLittle(b, at + 4, tags[t][2], 4);
        PutLittle(b, at + 8, tags[t][3], 4);
    }
    size_t data = b.size();
    for (size_t s = 0; s < count; ++s)
    {
        PutLittle(b, offsets + 4 * s, static_cast<uint32_t>(data), 4);
        PutLittle(b, counts + 4 * s, static_cast<uint32_t>(strips[s].size()), 4);
        data += strips[s].size();
    }
    if (count == 1) // the one offset and length stand in their tags
    {
        std::memcpy(b.data() + 10 + 5 * 12 + 8, b.data() + offsets, 4);
        std::memcpy(b.data() + 10 + 8 * 12 + 8, b.data() + counts, 4);
    }
    for (const gBytes& s : strips)
        Append(b, s);
    return b;
}

} // namespace

// Each claims 22,000 x 22,000 pixels in a few hundred bytes: without a look at
// what the file could hold, its decoder takes the whole picture first (and
// the loader's memory check, which comes first here, says it is too large).
TEST_F(HostileFiles, TinyFilesClaimingHugePicturesAreRefusedBeforeDecoding)
{
    const gBytes tinyJpeg = Saved("tiny.jpg", FlatGrey(16, 16, 128), FIF_JPEG, JPEG_QUALITYGOOD);
    const gBytes few(100, 0);
    const std::string size = "22000 22000\n";
    const std::vector<std::pair<std::string, gBytes>> files = {
        {"huge.jpg", WithFrameSize(tinyJpeg, 22000, 22000)},
        {"huge-raw.tif", GreyTiff(22000, 22000, 1, 22000, {few})},
        {"huge-deflate.tif", GreyTiff(22000, 22000, 8, 22000, {Deflated(few)})},
        {"huge-strips.tif", GreyTiff(22000, 22000, 1, 11000, {few, few})},
        {"huge.pgm", Text("P5\n" + size + "255\n" + std::string(100, 'x'))},
        {"huge.ppm", Text("P6 # a comment\n22000 # between the numbers\n22000 255\n" + std::string(100, 'x'))},
        {"huge-text.pgm", Text("P2\n" + size + "255\n" + std::string(100, '7'))},
        // 2^32 + 22000 wide: a decoder keeping 32 bits would read 22,000.
        {"wrapped.pgm", Text("P5\n4294989296 22000\n255\n" + std::string(100, 'x'))},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.first);
        EXPECT_EQ(DecodeWithin(Write(file.first, file.second), kLittleMemory), gLoadFailure::Damaged);
    }
    const Outcome outcome = Load("huge.jpg", files.front().second);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.error, kDamaged);
}

namespace
{

// An RGB TIFF written by the TIFF library, `pages` pictures of width x height,
// in 16 x 16 tiles or in strips of 5 rows, its planes together or apart
// (FreeImage reads no tiles of planes apart).
gBytes LibraryTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t compression, bool tiled,
                   bool separate, int pages)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return {};
    for (int page = 0; page < pages; ++page)
    {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        if (pages > 1)
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        const unsigned planes = separate ? 3 : 1;
        if (tiled)
        {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            for (uint32_t tile = 0; tile < TIFFNumberOfTiles(tiff); ++tile)
            {
                std::vector<unsigned char> data(static_cast<size_t>(TIFFTileSize(tiff)),
                                                static_cast<unsigned char>(tile));
                TIFFWriteEncodedTile(tiff, tile, data.data(), static_cast<tmsize_t>(data.size()));
            }
        }
        else
        {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
            std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
            for (unsigned plane = 0; plane < planes; ++plane)
                for (uint32_t y = 0; y < height; ++y)
                {
                    for (size_t x = 0; x < row.size(); ++x)
                        row[x] = static_cast<unsigned char>(x * 3 + y * 5 + plane);
                    TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(plane));
                }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return ReadBytes(path);
}

} // namespace

// What the honest files of these formats may hold, down to their codings'
// best (one grey at its most compact), loads.
TEST_F(HostileFiles, HonestFilesAtTheirCodingsBestLoad)
{
    struct Case
    {
        std::string name;
        gBytes bytes;
        int width, height;
    };
    const auto grey = [&](unsigned width, unsigned height) { return FlatGrey(width, height, 77); };
    const gBytes baseline = Saved("baseline.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 300, 200), FIF_JPEG, 0);
    gBytes trailing = baseline;
    Append(trailing, Text("camera maker's trailer"));
    const gBytes flatStrip = Deflated(gBytes(size_t(4000) * 4000, 77));
    const std::vector<Case> cases = {
        {"flat.jpg", Saved("flat.jpg", grey(4000, 4000), FIF_JPEG, JPEG_OPTIMIZE), 4000, 4000},
        {"flat-progressive.jpg", Saved("flat-p.jpg", grey(4000, 4000), FIF_JPEG, JPEG_PROGRESSIVE), 4000, 4000},
        {"flat-colour.jpg",
         Saved("flat-c.jpg", FreeImage_Allocate(4000, 4000, 24), FIF_JPEG, JPEG_OPTIMIZE | JPEG_SUBSAMPLING_420), 4000,
         4000},
        {"baseline.jpg", baseline, 300, 200},
        {"progressive.jpg",
         Saved("progressive.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 300, 200), FIF_JPEG, JPEG_PROGRESSIVE), 300, 200},
        {"trailing.jpg", trailing, 300, 200},
        {"restarts.jpg", LibraryJpeg(300, 200, false, 1, false), 300, 200},
        {"arithmetic.jpg", LibraryJpeg(300, 200, false, 0, true), 300, 200},
        {"flat-arithmetic.jpg", LibraryJpeg(4000, 4000, true, 0, true), 4000, 4000},
        {"fill-bytes.jpg", WithBeforeEachMarker(baseline, 0xFF), 300, 200},
        {"stray-bytes.jpg", WithBeforeEachMarker(baseline, 0x00), 300, 200},
        {"camera.jpg", CameraJpeg(folder), 30, 40},
        {"flat-deflate.tif", GreyTiff(4000, 4000, 8, 4000, {flatStrip}), 4000, 4000},
        {"raw-strips.tif", GreyTiff(20, 10, 1, 4, {gBytes(80, 1), gBytes(80, 2), gBytes(40, 3)}), 20, 10},
        {"raw-tiles.tif", LibraryTiff(folder.File("t.tif"), 40, 20, COMPRESSION_NONE, true, false, 1), 40, 20},
        {"raw-planes.tif", LibraryTiff(folder.File("p.tif"), 40, 20, COMPRESSION_NONE, false, true, 1), 40, 20},
        {"raw-pages.tif", LibraryTiff(folder.File("m.tif"), 40, 20, COMPRESSION_NONE, false, false, 3), 40, 20},
        {"deflate-tiles.tif", LibraryTiff(folder.File("dt.tif"), 40, 20, COMPRESSION_ADOBE_DEFLATE, true, false, 1), 40,
         20},
        {"lzw-pages.tif", LibraryTiff(folder.File("lm.tif"), 40, 20, COMPRESSION_LZW, false, false, 2), 40, 20},
        {"comments.pgm", Text("P5\n# made by hand\n3 # wide\n2\n# deep\n255\n" + std::string(6, 'a')), 3, 2},
        {"wide.pgm", Text("P5 2 1 65535\n" + std::string(4, 'a')), 2, 1},
        {"colour.ppm", Text("P6\n2 1\n255\n" + std::string(6, 'a')), 2, 1},
        {"bits.pbm", Text("P4\n9 2\n" + std::string(4, '\xAA')), 9, 2},
        {"text.pgm", Text("P2\n# made by hand\n3 2\n9\n1 2 3\n4 5 6\n"), 3, 2},
        {"text.ppm", Text("P3 2 1 255 1 2 3 4 5 6\n"), 2, 1},
        {"text.pbm", Text("P1\n4 2\n0 1 0 1\n1 0 1 0\n"), 4, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Load(c.name, c.bytes);
        EXPECT_TRUE(outcome.loaded) << outcome.error;
        EXPECT_EQ(outcome.width, c.width);
        EXPECT_EQ(outcome.height, c.height);
    }
}
