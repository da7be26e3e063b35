// Damaged, lying and hostile image files: whatever a file holds, loading it
// ends in an image or in a failure with a reason, never in a crash, a hang or
// an allocation the picture could not honestly need.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/decode_result.h"
#include "image/image.h"
#include "ktl/src/callback.h"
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

void Put32(gBytes& b, size_t at, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (big ? 24 - 8 * i : 8 * i));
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
        gBytes b(24, 0);
        const uint32_t fields[] = {0x59A66A95, width, height, depth, width * height * depth / 8, type};
        for (size_t i = 0; i < 6; ++i)
            Put32(b, i * 4, fields[i], true);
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
        {"cut.psd", cutPsd, decoderFailed},
        {"IMG_0042.jpg", rasterStart(70000, 3, 24, 1), decoderFailed},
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
}

TEST_F(DamagedFiles, ADecoderThatNeverEndsIsStoppedAndABatchCanCancelTheWait)
{
    // The bitmap text ends inside its data: the reader waits for more for ever.
    const std::string endless =
        Write("endless.xbm", Text("#define e_width 16\n#define e_height 4\nstatic char e_bits[] = {\n0x00, 0xff, 0x0"));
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
    gBytes raster(32 + 8 * 6, 0);
    const unsigned rasterHeader[] = {0x59A66A95, 8, 6, 8, 8 * 6, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        Put32(raster, static_cast<size_t>(i) * 4, rasterHeader[i], true);
    files.emplace_back("a.ras", raster);
    gBytes pcx(128, 0);
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = 1; // run-length coded
    pcx[3] = 8;
    pcx[8] = 7;  // right edge: 8 pixels
    pcx[10] = 5; // bottom edge: 6 rows
    pcx[65] = 1;
    pcx[66] = 8; // bytes per line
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

// What the decoding process hands back is checked before it is used.
TEST(DecodeResult, MalformedResultsAreRefused)
{
    constexpr uint32_t width = 2, height = 2, bytesPerPixel = 4;
    const auto wellFormed = [&] {
        gDecodeResultHeader header{};
        header.magic = kDecodeResultMagic;
        header.headerBytes = sizeof header;
        header.width = width;
        header.height = height;
        header.bytesPerPixel = bytesPerPixel;
        header.pixelOffset = sizeof header;
        header.pixelBytes = width * height * bytesPerPixel;
        header.iccOffset = header.metadataOffset = header.messagesOffset = header.pixelOffset + header.pixelBytes;
        return header;
    };
    const auto bytesOf = [](const gDecodeResultHeader& header, size_t extra) {
        gBytes bytes(sizeof header + extra, 0);
        std::memcpy(bytes.data(), &header, sizeof header);
        return bytes;
    };
    gDecodeResult result;
    const gBytes good = bytesOf(wellFormed(), width * height * bytesPerPixel);
    ASSERT_TRUE(gReadDecodeResult(good.data(), good.size(), &result));
    EXPECT_EQ(result.failure, gLoadFailure::None);
    EXPECT_EQ(result.width, 2);
    EXPECT_EQ(result.pixels, good.data() + sizeof(gDecodeResultHeader));

    struct Case
    {
        const char* name;
        void (*spoil)(gDecodeResultHeader&);
    } cases[] = {
        {"magic", [](gDecodeResultHeader& h) { h.magic ^= 1; }},
        {"header size", [](gDecodeResultHeader& h) { h.headerBytes = 8; }},
        {"unknown failure", [](gDecodeResultHeader& h) { h.failure = 99; }},
        {"pixel size", [](gDecodeResultHeader& h) { h.bytesPerPixel = 3; }},
        {"pixel bytes", [](gDecodeResultHeader& h) { h.pixelBytes -= 1; }},
        {"pixels past the end", [](gDecodeResultHeader& h) { h.pixelOffset += 1; }},
        {"wider than the pixels", [](gDecodeResultHeader& h) { h.width = 4; }},
        {"over the pixel limit",
         [](gDecodeResultHeader& h) {
             h.width = 100000;
             h.height = 10000;
             h.pixelBytes = uint64_t(h.width) * h.height * h.bytesPerPixel;
         }},
        {"profile past the end", [](gDecodeResultHeader& h) { h.iccBytes = 1; }},
        {"metadata offset wraps", [](gDecodeResultHeader& h) { h.metadataOffset = ~uint64_t(0); }},
        {"messages past the end", [](gDecodeResultHeader& h) { h.messagesBytes = 1000; }},
        {"no width", [](gDecodeResultHeader& h) { h.width = 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gDecodeResultHeader header = wellFormed();
        c.spoil(header);
        const gBytes bytes = bytesOf(header, width * height * bytesPerPixel);
        EXPECT_FALSE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
    }
    EXPECT_FALSE(gReadDecodeResult(good.data(), sizeof(gDecodeResultHeader) - 1, &result));
    EXPECT_FALSE(gReadDecodeResult(nullptr, 0, &result));

    // A metadata record longer than the records is refused whole.
    gDecodeResultHeader header = wellFormed();
    gMetadataRecordHeader record{};
    record.model = FIMD_COMMENTS;
    record.type = FIDT_ASCII;
    record.count = 5;
    record.keyBytes = 7;
    record.valueBytes = 500;
    header.metadataBytes = sizeof record + 7 + 5;
    header.messagesOffset = header.metadataOffset + header.metadataBytes;
    gBytes bytes = bytesOf(header, width * height * bytesPerPixel + header.metadataBytes);
    std::memcpy(bytes.data() + header.metadataOffset, &record, sizeof record);
    std::memcpy(bytes.data() + header.metadataOffset + sizeof record,
                "Comment"
                "kept",
                11);
    ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
    EXPECT_EQ(gMetadataBitmap(result), nullptr);
    // Told its true length, the same record comes through.
    record.valueBytes = 5;
    std::memcpy(bytes.data() + header.metadataOffset, &record, sizeof record);
    ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
    FIBITMAP* kept = gMetadataBitmap(result);
    ASSERT_NE(kept, nullptr);
    FITAG* comment = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, kept, "Comment", &comment));
    EXPECT_EQ(std::string(static_cast<const char*>(FreeImage_GetTagValue(comment)), 4), "kept");
    FreeImage_Unload(kept);
}

} // namespace
