// The decoder's own header readers, called in this process: what they read
// from headers that FreeImage would read only by decoding, or not as its
// decoders do; and the files whose headers they judge, loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The toolkit before FreeImage, which defines _WINDOWS_.
#include "image/image.h"

#include "image/decoder/bounds/header_checks.h"
#include "tests/image/decode_within.h"
#include "tests/image/handmade_files.h"
#include "tests/image/png_bytes.h"

#include <jpeglib.h>

namespace
{

// How a JPEG written by the JPEG library codes its components.
enum class gJpegCoding
{
    Sequential,
    Progressive,
    ScanPerComponent, // sequential, one scan for each component
};

// A JPEG of width x height written by the JPEG library, grey or colour
// (three components, 4:2:0), in a pattern.
gBytes LibraryJpeg(unsigned width, unsigned height, int components, gJpegCoding coding)
{
    jpeg_scan_info scans[3] = {};
    return ::LibraryJpeg(
        width, height, components,
        [&](jpeg_compress_struct& info) {
            if (coding == gJpegCoding::Progressive)
                jpeg_simple_progression(&info);
            if (coding == gJpegCoding::ScanPerComponent)
            {
                for (int c = 0; c < components; ++c)
                {
                    scans[c].comps_in_scan = 1;
                    scans[c].component_index[0] = c;
                    scans[c].Se = 63;
                }
                info.scan_info = scans;
                info.num_scans = components;
            }
        },
        [](unsigned y, std::vector<unsigned char>& row) {
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = static_cast<unsigned char>(x * 7 + y * 3 + (x % 3) * 80);
        });
}

// Where each scan's header (its 0xFF 0xDA) starts.
std::vector<size_t> ScanStarts(const gBytes& jpeg)
{
    std::vector<size_t> starts;
    for (size_t i = 2; i + 3 < jpeg.size();)
    {
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00 || jpeg[i + 1] == 0xFF ||
            (jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7))
        {
            ++i;
            continue;
        }
        if (jpeg[i + 1] == 0xDA)
            starts.push_back(i);
        if (jpeg[i + 1] == 0xD9)
            break;
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return starts;
}

gAnnouncedSize ReadHeader(FREE_IMAGE_FORMAT format, const gBytes& bytes, gLoadFailure expected = gLoadFailure::None)
{
    gAnnouncedSize size;
    EXPECT_EQ(gReadHeader(format, bytes.data(), bytes.size(), &size), expected);
    return size;
}

} // namespace

// A progressive JPEG's size and what it takes decoded come from its headers
// up to the first scan, which the JPEG library reads without decoding: the
// same bytes cut just after that scan's header tell the same. (FreeImage's
// size-only load decodes every scan of such a file.)
TEST(HeaderReaders, AJpegAnnouncesItsPictureFromItsHeadersAlone)
{
    struct Case
    {
        const char* name;
        int components;
        gJpegCoding coding;
    } cases[] = {
        {"grey sequential", 1, gJpegCoding::Sequential},
        {"colour sequential", 3, gJpegCoding::Sequential},
        {"grey progressive", 1, gJpegCoding::Progressive},
        {"colour progressive", 3, gJpegCoding::Progressive},
    };
    constexpr unsigned kWidth = 640, kHeight = 424;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const gBytes whole = LibraryJpeg(kWidth, kHeight, c.components, c.coding);
        const gAnnouncedSize size = ReadHeader(FIF_JPEG, whole);
        ASSERT_TRUE(size.known);
        EXPECT_EQ(size.width, kWidth);
        EXPECT_EQ(size.height, kHeight);
        EXPECT_GE(size.decodedBytes, uint64_t(kWidth) * kHeight * static_cast<unsigned>(c.components));
        EXPECT_GT(size.leastFileBytes, 0u);
        EXPECT_LE(size.leastFileBytes, whole.size());

        const std::vector<size_t> scans = ScanStarts(whole);
        ASSERT_FALSE(scans.empty());
        const size_t firstScanHeaderEnd =
            scans.front() + 2 + (size_t(whole[scans.front() + 2]) << 8 | whole[scans.front() + 3]);
        const gBytes headers(whole.begin(), whole.begin() + static_cast<long>(firstScanHeaderEnd));
        const gAnnouncedSize fromHeaders = ReadHeader(FIF_JPEG, headers);
        EXPECT_TRUE(fromHeaders.known);
        EXPECT_EQ(fromHeaders.width, kWidth);
        EXPECT_EQ(fromHeaders.decodedBytes, size.decodedBytes);
    }
    // Nothing the library cannot read is announced: the decoder says why.
    const gBytes notJpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_FALSE(ReadHeader(FIF_JPEG, notJpeg).known);
}

// A sequential JPEG that codes each component in a scan of its own loads
// whole; cut after its first scan, it lacks its colour, whether its end
// marker is put back or not.
TEST(HeaderReaders, ASequentialJpegWithoutAScanForEachComponentIsRefused)
{
    gFixtureFolder folder;
    const gBytes whole = LibraryJpeg(64, 48, 3, gJpegCoding::ScanPerComponent);
    const std::vector<size_t> scans = ScanStarts(whole);
    ASSERT_EQ(scans.size(), 3u);
    const auto load = [&](const std::string& name, const gBytes& bytes) {
        WriteBytes(folder.File(name), bytes);
        return std::unique_ptr<gImage>(gImage::Load(folder.File(name).c_str()));
    };
    ASSERT_NE(load("whole.jpg", whole), nullptr) << gImage::GetLoadError().utf8_str();
    for (const bool endMarker : {true, false})
    {
        SCOPED_TRACE(endMarker ? "end marker put back" : "no end marker");
        gBytes cut(whole.begin(), whole.begin() + static_cast<long>(scans[1]));
        if (endMarker)
            cut.insert(cut.end(), {0xFF, 0xD9});
        EXPECT_EQ(load("cut.jpg", cut), nullptr);
        EXPECT_EQ(gImage::GetLoadError(), kDamaged);
    }
}

namespace
{

// One entry of a TIFF directory, holding one value of `type`.
struct gTiffEntry
{
    uint16_t tag;
    uint16_t type;
    uint64_t value;
};

constexpr uint16_t kShort = 3, kLong = 4, kSignedLong = 9, kSignedLong8 = 17;
constexpr uint16_t kStripOffsets = 273;

uint64_t TypeBytes(uint16_t type)
{
    return type == kShort ? 2 : type == kLong || type == kSignedLong ? 4 : 8;
}

// A little-endian TIFF, or BigTIFF, of one directory of `entries` (their
// strip offset the data's), then `data`.
gBytes OneStripTiff(bool big, const std::vector<gTiffEntry>& entries, const gBytes& data)
{
    const size_t header = big ? 16 : 8, count = big ? 8 : 2, entry = big ? 20 : 12, next = big ? 8 : 4;
    const size_t dataAt = header + count + entries.size() * entry + next;
    gBytes b(dataAt, 0);
    b[0] = b[1] = 'I';
    PutLittle(b, 2, big ? 43 : 42, 2);
    if (big)
    {
        PutLittle(b, 4, 8, 2);
        PutLittle(b, 8, header, 8);
    }
    else
    {
        PutLittle(b, 4, header, 4);
    }
    PutLittle(b, header, entries.size(), count);
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const size_t at = header + count + e * entry;
        PutLittle(b, at, entries[e].tag, 2);
        PutLittle(b, at + 2, entries[e].type, 2);
        PutLittle(b, at + 4, 1, big ? 8 : 4);
        const uint64_t value = entries[e].tag == kStripOffsets ? dataAt : entries[e].value;
        PutLittle(b, at + (big ? 12 : 8), value, TypeBytes(entries[e].type));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A raw grey picture in one strip of `data`, its sides stored as `sideType`.
gBytes GreyTiff(bool big, uint16_t sideType, uint64_t width, uint64_t height, const gBytes& data)
{
    return OneStripTiff(big,
                        {{256, sideType, width},
                         {257, sideType, height},
                         {258, kShort, 8},
                         {259, kShort, 1},
                         {262, kShort, 1},
                         {kStripOffsets, kLong, 0},
                         {277, kShort, 1},
                         {278, kLong, height},
                         {279, kLong, data.size()}},
                        data);
}

} // namespace

// The TIFF library reads sides stored as signed numbers as the decoder
// does, and so does the bound: a few bytes claiming 22,000 x 22,000 pixels
// so are refused before any is decoded, while an honest file so written loads.
TEST(HeaderReaders, ATiffWhoseSidesAreSignedNumbersIsBounded)
{
    gFixtureFolder folder;
    const gBytes few(100, 7);
    for (const bool big : {false, true})
    {
        SCOPED_TRACE(big ? "BigTIFF" : "TIFF");
        const uint16_t type = big ? kSignedLong8 : kSignedLong;
        const gBytes claim = GreyTiff(big, type, 22000, 22000, few);
        const gAnnouncedSize size = ReadHeader(FIF_TIFF, claim);
        ASSERT_TRUE(size.known);
        EXPECT_EQ(size.width, 22000u);
        EXPECT_GT(size.leastFileBytes, claim.size());
        WriteBytes(folder.File("claim.tif"), claim);
        EXPECT_EQ(DecodeWithin(folder.File("claim.tif"), uint64_t(384) << 20), gLoadFailure::Damaged);

        WriteBytes(folder.File("honest.tif"), GreyTiff(big, type, 10, 10, few));
        std::unique_ptr<gImage> image(gImage::Load(folder.File("honest.tif").c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError().utf8_str();
        EXPECT_EQ(image->GetWidth(), 10);
    }
}

namespace
{

void AppendChunk(gBytes& file, const char* type, const gBytes& data)
{
    Append(file, testpng::Chunk(type, data));
}

// The chunks of a grey PNG of width x height that claims its picture in the
// data of `rows` rows of one shade.
gBytes PngChunks(uint32_t width, uint32_t height, uint32_t rows)
{
    gBytes chunks;
    gBytes header(13, 0);
    PutBig(header, 0, width, 4);
    PutBig(header, 4, height, 4);
    header[8] = 8; // grey, 8 bits
    AppendChunk(chunks, "IHDR", header);
    gBytes raw(size_t(rows) * (1 + width), 90);
    for (size_t row = 0; row < rows; ++row)
        raw[row * (1 + width)] = 0; // each row's filter byte: none
    AppendChunk(chunks, "IDAT", Deflated(raw));
    AppendChunk(chunks, "IEND", {});
    return chunks;
}

// An animation whose one frame is a grey PNG of width x height, as above.
gBytes Animation(uint32_t width, uint32_t height, uint32_t rows)
{
    gBytes mng = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    gBytes header(28, 0);
    PutBig(header, 0, width, 4);
    PutBig(header, 4, height, 4);
    PutBig(header, 8, 1, 4); // ticks a second
    AppendChunk(mng, "MHDR", header);
    const gBytes frame = PngChunks(width, height, rows);
    mng.insert(mng.end(), frame.begin(), frame.end());
    AppendChunk(mng, "MEND", {});
    return mng;
}

// A JNG whose JPEG stream is `jpeg`, its own header saying width x height.
gBytes Jng(const gBytes& jpeg, uint32_t width, uint32_t height)
{
    gBytes jng = {0x8B, 'J', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    gBytes header(16, 0);
    PutBig(header, 0, width, 4);
    PutBig(header, 4, height, 4);
    header[8] = 8;  // grey
    header[9] = 8;  // 8-bit samples
    header[10] = 8; // Huffman-coded baseline JPEG
    AppendChunk(jng, "JHDR", header);
    AppendChunk(jng, "JDAT", jpeg);
    AppendChunk(jng, "IEND", {});
    return jng;
}

// The JPEG with its frame header claiming width x height.
gBytes WithFrameSize(gBytes jpeg, unsigned width, unsigned height)
{
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
        {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            break;
        }
    return jpeg;
}

} // namespace

// The decoder decodes an animation's first frame, and a JNG's JPEG stream,
// and takes an XBM's sizes from #define names that end in "width" and
// "height" or are those words alone: each is bounded as its kind of picture
// is, before any pixel is decoded, and the honest ones load.
TEST(HeaderReaders, AnimationsJngsAndXbmsAreBoundedAsTheDecoderReadsThem)
{
    gFixtureFolder folder;
    constexpr uint64_t kLittleMemory = uint64_t(384) << 20;
    const auto decode = [&](const std::string& name, const gBytes& bytes) {
        WriteBytes(folder.File(name), bytes);
        return DecodeWithin(folder.File(name), kLittleMemory);
    };
    const auto xbm = [](const std::string& prefix, unsigned width, unsigned height) {
        return Text("#define " + prefix + "width " + std::to_string(width) + "\n#define " + prefix + "height " +
                    std::to_string(height) + "\nstatic char bits[] = {\n0x00, 0xff, 0x0f, 0xf0 };\n");
    };
    const gBytes jpeg = LibraryJpeg(16, 16, 1, gJpegCoding::Sequential);

    // A frame over the pixel limit is refused as that, at once.
    EXPECT_EQ(decode("over.mng", Animation(24000, 24000, 1)), gLoadFailure::TooLarge);
    EXPECT_EQ(decode("over.xbm", xbm("", 45000, 45000)), gLoadFailure::TooLarge);
    // Claims no file of theirs could hold.
    EXPECT_EQ(decode("claim.mng", Animation(20000, 20000, 1)), gLoadFailure::Damaged);
    EXPECT_EQ(decode("claim.jng", Jng(WithFrameSize(jpeg, 20000, 20000), 16, 16)), gLoadFailure::Damaged);
    EXPECT_EQ(decode("claim.xbm", xbm("", 20000, 20000)), gLoadFailure::Damaged);

    struct Honest
    {
        const char* name;
        gBytes bytes;
        int width, height;
    } honest[] = {
        {"honest.mng", Animation(40, 30, 30), 40, 30},
        {"honest.jng", Jng(jpeg, 16, 16), 16, 16},
        {"plain-names.xbm", xbm("", 16, 2), 16, 2},
        {"prefixed-names.xbm", xbm("picture_", 16, 2), 16, 2},
    };
    for (const Honest& file : honest)
    {
        SCOPED_TRACE(file.name);
        WriteBytes(folder.File(file.name), file.bytes);
        std::unique_ptr<gImage> image(gImage::Load(folder.File(file.name).c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError().utf8_str();
        EXPECT_EQ(image->GetWidth(), file.width);
        EXPECT_EQ(image->GetHeight(), file.height);
    }
}

// The text forms at their most compact: a text PGM whose last sample ends the
// file, and a plain PBM whose pixels are digits side by side. Each file is as
// small as any holding its pixels can be, so its header's least size is the
// file's own size, never more. (FreeImage itself asks for a character after
// every number, so these files reach no decoder: the rule is held here.)
TEST(HeaderReaders, CompactTextPortablePicturesAreWithinTheirLeastSize)
{
    struct Case
    {
        FREE_IMAGE_FORMAT format;
        const char* text;
        uint64_t width, height;
    } cases[] = {
        {FIF_PGM, "P2 3 1 9\n1 2 3", 3, 1},
        {FIF_PBM, "P1 4 2\n01011010", 4, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const gBytes bytes = Text(c.text);
        gAnnouncedSize size;
        ASSERT_EQ(gReadHeader(c.format, bytes.data(), bytes.size(), &size), gLoadFailure::None);
        ASSERT_TRUE(size.known);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.leastFileBytes, bytes.size());
    }
}

// A JPEG 2000 picture's size comes from its codestream's size segment, in a
// bare codestream and inside a file's boxes, so that its decode is timed
// and bounded by the picture it holds; a segment whose area ends before it
// starts is damage.
TEST(HeaderReaders, JpegTwoThousandPicturesAnnounceTheirSize)
{
    gFixtureFolder folder;
    for (const FREE_IMAGE_FORMAT format : {FIF_J2K, FIF_JP2})
    {
        SCOPED_TRACE(FreeImage_GetFormatFromFIF(format));
        const std::string path = folder.File(format == FIF_J2K ? "picture.j2k" : "picture.jp2");
        ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 70, 45), format, path));
        gBytes bytes = ReadBytes(path);
        gAnnouncedSize size;
        ASSERT_EQ(gReadHeader(format, bytes.data(), bytes.size(), &size), gLoadFailure::None);
        ASSERT_TRUE(size.known);
        EXPECT_EQ(size.width, 70u);
        EXPECT_EQ(size.height, 45u);
        EXPECT_GT(size.decodedBytes, 0u);

        // The image area's right edge moved before its left one.
        const unsigned char start[] = {0xFF, 0x4F, 0xFF, 0x51}; // the codestream's start and its size segment
        const auto segment = std::search(bytes.begin(), bytes.end(), std::begin(start), std::end(start));
        ASSERT_NE(segment, bytes.end());
        std::fill(segment + 8, segment + 12, 0);
        gAnnouncedSize damaged;
        EXPECT_EQ(gReadHeader(format, bytes.data(), bytes.size(), &damaged), gLoadFailure::Damaged);
    }
}
