// Damaged, lying and hostile image files: whatever a file holds, loading it
// ends in an image or in a failure with a reason, never in a crash, a hang or
// an allocation the picture could not honestly need.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/load/decode_process.h"
#include "image/answer/decode_result.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/decode_within.h"
#include "tests/image/fixture_files.h"

namespace
{

using gBytes = std::vector<unsigned char>;

// A short decode limit for files that make a decoder loop for ever; the
// default (tens of seconds) is for the program.
class ShortDecodeLimit
{
public:
    explicit ShortDecodeLimit(double seconds)
    {
        gImage::SetLoadTimeLimit(seconds);
    }
    ~ShortDecodeLimit()
    {
        gImage::SetLoadTimeLimit(0);
    }
};

struct Outcome
{
    bool loaded = false;
    std::string error;
};

Outcome LoadFile(const std::string& path)
{
    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    return {image != nullptr, std::string(gImage::GetLoadError().utf8_str())};
}

void Put16Big(gBytes& b, size_t at, unsigned v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

void Put16Little(gBytes& b, size_t at, unsigned v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void Put32(gBytes& b, size_t at, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (big ? 24 - 8 * i : 8 * i));
}

void Append(gBytes& b, const gBytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A DirectDraw surface header for width x height pixels of 24-bit RGB,
// followed by `dataBytes` bytes of pixels.
gBytes DdsFile(uint32_t width, uint32_t height, size_t dataBytes)
{
    gBytes b(128 + dataBytes, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124, false);
    Put32(b, 8, 0x100F, false); // caps, height, width, pitch, pixel format
    Put32(b, 12, height, false);
    Put32(b, 16, width, false);
    Put32(b, 20, width * 3, false);
    Put32(b, 76, 32, false);
    Put32(b, 80, 0x40, false); // RGB
    Put32(b, 88, 24, false);
    Put32(b, 92, 0xFF0000, false);
    Put32(b, 96, 0xFF00, false);
    Put32(b, 100, 0xFF, false);
    for (size_t i = 128; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 7);
    return b;
}

// A version-2 PICT whose frame is width x height and which holds nothing else.
gBytes PictFile(unsigned width, unsigned height)
{
    gBytes b(512 + 1800, 0);
    Put16Big(b, 518, height); // frame: top, left, bottom, right
    Put16Big(b, 520, width);
    b[522] = 0x00;
    b[523] = 0x11;
    b[524] = 0x02;
    b[525] = 0xFF;
    return b;
}

// An icon whose one image is a bitmap of width x height at 32 bits.
gBytes IconFile(uint32_t width, uint32_t height)
{
    gBytes b(22 + 40 + 1024, 0);
    b[2] = 1; // icon
    b[4] = 1; // one image
    b[10] = 1;
    b[12] = 32;
    Put32(b, 14, 40 + 1024, false);
    Put32(b, 18, 22, false);
    Put32(b, 22, 40, false);
    Put32(b, 26, width, false);
    Put32(b, 30, height * 2, false); // the icon's mask doubles the height
    b[34] = 1;
    b[36] = 32;
    return b;
}

// A PCX header for planes of run-length coded 8-bit pixels.
gBytes PcxHeader(unsigned width, unsigned height, unsigned planes)
{
    gBytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1; // run-length coded
    b[3] = 8;
    Put16Little(b, 8, width - 1); // right and bottom edges
    Put16Little(b, 10, height - 1);
    b[65] = static_cast<unsigned char>(planes);
    Put16Little(b, 66, width); // bytes per line
    return b;
}

// A Windows bitmap's file and info headers; the pixels start after a palette
// of `paletteBytes`.
gBytes BmpHeader(uint32_t width, uint32_t height, unsigned bits, unsigned compression, uint32_t paletteBytes)
{
    gBytes b(54 + paletteBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 54 + paletteBytes, false);
    Put32(b, 14, 40, false);
    Put32(b, 18, width, false);
    Put32(b, 22, height, false);
    b[26] = 1;
    b[28] = static_cast<unsigned char>(bits);
    b[30] = static_cast<unsigned char>(compression);
    return b;
}

// A Sun raster header without a colour map (type 1 plain, 2 run-length coded).
gBytes RasterHeader(uint32_t width, uint32_t height, uint32_t depth, uint32_t type)
{
    gBytes b(32, 0);
    const uint32_t fields[] = {0x59A66A95, width, height, depth, width * height * depth / 8, type, 0, 0};
    for (size_t i = 0; i < 8; ++i)
        Put32(b, i * 4, fields[i], true);
    return b;
}

gBytes Text(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

class DamagedFiles : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const gBytes& bytes)
    {
        const std::string path = folder.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    gFixtureFolder folder;
};

// Each of these crashed, hung or exhausted the program when FreeImage decoded
// inside it.
TEST_F(DamagedFiles, HostileFilesFailWithTheirReason)
{
    // FreeImage's own 32-bit PSD, cut: its reader crashes.
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 32, 20, 14), FIF_PSD, folder.File("whole.psd")));
    gBytes cutPsd = ReadBytes(folder.File("whole.psd"));
    ASSERT_GT(cutPsd.size(), 150u);
    cutPsd.resize(150);
    // Sun rasters of 24 bytes: their headers end before the colour map's fields.
    const auto rasterStart = [](uint32_t width, uint32_t height, uint32_t depth, uint32_t type) {
        gBytes b = RasterHeader(width, height, depth, type);
        b.resize(24);
        return b;
    };
    const int instances = gImage::GetInstanceCount();

    const std::string decoderFailed = "the image could not be decoded (the decoder failed)";
    const std::string damaged = "the image is damaged or incomplete";
    struct Case
    {
        const char* name;
        gBytes bytes;
        std::string error; // empty: any reason
    } cases[] = {
        {"cut.psd", cutPsd, damaged},
        {"IMG_0042.jpg", rasterStart(70000, 3, 24, 1), damaged},
        {"IMG_0043.jpg", rasterStart(64, 48, 8, 2), damaged},
        {"tall.dds", DdsFile(24, 11075600, 192), damaged},
        {"short.dds", DdsFile(64, 64, 64 * 64 * 3 - 1), damaged},
        {"huge.pct", PictFile(30000, 30000), "the picture is too large (30000 x 30000 pixels; at most 500 megapixels)"},
        {"huge.ico", IconFile(30000, 30000), "the picture is too large (30000 x 30000 pixels; at most 500 megapixels)"},
        {"huge.ppm", Text("P6\n30000 20000\n255\n" + std::string(100, 'x')),
         "the picture is too large (30000 x 20000 pixels; at most 500 megapixels)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Outcome outcome = LoadFile(Write(c.name, c.bytes));
        EXPECT_FALSE(outcome.loaded);
        if (c.error.empty())
            EXPECT_FALSE(outcome.error.empty());
        else
            EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_EQ(gImage::GetInstanceCount(), instances);

    // Whatever makes the decoder crash is reported as such. The stand-in
    // crashes once the request has come (reading its first byte from the
    // service's socket), as a decoder crashes on the file: one that ended
    // before the request was sent would be a decoder that could not start.
    const std::string crashing =
        Write("crashing-decoder", Text("#!/bin/sh\nhead -c 1 <&" + std::to_string(kDecodeServiceDescriptor) +
                                       " >/dev/null\nkill -SEGV $$\n"));
    ASSERT_EQ(chmod(crashing.c_str(), 0700), 0);
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 8, 8), FIF_PNG, folder.File("good.png")));
    gImage::SetDecoderPath(crashing.c_str());
    const Outcome crashed = LoadFile(folder.File("good.png"));
    gImage::SetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");
    EXPECT_FALSE(crashed.loaded);
    EXPECT_EQ(crashed.error, decoderFailed);
}

TEST_F(DamagedFiles, ADecoderThatNeverEndsIsStoppedAndABatchCanCancelTheWait)
{
    // The bitmap text ends inside its data: the reader waits for more for ever.
    const std::string endless = Write("endless.xbm", Text(kEndlessXbm));
    {
        ShortDecodeLimit limit(2.0);
        const Outcome outcome = LoadFile(endless);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, "decoding took too long");
    }
    // With the default limit, a progress answer of false ends the wait.
    class CancelWhileWaiting : public gPipeLineCallBack
    {
    public:
        bool Progress(int total, int done) override
        {
            return !(total == 1 && done == 0);
        }
    } cancel;
    gPipeLineCallBackScope scope(&cancel);
    const Outcome outcome = LoadFile(endless);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.error, "loading was cancelled");
}

TEST_F(DamagedFiles, FilesThatCannotBeReadSayWhy)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 8, 8), FIF_PNG, folder.File("good.png")));
    ASSERT_EQ(mkdir(folder.File("folder.png").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(folder.File("pipe.png").c_str(), 0600), 0);
    struct Case
    {
        std::string path;
        const char* error;
    } cases[] = {
        {folder.File("missing.png"), "the file does not exist"},
        {folder.File("good.png/inside.png"), "the file does not exist"},
        {folder.File("folder.png"), "the file could not be read"},
        {folder.File("pipe.png"), "the file could not be read"},
        {Write("notes.txt", Text("just some words, no picture")), "the file is not an image this program can open"},
        {Write("words.png", Text("just some words, no picture")), "the image is damaged or incomplete"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const Outcome outcome = LoadFile(c.path);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_TRUE(LoadFile(folder.File("good.png")).loaded);
    EXPECT_EQ(gImage::GetLoadError(), "");

    gImage::SetDecoderPath(folder.File("no-such-decoder").c_str());
    const Outcome without = LoadFile(folder.File("good.png"));
    gImage::SetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");
    EXPECT_FALSE(without.loaded);
    EXPECT_NE(without.error.find("the image decoder could not be started"), std::string::npos) << without.error;
    rmdir(folder.File("folder.png").c_str());
}

// Small valid files of the formats the loader accepts, each the base of
// mutated copies.
std::vector<std::pair<std::string, gBytes>> SampleFiles(const gFixtureFolder& folder)
{
    std::vector<std::pair<std::string, gBytes>> files;
    const auto save = [&](const char* name, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags = 0) {
        if (SaveFixture(bitmap, format, folder.File(name), flags))
            files.emplace_back(name, ReadBytes(folder.File(name)));
    };
    const auto palette = [](int bpp) {
        FIBITMAP* bitmap = MakeFixtureBitmap(FIT_BITMAP, 8, 12, 9);
        FIBITMAP* converted = bpp == 8 ? bitmap : FreeImage_ConvertTo4Bits(bitmap);
        if (converted != bitmap)
            FreeImage_Unload(bitmap);
        return converted;
    };
    save("a.bmp", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_BMP);
    save("rle.bmp", palette(8), FIF_BMP, BMP_SAVE_RLE);
    save("a.ico", MakeFixtureBitmap(FIT_BITMAP, 32, 16, 16), FIF_ICO);
    save("a.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 16, 12), FIF_JPEG);
    save("p.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 16, 12), FIF_JPEG, JPEG_PROGRESSIVE);
    save("a.png", MakeFixtureBitmap(FIT_BITMAP, 32, 12, 9), FIF_PNG);
    save("g16.png", MakeFixtureBitmap(FIT_UINT16, 16, 12, 9), FIF_PNG);
    save("a.tif", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_TIFF);
    save("lzw.tif", MakeFixtureBitmap(FIT_RGB16, 48, 12, 9), FIF_TIFF, TIFF_LZW);
    save("a.psd", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_PSD);
    save("a.tga", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_TARGA, TARGA_SAVE_RLE);
    save("a.gif", palette(8), FIF_GIF);
    save("a.ppm", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_PPMRAW);
    save("t.ppm", MakeFixtureBitmap(FIT_BITMAP, 24, 6, 4), FIF_PPM);
    save("a.pgm", MakeFixtureBitmap(FIT_BITMAP, 8, 12, 9), FIF_PGMRAW);
    save("a.xpm", MakeFixtureBitmap(FIT_BITMAP, 24, 8, 6), FIF_XPM);
    save("a.webp", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_WEBP);
    save("a.hdr", MakeFixtureBitmap(FIT_RGBF, 96, 8, 6), FIF_HDR);
    save("a.pfm", MakeFixtureBitmap(FIT_RGBF, 96, 8, 6), FIF_PFM);
    save("a.exr", MakeFixtureBitmap(FIT_RGBF, 96, 8, 6), FIF_EXR);
    save("a.j2k", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_J2K);
    save("a.jp2", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_JP2);
    save("a.jxr", MakeFixtureBitmap(FIT_BITMAP, 24, 12, 9), FIF_JXR);
    FIBITMAP* bilevel = FreeImage_Allocate(12, 9, 1);
    FreeImage_GetPalette(bilevel)[1] = RGBQUAD{255, 255, 255, 0};
    save("a.wbmp", FreeImage_Clone(bilevel), FIF_WBMP);
    save("a.pbm", bilevel, FIF_PBMRAW);

    // Formats FreeImage reads but does not write, made by hand.
    files.emplace_back("a.xbm",
                       Text("#define a_width 8\n#define a_height 2\nstatic char a_bits[] = {\n0x0f, 0xf0 };\n"));
    files.emplace_back("a.dds", DdsFile(8, 6, 8 * 6 * 3));
    gBytes raster = RasterHeader(8, 6, 8, 1);
    raster.resize(32 + 8 * 6, 0);
    files.emplace_back("a.ras", raster);
    gBytes pcx = PcxHeader(8, 6, 1);
    for (int row = 0; row < 6; ++row)
        for (int x = 0; x < 8; ++x)
            pcx.push_back(static_cast<unsigned char>((x * 9 + row) & 0x3F));
    pcx.push_back(12);
    for (int i = 0; i < 256 * 3; ++i)
        pcx.push_back(static_cast<unsigned char>(i));
    files.emplace_back("a.pcx", pcx);
    gBytes sgi(512, 0);
    Put16Big(sgi, 0, 474);
    sgi[3] = 1; // one byte a sample, no compression
    Put16Big(sgi, 4, 2);
    Put16Big(sgi, 6, 8);
    Put16Big(sgi, 8, 6);
    Put16Big(sgi, 10, 1);
    for (int i = 0; i < 8 * 6; ++i)
        sgi.push_back(static_cast<unsigned char>(i * 5));
    files.emplace_back("a.sgi", sgi);
    return files;
}

// A fixed seed: every run tries the same variants.
TEST_F(DamagedFiles, MutatedFilesOfEveryFormatLoadOrFailCleanly)
{
    const int instances = gImage::GetInstanceCount();
    const std::vector<std::pair<std::string, gBytes>> samples = SampleFiles(folder);
    ASSERT_GE(samples.size(), 27u);
    struct Variant
    {
        std::string path;
        Outcome outcome;
        int width = 0, height = 0;
        bool valid = false;
    };
    std::vector<Variant> variants;
    std::mt19937 random(20240611);
    constexpr int kVariantsPerFile = 10;
    int loadedSamples = 0;
    for (const auto& sample : samples)
    {
        const std::string base = Write(sample.first, sample.second);
        loadedSamples += LoadFile(base).loaded ? 1 : 0;
        for (int v = 0; v < kVariantsPerFile; ++v)
        {
            gBytes bytes = sample.second;
            switch (v % 3)
            {
            case 0: // a few bits flipped anywhere
                for (unsigned n = 1 + random() % 4; n > 0; --n)
                    bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
                break;
            case 1: // cut
                bytes.resize(random() % bytes.size());
                break;
            default: { // a header byte set to an extreme, and maybe cut
                const size_t at = random() % std::min<size_t>(bytes.size(), 64);
                bytes[at] = random() % 2 ? 0xFF : static_cast<unsigned char>(random());
                if (random() % 2)
                    bytes.resize(bytes.size() / 2 + random() % (bytes.size() / 2 + 1));
            }
            }
            variants.push_back({Write(std::to_string(v) + "-" + sample.first, bytes), {}});
        }
    }
    EXPECT_GE(loadedSamples, 26);

    // The variants load side by side, each in its own decoding process; some
    // make their decoder loop, so they get a short limit.
    ShortDecodeLimit limit(1.5);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < variants.size(); i = next++)
            {
                Variant& variant = variants[i];
                std::unique_ptr<gImage> image(gImage::Load(variant.path.c_str()));
                variant.outcome = {image != nullptr, std::string(gImage::GetLoadError().utf8_str())};
                if (image)
                {
                    variant.width = image->GetWidth();
                    variant.height = image->GetHeight();
                    variant.valid = image->IsValid() && image->GetPixelPtr(image->GetHeight() - 1, 0) != nullptr;
                }
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    for (const Variant& variant : variants)
    {
        SCOPED_TRACE(variant.path);
        if (variant.outcome.loaded)
        {
            EXPECT_TRUE(variant.valid);
            EXPECT_GT(variant.width, 0);
            EXPECT_GT(variant.height, 0);
            EXPECT_LE(uint64_t(variant.width) * uint64_t(variant.height), kMaxLoadPixels);
            EXPECT_EQ(variant.outcome.error, "");
        }
        else
        {
            EXPECT_FALSE(variant.outcome.error.empty());
        }
    }
    EXPECT_EQ(gImage::GetInstanceCount(), instances);
}

// A PNG chunk with its length and check sum.
void AppendPngChunk(gBytes& png, const char* type, const gBytes& data)
{
    gBytes chunk(8, 0);
    Put32(chunk, 0, static_cast<uint32_t>(data.size()), true);
    std::memcpy(chunk.data() + 4, type, 4);
    Append(chunk, data);
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    chunk.resize(chunk.size() + 4);
    Put32(chunk, chunk.size() - 4, static_cast<uint32_t>(crc), true);
    Append(png, chunk);
}

// An interchange-format bitmap of 8 planes with a grey colour map and `body`.
gBytes IffFile(unsigned width, unsigned height, bool runs, const gBytes& body)
{
    gBytes b(12 + 28, 0);
    std::memcpy(b.data(), "FORM", 4);
    std::memcpy(b.data() + 8, "ILBM", 4);
    std::memcpy(b.data() + 12, "BMHD", 4);
    Put32(b, 16, 20, true);
    Put16Big(b, 20, width);
    Put16Big(b, 22, height);
    b[28] = 8;            // planes
    b[30] = runs ? 1 : 0; // ByteRun1
    b[34] = b[35] = 1;    // aspect
    gBytes map(8, 0);
    std::memcpy(map.data(), "CMAP", 4);
    Put32(map, 4, 768, true);
    for (int i = 0; i < 768; ++i)
        map.push_back(static_cast<unsigned char>(i / 3));
    Append(b, map);
    gBytes chunk(8, 0);
    std::memcpy(chunk.data(), "BODY", 4);
    Put32(chunk, 4, static_cast<uint32_t>(body.size()), true);
    Append(chunk, body);
    if (body.size() % 2)
        chunk.push_back(0);
    Append(b, chunk);
    Put32(b, 4, static_cast<uint32_t>(b.size() - 8), true);
    return b;
}

// Headers of each format that the decoder reads by hand, claiming
// width x height pixels (at most 65535 each), with a few bytes after them:
// far fewer than any coding of the format could hold those pixels in.
std::vector<std::pair<std::string, gBytes>> LyingFiles(uint32_t width, uint32_t height)
{
    const gBytes few(16, 0x5A);
    std::vector<std::pair<std::string, gBytes>> files;
    const auto add = [&](const char* name, gBytes b) {
        Append(b, few);
        files.emplace_back(name, b);
    };
    gBytes tga(18, 0);
    tga[2] = 10; // run-length coded true colour
    Put16Little(tga, 12, width);
    Put16Little(tga, 14, height);
    tga[16] = 24;
    add("huge.tga", tga);

    add("huge.bmp", BmpHeader(width, height, 24, 0, 0));
    // No run-length bitmap: its escapes may skip or end the picture in a few bytes.

    gBytes ico(22 + 40, 0);
    ico[2] = 1;
    ico[4] = 1;
    Put32(ico, 14, 40 + 16, false);
    Put32(ico, 18, 22, false);
    Put32(ico, 22, 40, false);
    Put32(ico, 26, width, false);
    Put32(ico, 30, height * 2, false);
    ico[34] = 1;
    ico[36] = 32;
    add("huge.ico", ico);

    add("huge.pcx", PcxHeader(width, height, 3));

    gBytes gif = Text("GIF89a");
    gif.resize(13 + 768, 0);
    Put16Little(gif, 6, width);
    Put16Little(gif, 8, height);
    gif[10] = 0xF7; // a global map of 256 colours
    const gBytes image = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 4, 0x00, 0x01, 0x02, 0x03, 0};
    Append(gif, image);
    Put16Little(gif, 13 + 768 + 5, width);
    Put16Little(gif, 13 + 768 + 7, height);
    gif.push_back(0x3B);
    add("huge.gif", gif);

    add("huge.iff", IffFile(width, height, true, few));

    gBytes wbmp = {0, 0};
    for (uint32_t value : {width, height})
    {
        wbmp.push_back(static_cast<unsigned char>(0x80 | (value >> 14)));
        wbmp.push_back(static_cast<unsigned char>(0x80 | ((value >> 7) & 0x7F)));
        wbmp.push_back(static_cast<unsigned char>(value & 0x7F));
    }
    add("huge.wbmp", wbmp);

    gBytes psd(26 + 12 + 2, 0);
    std::memcpy(psd.data(), "8BPS", 4);
    Put16Big(psd, 4, 1);
    Put16Big(psd, 12, 3);
    Put32(psd, 14, height, true);
    Put32(psd, 18, width, true);
    Put16Big(psd, 22, 8);
    Put16Big(psd, 24, 3); // RGB
    Put16Big(psd, 38, 1); // run-length coded
    add("huge.psd", psd);

    add("huge.ras", RasterHeader(width, height, 24, 2));

    gBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    gBytes header(13, 0);
    Put32(header, 0, width, true);
    Put32(header, 4, height, true);
    header[8] = 8;
    header[9] = 2; // RGB
    AppendPngChunk(png, "IHDR", header);
    gBytes row(1 + size_t(width) * 3, 0);
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(row.size())));
    uLongf packedBytes = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedBytes, row.data(), static_cast<uLong>(row.size()), 9);
    AppendPngChunk(png, "IDAT", gBytes(packed.begin(), packed.begin() + static_cast<long>(packedBytes)));
    AppendPngChunk(png, "IEND", {});
    files.emplace_back("huge.png", png);

    gBytes pfm = Text("PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n");
    add("huge.pfm", pfm);
    gBytes hdr = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                      std::to_string(width) + "\n");
    add("huge.hdr", hdr);

    gBytes sgi(512, 0);
    Put16Big(sgi, 0, 474);
    sgi[2] = 1; // run-length coded
    sgi[3] = 1;
    Put16Big(sgi, 4, 2);
    Put16Big(sgi, 6, width);
    Put16Big(sgi, 8, height);
    Put16Big(sgi, 10, 3);
    add("huge.sgi", sgi);

    add("huge.xbm", Text("#define h_width " + std::to_string(width) + "\n#define h_height " + std::to_string(height) +
                         "\nstatic char h_bits[] = {\n0x00, 0xff };\n"));
    return files;
}

// A file whose header claims more pixels than its size could hold at its
// format's best coding is refused as damaged before any of them is decoded:
// even where the decoder would fail anyway, it first took the whole picture.
TEST_F(DamagedFiles, TinyFilesClaimingHugePicturesAreRefusedBeforeDecoding)
{
    // Far less than any of these pictures at 20000 x 20000.
    constexpr uint64_t kLittleMemory = uint64_t(384) << 20;
    for (const auto& file : LyingFiles(20000, 20000))
    {
        SCOPED_TRACE(file.first);
        EXPECT_EQ(DecodeWithin(Write(file.first, file.second), kLittleMemory), gLoadFailure::Damaged);
    }
    // An icon whose one image claims 16 x 6,258,704 pixels in 1 KB.
    EXPECT_EQ(DecodeWithin(Write("tall.ico", IconFile(16, 6258704)), kLittleMemory), gLoadFailure::Damaged);
    // Through the loader, with its reason.
    const Outcome outcome = LoadFile(folder.File("huge.tga"));
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.error, "the image is damaged or incomplete");
}

// With less memory than a picture needs, the decoder says so, and what fits
// in the memory it has still loads.
TEST_F(DamagedFiles, APictureLargerThanTheMemoryGivenSaysSo)
{
    constexpr uint64_t kLittleMemory = uint64_t(192) << 20;
    const auto flat16 = [](int width, int height) { return FreeImage_AllocateT(FIT_RGB16, width, height); };
    ASSERT_TRUE(SaveFixture(flat16(8000, 5000), FIF_TIFF, folder.File("large.tif"), TIFF_DEFLATE)); // 240 MB
    ASSERT_TRUE(SaveFixture(flat16(2000, 1500), FIF_TIFF, folder.File("fits.tif"), TIFF_DEFLATE));
    EXPECT_EQ(DecodeWithin(folder.File("large.tif"), kLittleMemory), gLoadFailure::TooLargeForMemory);
    EXPECT_EQ(DecodeWithin(folder.File("fits.tif"), kLittleMemory), gLoadFailure::None);
}

// Pictures of one colour at each coding's best, many pixels in a small file:
// what an honest file of the format can hold loads.
std::vector<std::pair<std::string, gBytes>> HonestCompactFiles(const gFixtureFolder& folder, unsigned width,
                                                               unsigned height)
{
    std::vector<std::pair<std::string, gBytes>> files;
    const auto save = [&](const char* name, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags) {
        EXPECT_TRUE(SaveFixture(bitmap, format, folder.File(name), flags)) << name;
        files.emplace_back(name, ReadBytes(folder.File(name)));
    };
    const auto grey = [&](int bpp) {
        FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), bpp);
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (unsigned i = 0; palette && i < FreeImage_GetColorsUsed(bitmap); ++i)
            palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        return bitmap;
    };
    save("flat.png", grey(24), FIF_PNG, PNG_Z_BEST_COMPRESSION);
    save("flat.gif", grey(8), FIF_GIF, 0);
    save("flat.tga", grey(24), FIF_TARGA, TARGA_SAVE_RLE);
    save("flat.wbmp", grey(1), FIF_WBMP, 0);
    save("flat.psd", grey(24), FIF_PSD, 0);
    save("flat.hdr", FreeImage_AllocateT(FIT_RGBF, static_cast<int>(width), static_cast<int>(height)), FIF_HDR, 0);
    save("flat.pfm", FreeImage_AllocateT(FIT_RGBF, static_cast<int>(width), static_cast<int>(height)), FIF_PFM, 0);
    FIBITMAP* full = grey(32);
    save("flat.ico", FreeImage_Rescale(full, 256, 256), FIF_ICO, 0);
    FreeImage_Unload(full);

    // Made by hand at each coding's longest runs, rows never crossed.
    gBytes bmp = BmpHeader(width, height, 8, 1, 1024); // RLE8
    for (unsigned row = 0; row < height; ++row)
    {
        for (unsigned left = width; left > 0; left -= std::min(left, 255u))
            Append(bmp, {static_cast<unsigned char>(std::min(left, 255u)), 7});
        Append(bmp, {0, static_cast<unsigned char>(row + 1 == height ? 1 : 0)});
    }
    Put32(bmp, 2, static_cast<uint32_t>(bmp.size()), false);
    files.emplace_back("flat.bmp", bmp);

    gBytes pcx = PcxHeader(width, height, 1);
    for (unsigned row = 0; row < height; ++row)
        for (unsigned left = width; left > 0; left -= std::min(left, 63u))
            Append(pcx, {static_cast<unsigned char>(0xC0 | std::min(left, 63u)), 7});
    pcx.push_back(12);
    for (int i = 0; i < 768; ++i)
        pcx.push_back(static_cast<unsigned char>(i / 3));
    files.emplace_back("flat.pcx", pcx);

    gBytes body;
    for (unsigned row = 0; row < height * 8; ++row)
        for (unsigned left = (width + 15) / 16 * 2; left > 0; left -= std::min(left, 128u))
            Append(body, {static_cast<unsigned char>(257 - std::min(left, 128u)), 0x55});
    files.emplace_back("flat.iff", IffFile(width, height, true, body));

    gBytes ras = RasterHeader(width, height, 8, 2);
    for (uint64_t left = uint64_t(width + width % 2) * height; left > 0; left -= std::min<uint64_t>(left, 256))
        Append(ras, {0x80, static_cast<unsigned char>(std::min<uint64_t>(left, 256) - 1), 0x40});
    files.emplace_back("flat.ras", ras);
    return files;
}

TEST_F(DamagedFiles, HonestPicturesAtTheirCodingsBestLoad)
{
    constexpr unsigned width = 2040, height = 1020; // many runs of the longest length
    for (const auto& file : HonestCompactFiles(folder, width, height))
    {
        SCOPED_TRACE(file.first);
        std::unique_ptr<gImage> image(gImage::Load(Write(file.first, file.second).c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError().utf8_str();
        const bool icon = file.first == "flat.ico";
        EXPECT_EQ(image->GetWidth(), icon ? 256 : static_cast<int>(width));
        EXPECT_EQ(image->GetHeight(), icon ? 256 : static_cast<int>(height));
    }
}

// A hand-made grey TIFF whose directory comes first, its pixels after it in
// `strips` strips, each coded as `code` gives.
gBytes TiffDirectoryFirst(unsigned width, unsigned height, unsigned strips, uint16_t compression,
                          const std::function<gBytes(const gBytes&)>& code)
{
    const unsigned rowsPerStrip = (height + strips - 1) / strips;
    std::vector<gBytes> coded;
    for (unsigned s = 0; s < strips; ++s)
    {
        gBytes raw;
        for (unsigned y = s * rowsPerStrip; y < std::min(height, (s + 1) * rowsPerStrip); ++y)
            for (unsigned x = 0; x < width; ++x)
                raw.push_back(static_cast<unsigned char>(x * 7 + y * 3));
        coded.push_back(code(raw));
    }
    constexpr unsigned kTags = 9;
    const size_t tables = 8 + 2 + kTags * 12 + 4;
    size_t data = tables + 8 * strips;
    gBytes b(data, 0);
    std::memcpy(b.data(), "II*\0", 4);
    Put32(b, 4, 8, false);
    Put16Little(b, 8, kTags);
    const uint32_t offsets = static_cast<uint32_t>(tables), counts = static_cast<uint32_t>(tables + 4 * strips);
    const uint32_t tags[kTags][4] = {
        {256, 4, 1, width},      {257, 4, 1, height},       {258, 3, 1, 8}, {259, 3, 1, compression},
        {262, 3, 1, 1},          {273, 4, strips, offsets}, {277, 3, 1, 1}, {278, 4, 1, rowsPerStrip},
        {279, 4, strips, counts}};
    for (unsigned t = 0; t < kTags; ++t)
    {
        const size_t at = 10 + t * 12;
        Put16Little(b, at, tags[t][0]);
        Put16Little(b, at + 2, tags[t][1]);
        Put32(b, at + 4, tags[t][2], false);
        Put32(b, at + 8, tags[t][3], false);
    }
    for (unsigned s = 0; s < strips; ++s)
    {
        Put32(b, offsets + 4 * s, static_cast<uint32_t>(data), false);
        Put32(b, counts + 4 * s, static_cast<uint32_t>(coded[s].size()), false);
        data += coded[s].size();
    }
    if (strips == 1) // the one offset and length stand in their tags
    {
        std::memcpy(b.data() + 10 + 5 * 12 + 8, b.data() + offsets, 4);
        std::memcpy(b.data() + 10 + 8 * 12 + 8, b.data() + counts, 4);
    }
    for (const gBytes& strip : coded)
        Append(b, strip);
    return b;
}

gBytes Deflated(const gBytes& raw)
{
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    return gBytes(packed.begin(), packed.begin() + static_cast<long>(size));
}

// Files cut short load as nothing, whichever decoder reads them: those that
// fill what is missing with black without a word are caught by their reads
// past the end of the file.
TEST_F(DamagedFiles, CutFilesOfEveryFormatAreRefused)
{
    const auto kept = [](const gBytes& raw) { return raw; };
    std::vector<std::pair<std::string, gBytes>> files = HonestCompactFiles(folder, 300, 200);
    const auto save = [&](const char* name, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags = 0) {
        ASSERT_TRUE(SaveFixture(bitmap, format, folder.File(name), flags)) << name;
        files.emplace_back(name, ReadBytes(folder.File(name)));
    };
    save("a.bmp", MakeFixtureBitmap(FIT_BITMAP, 24, 60, 40), FIF_BMP);
    save("a.tga", MakeFixtureBitmap(FIT_BITMAP, 24, 60, 40), FIF_TARGA);
    save("a.ico", MakeFixtureBitmap(FIT_BITMAP, 32, 48, 48), FIF_ICO);
    save("a.psd", MakeFixtureBitmap(FIT_BITMAP, 24, 60, 40), FIF_PSD);
    files.emplace_back("strips.tif", TiffDirectoryFirst(64, 64, 4, 1, kept));
    files.emplace_back("one-strip.tif", TiffDirectoryFirst(64, 64, 1, 1, kept));
    files.emplace_back("deflated.tif", TiffDirectoryFirst(64, 64, 4, 8, Deflated));

    for (const auto& file : files)
    {
        SCOPED_TRACE(file.first);
        EXPECT_TRUE(LoadFile(Write(file.first, file.second)).loaded);
        for (int percent : {10, 50, 90})
        {
            SCOPED_TRACE(percent);
            const gBytes cut(file.second.begin(),
                             file.second.begin() + static_cast<long>(file.second.size() * percent / 100));
            const Outcome outcome = LoadFile(Write("cut-" + file.first, cut));
            EXPECT_FALSE(outcome.loaded);
            EXPECT_EQ(outcome.error, "the image is damaged or incomplete");
        }
    }
}

// The TIFF decoder fills a strip it cannot decode with black and says only
// that the picture may be incomplete: that is damage too.
TEST_F(DamagedFiles, APictureTheDecoderSaysIsIncompleteIsRefused)
{
    int strip = 0;
    const gBytes spoilt = TiffDirectoryFirst(64, 64, 4, 8, [&](const gBytes& raw) {
        gBytes coded = Deflated(raw);
        if (strip++ == 2)
            std::fill(coded.begin(), coded.end(), 0xFF);
        return coded;
    });
    const Outcome outcome = LoadFile(Write("spoilt-strip.tif", spoilt));
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.error, "the image is damaged or incomplete");
}

} // namespace
