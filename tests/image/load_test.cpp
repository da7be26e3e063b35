// Loading photographs through FreeImage: every format the open dialog
// offers, palettes and other non-standard types, embedded profiles, damaged
// files, camera raw, progress and cancelling.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The toolkit before FreeImage, which defines _WINDOWS_.
#include "tests/support/log_recorder.h"

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/profiles/tiff_profile.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/save_grey.h"

namespace
{

// The sides differ, so swapped rows and columns show up in the tests. They are also small enough
// for the patterns below to fit a byte: x * 10 + y reaches 23 * 10 + 16 = 246 at most.
constexpr int kWidth = 24;
constexpr int kHeight = 17;

// Plain ints hold 16-bit samples, signed differences and the -1 that marks a pixel without alpha.
struct Pixel
{
    int alpha, red, green, blue;
};

// Brings the four pixel layouts to one form, chosen by the bytes per pixel, so the tests can
// compare red, green and blue without knowing the layout. Grey is repeated in all three colours
// with alpha -1. Any other size gives all zeros. GetPixelPtr takes the row first, so x and y
// change places in the calls.
Pixel PixelAt(const gImage& image, int x, int y)
{
    switch (image.GetBytesPerPixel())
    {
    case 1: {
        const int v = static_cast<const unsigned char*>(image.GetPixelPtr(y, x))[0];
        return {-1, v, v, v};
    }
    case 2: {
        const int v = static_cast<const unsigned short*>(image.GetPixelPtr(y, x))[0];
        return {-1, v, v, v};
    }
    case 4: {
        const gARGB8 p = *static_cast<const gARGB8*>(image.GetPixelPtr(y, x));
        return {p.alpha, p.red, p.green, p.blue};
    }
    case 8: {
        const gARGB16 p = *static_cast<const gARGB16*>(image.GetPixelPtr(y, x));
        return {p.alpha, p.red, p.green, p.blue};
    }
    }
    return {};
}

// The caller owns the image. A refused file gives an empty pointer, which the tests compare with
// nullptr.
std::unique_ptr<gImage> Load(const std::string& path)
{
    return std::unique_ptr<gImage>(gImage::Load(path.c_str()));
}

// Answers from a rule and records every question.
class RecordingCallBack : public gPipeLineCallBack
{
public:
    // Without a rule every question is answered with true, so the load runs to its end.
    explicit RecordingCallBack(std::function<bool(int, int)> answer = nullptr) : m_answer(std::move(answer))
    {
    }
    bool Progress(int total, int done) override
    {
        // The question is recorded before the rule is asked, so a refused one is in the list too.
        calls.emplace_back(total, done);
        return !m_answer || m_answer(total, done);
    }
    void Message(const char* text) override
    {
        messages.emplace_back(text);
    }
    std::vector<std::pair<int, int>> calls;
    std::vector<std::string> messages;

private:
    std::function<bool(int, int)> m_answer;
};

// A 2 x 2 grey TIFF that begins as a camera-raw file of one maker does: the
// TIFF header followed by that maker's mark. A TIFF reader decodes it.
std::vector<unsigned char> CameraRawBytes()
{
    // "II" makes the numbers little-endian, 42 marks a TIFF, and 16 is the offset of the first
    // directory. The mark and its padding fill the bytes from 8 to 15, so the directory written
    // next begins exactly there.
    std::vector<unsigned char> b{'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0, 0, 0, 0, 0};
    const auto put16 = [&](unsigned v) {
        b.push_back(static_cast<unsigned char>(v & 0xFF));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    const auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    struct Entry
    {
        // The tags stand in ascending order, as TIFF asks: width, height, bits per sample,
        // compression, photometric meaning, strip offset, samples per pixel, rows per strip and
        // strip byte count. The strip offset of 130 is 16 for the header and mark, 2 for the entry
        // count, 9 * 12 for the entries and 4 for the link to the next directory. Adding or
        // removing an entry moves the pixels by 12 bytes, and the offset must follow.
        unsigned tag, type, value; // type 3 short, 4 long; one value each
    } entries[] = {{256, 3, 2},   {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                   {273, 4, 130}, {277, 3, 1}, {278, 3, 2}, {279, 4, 4}};
    put16(9);
    for (const Entry& e : entries)
    {
        put16(e.tag);
        put16(e.type);
        put32(1);
        // The value field is four bytes wide even for a short. In little-endian order the low half
        // comes first, which is where a reader looks for a short, so one put32 serves both types.
        put32(e.value);
    }
    // A zero link ends the chain of directories.
    put32(0);
    b.insert(b.end(), {10, 20, 30, 40}); // the pixels, at offset 130
    return b;
}

// GoogleTest builds a new fixture object for each TEST_F, so each test works with its own folder
// member.
class Loading : public ::testing::Test
{
protected:
    gFixtureFolder folder;
};

// Saves the same pattern in each format and bit depth, loads it back and compares it pixel by
// pixel. The table also fixes the layout that each kind of file must arrive in: 24-bit colour
// takes 4 bytes per pixel, 48-bit colour takes 8, and grey keeps 1 or 2.
TEST_F(Loading, EveryOfferedFormatLoadsWithItsPixels)
{
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        FREE_IMAGE_TYPE type;
        int bpp;
        int flags;
        int bytesPerPixel;
        int scale;     // 257 where 8-bit values were widened to 16 bits
        bool grey;     // grey = the pattern's red
        bool alpha;    // alpha = 255 - x
        int tolerance; // lossy formats
    } cases[] = {
        {"grey8.tif", FIF_TIFF, FIT_BITMAP, 8, 0, 1, 1, true, false, 0},
        {"grey16.tif", FIF_TIFF, FIT_UINT16, 16, 0, 2, 257, true, false, 0},
        {"rgb8.tif", FIF_TIFF, FIT_BITMAP, 24, 0, 4, 1, false, false, 0},
        {"rgb16.tif", FIF_TIFF, FIT_RGB16, 48, 0, 8, 257, false, false, 0},
        {"rgba16.tif", FIF_TIFF, FIT_RGBA16, 64, 0, 8, 257, false, true, 0},
        {"colour.jpg", FIF_JPEG, FIT_BITMAP, 24, JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444, 4, 1, false, false, 40},
        {"grey.jpg", FIF_JPEG, FIT_BITMAP, 8, JPEG_QUALITYSUPERB, 1, 1, true, false, 40},
        {"rgba8.png", FIF_PNG, FIT_BITMAP, 32, 0, 4, 1, false, true, 0},
        {"grey16.png", FIF_PNG, FIT_UINT16, 16, 0, 2, 257, true, false, 0},
        {"rgb16.png", FIF_PNG, FIT_RGB16, 48, 0, 8, 257, false, false, 0},
        {"rgb8.psd", FIF_PSD, FIT_BITMAP, 24, 0, 4, 1, false, false, 0},
        {"grey16.psd", FIF_PSD, FIT_UINT16, 16, 0, 2, 257, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(c.type, c.bpp, kWidth, kHeight), c.format, path, c.flags));
        std::unique_ptr<gImage> image = Load(path);
        // A failed ASSERT leaves the whole test, not just this case, so the cases after it are not
        // run. It has to be an ASSERT because the next lines use the image.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetBytesPerPixel(), c.bytesPerPixel);
        // The loops below index by these constants, so a wrong size must stop the test before any
        // pixel is read.
        ASSERT_EQ(image->GetWidth(), kWidth);
        ASSERT_EQ(image->GetHeight(), kHeight);
        EXPECT_EQ(image->GetProfile(), nullptr);
        long error = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const Pixel p = PixelAt(*image, x, y);
                // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 100
                // becomes 25700, which is 0x6464, and 255 becomes 65535, the full range.
                const int r = FixtureRed(x, y) * c.scale;
                const int g = c.grey ? r : FixtureGreen(x, y) * c.scale;
                const int b = c.grey ? r : FixtureBlue(x, y) * c.scale;
                // Lossless formats must return each value exactly. The lossy ones are judged by
                // their average error after the loops.
                if (c.tolerance == 0)
                {
                    ASSERT_EQ(p.red, r) << x << ", " << y;
                    ASSERT_EQ(p.green, g) << x << ", " << y;
                    ASSERT_EQ(p.blue, b) << x << ", " << y;
                }
                error += std::abs(p.red - r) + std::abs(p.green - g) + std::abs(p.blue - b);
                if (c.alpha)
                {
                    // Alpha falls by one with each column: at x = 23 it is 232, or 232 * 257 =
                    // 59624 in 16 bits.
                    ASSERT_EQ(p.alpha, (255 - x) * c.scale) << x;
                }
            }
        // This is the mean error per channel over 24 * 17 * 3 = 1224 samples. For a tolerance of
        // 40 the limit is 10, and since the division drops the remainder, a sum of up to 13463
        // still passes.
        EXPECT_LE(error / (kWidth * kHeight * 3), c.tolerance / 4);
    }
}

// All files are written first, then loaded one at a time into the same pointer. Each one holds
// samples that are not plain grey or RGB, and must arrive as 4-byte colour or 1-byte grey that
// looks the same.
TEST_F(Loading, NonStandardTypesLoadAsWhatTheyShow)
{
    // An 8-bit colour palette, a 4-bit one, a min-is-white ramp, a two-colour bitmap.
    FIBITMAP* palette8 = FreeImage_Allocate(kWidth, kHeight, 8);
    FIBITMAP* palette4 = FreeImage_Allocate(kWidth, kHeight, 4);
    FIBITMAP* inverted = FreeImage_Allocate(kWidth, kHeight, 8);
    FIBITMAP* bilevel = FreeImage_Allocate(kWidth, kHeight, 1);
    for (int i = 0; i < 256; ++i)
    {
        // The three channels run differently, so the palette cannot pass for a grey one and
        // swapped channels would be noticed: entry 100 is red 100, green 155, blue 50.
        RGBQUAD& c = FreeImage_GetPalette(palette8)[i];
        c.rgbRed = static_cast<BYTE>(i);
        c.rgbGreen = static_cast<BYTE>(255 - i);
        c.rgbBlue = static_cast<BYTE>(i / 2);
        RGBQUAD& w = FreeImage_GetPalette(inverted)[i];
        // A grey ramp that runs backwards: index 0 is white and index 255 black.
        w.rgbRed = w.rgbGreen = w.rgbBlue = static_cast<BYTE>(255 - i);
    }
    for (int i = 0; i < 16; ++i)
    {
        RGBQUAD& c = FreeImage_GetPalette(palette4)[i];
        c.rgbRed = static_cast<BYTE>(i * 16);
        c.rgbGreen = 7;
        c.rgbBlue = static_cast<BYTE>(255 - i);
    }
    RGBQUAD* two = FreeImage_GetPalette(bilevel);
    two[0] = RGBQUAD{0, 0, 0, 0};
    two[1] = RGBQUAD{255, 255, 255, 0};
    for (int y = 0; y < kHeight; ++y)
    {
        const int line = kHeight - 1 - y;
        for (int x = 0; x < kWidth; ++x)
        {
            BYTE index8 = static_cast<BYTE>(x * 10 + y);
            FreeImage_SetPixelIndex(palette8, x, line, &index8);
            // A 4-bit index ends at 15, hence the remainder.
            BYTE index4 = static_cast<BYTE>((x + y) % 16);
            FreeImage_SetPixelIndex(palette4, x, line, &index4);
            // The ramp ignores y, so one row is enough to check it later.
            BYTE ramp = static_cast<BYTE>(x * 10);
            FreeImage_SetPixelIndex(inverted, x, line, &ramp);
            BYTE bit = static_cast<BYTE>((x + y) % 2);
            FreeImage_SetPixelIndex(bilevel, x, line, &bit);
        }
    }
    ASSERT_TRUE(SaveFixture(palette8, FIF_PNG, folder.File("palette8.png")));
    ASSERT_TRUE(SaveFixture(palette4, FIF_PNG, folder.File("palette4.png")));
    ASSERT_TRUE(SaveFixture(inverted, FIF_TIFF, folder.File("min-is-white.tif"), TIFF_NONE));
    ASSERT_TRUE(SaveFixture(bilevel, FIF_PBMRAW, folder.File("bilevel.pbm")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_FLOAT, 32, kWidth, kHeight), FIF_TIFF, folder.File("float.tif")));
    FIBITMAP* rgb565 =
        FreeImage_Allocate(kWidth, kHeight, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
    // Each pixel is one 16-bit word. Columns 0 to 11 get 0xF800, which is all five red bits, and
    // the others 0x07FF, which is all the green and blue bits and so cyan.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            reinterpret_cast<WORD*>(FreeImage_GetScanLine(rgb565, kHeight - 1 - y))[x] =
                x < kWidth / 2 ? 0xF800 : 0x07FF;
    ASSERT_TRUE(SaveFixture(rgb565, FIF_BMP, folder.File("rgb565.bmp")));
    // Samples run from -1000 in the first column to 23 * 100 - 1000 = 1300 in the last. All rows
    // are alike, so the bottom-up order does not matter here.
    FIBITMAP* signed16 = FreeImage_AllocateT(FIT_INT16, kWidth, kHeight, 16);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            reinterpret_cast<short*>(FreeImage_GetScanLine(signed16, y))[x] = static_cast<short>(x * 100 - 1000);
    ASSERT_TRUE(SaveFixture(signed16, FIF_TIFF, folder.File("signed16.tif")));

    std::unique_ptr<gImage> image = Load(folder.File("palette8.png"));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBytesPerPixel(), 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            // Repeats the index that was written, so the expected colour is the palette entry for
            // it.
            const int i = (x * 10 + y) % 256;
            const Pixel p = PixelAt(*image, x, y);
            ASSERT_EQ(p.red, i);
            ASSERT_EQ(p.green, 255 - i);
            ASSERT_EQ(p.blue, i / 2);
        }

    image = Load(folder.File("palette4.png"));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBytesPerPixel(), 4);
    // Pixel (5, 3) was given index (5 + 3) % 16 = 8, which the palette maps to red 128, green 7
    // and blue 247.
    const Pixel p4 = PixelAt(*image, 5, 3);
    EXPECT_EQ(p4.red, 8 * 16);
    EXPECT_EQ(p4.green, 7);
    EXPECT_EQ(p4.blue, 255 - 8);

    image = Load(folder.File("min-is-white.tif"));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBytesPerPixel(), 1);
    // The loaded grey is the palette's value and not the stored index: column 23 holds index 230
    // and must read 25.
    for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(PixelAt(*image, x, 4).red, 255 - x * 10);

    image = Load(folder.File("bilevel.pbm"));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBytesPerPixel(), 1);
    // The palette above made index 1 white, but a PBM file holds bits and no palette. An odd x +
    // y, such as pixel (1, 0), therefore comes back as 0.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(PixelAt(*image, x, y).red, (x + y) % 2 ? 0 : 255); // a set bit is black

    image = Load(folder.File("float.tif"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetBytesPerPixel(), 1);

    image = Load(folder.File("rgb565.bmp"));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBytesPerPixel(), 4);
    // The first and last columns lie one in each half of the picture, well away from the border
    // between them.
    const Pixel red = PixelAt(*image, 0, 5), cyan = PixelAt(*image, kWidth - 1, 5);
    EXPECT_EQ(red.red, 255);
    EXPECT_EQ(red.green, 0);
    EXPECT_EQ(cyan.red, 0);
    EXPECT_EQ(cyan.blue, 255);

    // Signed samples are scaled into 8-bit grey, darkest to lightest.
    image = Load(folder.File("signed16.tif"));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBytesPerPixel(), 1);
    // The lowest sample, -1000, must land on 0 and the highest, 1300, on 255, so the scaling
    // follows the range found in the picture and not the whole range of a short.
    EXPECT_EQ(PixelAt(*image, 0, 0).red, 0);
    EXPECT_EQ(PixelAt(*image, kWidth - 1, 0).red, 255);
}

// Covers a colour profile on 8-bit RGB and a grey one on 16-bit grey. The grey profile is built
// with a known description, which must come back exactly.
TEST_F(Loading, AnEmbeddedProfileIsKeptWhenItFitsThePixels)
{
    FIBITMAP* colour = MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight);
    AttachProfile(colour, SrgbProfileBytes());
    ASSERT_TRUE(SaveFixture(colour, FIF_TIFF, folder.File("srgb.tif")));
    FIBITMAP* grey = MakeFixtureBitmap(FIT_UINT16, 16, kWidth, kHeight);
    AttachProfile(grey, GreyProfileBytes("Test Grey"));
    ASSERT_TRUE(SaveFixture(grey, FIF_TIFF, folder.File("grey-profile.tif")));

    std::unique_ptr<gImage> image = Load(folder.File("srgb.tif"));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetProfile(), nullptr);
    EXPECT_EQ(cmsGetColorSpace(image->GetProfile()), cmsSigRgbData);
    EXPECT_TRUE(image->GetProfileDescription().Contains("sRGB")) << image->GetProfileDescription();
    EXPECT_FALSE(image->GetProfileName().empty());

    image = Load(folder.File("grey-profile.tif"));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    ASSERT_NE(image->GetProfile(), nullptr);
    EXPECT_EQ(image->GetProfileDescription(), "Test Grey");
}

// Tries the mismatch both ways round. The picture must still load, and the profile, its name and
// its description must all be empty together.
TEST_F(Loading, AProfileForOtherPixelsIsDropped)
{
    FIBITMAP* colour = MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight);
    AttachProfile(colour, GreyProfileBytes("Wrong Grey"));
    ASSERT_TRUE(SaveFixture(colour, FIF_TIFF, folder.File("rgb-with-grey-profile.tif")));
    FIBITMAP* grey = MakeFixtureBitmap(FIT_BITMAP, 8, kWidth, kHeight);
    AttachProfile(grey, SrgbProfileBytes());
    ASSERT_TRUE(SaveFixture(grey, FIF_TIFF, folder.File("grey-with-rgb-profile.tif")));

    for (const char* name : {"rgb-with-grey-profile.tif", "grey-with-rgb-profile.tif"})
    {
        SCOPED_TRACE(name);
        std::unique_ptr<gImage> image = Load(folder.File(name));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError();
        EXPECT_EQ(image->GetProfile(), nullptr);
        EXPECT_TRUE(image->GetProfileName().empty());
        EXPECT_TRUE(image->GetProfileDescription().empty());
    }
}

// The sRGB profile, its size made `bytes` by zeros after its tags.
std::vector<unsigned char> PaddedSrgbProfile(uint64_t bytes)
{
    std::vector<unsigned char> profile = SrgbProfileBytes();
    // The callers pass sizes at and just past the bound; a size below the real profile's would cut
    // its tags off.
    profile.resize(static_cast<size_t>(bytes), 0);
    // An ICC profile begins with its own size as four big-endian bytes, which must agree with the
    // new length. A size of 0x01000001, for example, is written as 1, 0, 0, 1.
    for (int i = 0; i < 4; ++i)
        profile[static_cast<size_t>(i)] = static_cast<unsigned char>(bytes >> (24 - 8 * i));
    return profile;
}

// The two files differ by one byte of profile, which fixes the bound as inclusive: a profile of
// exactly kMaxIccProfileBytes is kept, and one byte more is left out.
TEST_F(Loading, AProfilePastItsBoundIsLeftOutAndTheUserTold)
{
    FIBITMAP* within = MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight);
    AttachProfile(within, PaddedSrgbProfile(kMaxIccProfileBytes));
    ASSERT_TRUE(SaveFixture(within, FIF_TIFF, folder.File("within.tif")));
    FIBITMAP* over = MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight);
    AttachProfile(over, PaddedSrgbProfile(kMaxIccProfileBytes + 1));
    ASSERT_TRUE(SaveFixture(over, FIF_TIFF, folder.File("over.tif")));

    // The decoder reads the profile from the TIFF's bytes: past the bound,
    // it tells its size and copies none of it.
    for (const uint64_t bytes : {kMaxIccProfileBytes, kMaxIccProfileBytes + 1})
    {
        const std::vector<unsigned char> file =
            ReadBytes(folder.File(bytes > kMaxIccProfileBytes ? "over.tif" : "within.tif"));
        gTiffLibraryReading reading(file.data(), file.size(), true);
        // The two facts go together: either the left-out size is 0 and the whole profile is handed
        // over, or the size is told and the profile is empty.
        EXPECT_EQ(reading.Facts().profileLeftOutBytes, bytes > kMaxIccProfileBytes ? bytes : 0);
        EXPECT_EQ(reading.TakeProfile().size(), bytes > kMaxIccProfileBytes ? 0 : bytes);
        // Where its place in the file is known, its size is read from there.
        gTiffProfilePlace place;
        // The place is found for both files, so the size found this way does not depend on the
        // bound.
        ASSERT_TRUE(gFindTiffProfile(file.data(), file.size(), &place));
        EXPECT_EQ(place.bytes, bytes);
    }

    std::unique_ptr<gImage> image;
    {
        // This recorder serves one load in its own block, so the expected empty list speaks for
        // that load alone.
        testsupport::LogRecorder log;
        image = Load(folder.File("within.tif"));
        EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());
    }
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_NE(image->GetProfile(), nullptr);
    // The profile travels on its own: the TIFF's tag that holds it is no
    // camera data, however large, and the save of a TIFF without EXIF says
    // nothing of EXIF left out.
    {
        testsupport::LogRecorder log;
        gImageGray<unsigned short> grey;
        GreyOf(*image, &grey);
        EXPECT_TRUE(SaveGrey16(*image, &grey, folder.File("within-saved.tif").c_str(), nullptr));
        EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());
    }

    // The picture loads, its colours read as sRGB as those of any picture
    // without a profile, and the user is told why.
    testsupport::LogRecorder log;
    image = Load(folder.File("over.tif"));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_EQ(image->GetProfile(), nullptr);
    EXPECT_TRUE(image->GetProfileName().empty());
    // Comparing the whole list means exactly one warning with exactly this text. The profile is
    // one byte over the bound, yet the text says 16.1 MB: the size is rounded up so that it does
    // not read as equal to the limit it passes.
    EXPECT_EQ(log.At(wxLOG_Warning),
              std::vector<std::string>{"The photograph's colour profile was left out: at 16.1 MB it is larger than "
                                       "any real profile (at most 16 MB). Its colours are read as sRGB."});
}

// Each damaged file is made from one that is itself shown to load, so a refusal is due to the
// damage and not to the format.
TEST_F(Loading, DamagedAndRefusedFilesGiveNothing)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_PNG, folder.File("good.png")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_JPEG, folder.File("good.jpg")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_TIFF, folder.File("good.tif")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_PSD, folder.File("good.psd")));
    FIBITMAP* bilevel = FreeImage_Allocate(64, 48, 1);
    FreeImage_GetPalette(bilevel)[1] = RGBQUAD{255, 255, 255, 0};
    ASSERT_TRUE(SaveFixture(bilevel, FIF_PBMRAW, folder.File("good.pbm")));
    const std::string text = "P1\n2 2\n1 0\n0 1\n"; // the text form, which reads by characters
    WriteBytes(folder.File("good-text.pbm"), std::vector<unsigned char>(text.begin(), text.end()));

    const auto truncated = [&](const char* from, const char* to) {
        std::vector<unsigned char> bytes = ReadBytes(folder.File(from));
        // Keeps the first six tenths, so the header stays and the file ends too early. The
        // multiplication has to come first: 6 / 10 alone would be 0 in whole numbers.
        bytes.resize(bytes.size() * 6 / 10);
        WriteBytes(folder.File(to), bytes);
    };
    truncated("good.png", "truncated.png");
    truncated("good.jpg", "truncated.jpg");
    truncated("good.tif", "truncated.tif");
    truncated("good.psd", "truncated.psd");
    truncated("good.pbm", "truncated.pbm");

    // Forty bytes from one third into the file are changed while the length and the signature
    // stay. XOR with a value other than zero changes each byte it touches, whatever the byte was.
    std::vector<unsigned char> bytes = ReadBytes(folder.File("good.png"));
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 40; ++i)
        bytes[i] ^= 0x5A;
    WriteBytes(folder.File("corrupt.png"), bytes);
    // Neither the content nor the PNG reader that the name suggests can make a picture of this.
    WriteBytes(folder.File("not-an-image.png"), std::vector<unsigned char>(300, 'x'));
    WriteBytes(folder.File("empty.tif"), {});
    // A directory with an image's name: the path exists but holds no bytes to read. The ASSERT
    // makes sure it is really there, as otherwise this would be a second missing file.
    ASSERT_EQ(mkdir(folder.File("folder.tif").c_str(), 0700), 0);

    for (const char* good : {"good.png", "good.jpg", "good.tif", "good.psd", "good.pbm", "good-text.pbm"})
        EXPECT_NE(Load(folder.File(good)), nullptr) << good;
    // The last name, missing.tif, is never written.
    for (const char* bad : {"truncated.png", "truncated.jpg", "truncated.tif", "truncated.psd", "truncated.pbm",
                            "corrupt.png", "not-an-image.png", "empty.tif", "folder.tif", "missing.tif"})
        EXPECT_EQ(Load(folder.File(bad)), nullptr) << bad;
    EXPECT_EQ(gImage::Load(nullptr), nullptr);
    EXPECT_EQ(gImage::GetInstanceCount(), 8); // nothing half-built left behind
    rmdir(folder.File("folder.tif").c_str());
}

// Many JPEG files end without their end marker but hold every scan whole;
// those open as the whole file does. A file cut inside its coded data, or
// between the scans of a progressive image, is still refused.
TEST_F(Loading, AJpegWithoutItsEndMarkerOpensUnlessItsDataIsCut)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_JPEG, folder.File("baseline.jpg")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_JPEG, folder.File("progressive.jpg"),
                            JPEG_PROGRESSIVE));
    // Searches from the end for FF DA, the marker that starts a scan. Inside coded data JPEG
    // follows an FF byte with 00 or a restart marker, so a match there is not mistaken for a scan.
    // It gives 0 if nothing is found. The file needs at least two bytes, or the unsigned start
    // index would wrap; the size check before the call sees to that.
    const auto startOfLastScan = [](const std::vector<unsigned char>& bytes) {
        for (size_t i = bytes.size() - 2; i > 0; --i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
                return i;
        return size_t(0);
    };
    struct Case
    {
        const char* from;
        const char* name;
        // Gives the new length. Dropping 2 bytes removes just the end marker, dropping 12 removes
        // it and the ten bytes before it, and keeping lastScan bytes ends the file right where its
        // final scan would begin. The lambdas capture nothing, so they convert to this plain
        // function pointer.
        size_t (*keep)(const std::vector<unsigned char>&, size_t lastScan); // bytes kept
        bool opens;
    } cases[] = {
        {"baseline.jpg", "no end marker", [](const auto& b, size_t) { return b.size() - 2; }, true},
        {"progressive.jpg", "progressive, no end marker", [](const auto& b, size_t) { return b.size() - 2; }, true},
        {"baseline.jpg", "cut near the end of the data", [](const auto& b, size_t) { return b.size() - 12; }, false},
        {"progressive.jpg", "cut inside the last scan", [](const auto& b, size_t) { return b.size() - 12; }, false},
        {"progressive.jpg", "cut before the last scan", [](const auto&, size_t last) { return last; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = ReadBytes(folder.File(c.from));
        ASSERT_GT(bytes.size(), 100u);
        // The rules above count from the end of the file, so it must really end with the marker FF
        // D9. With anything after it, dropping 2 bytes would leave the marker in place.
        ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
        ASSERT_EQ(bytes.back(), 0xD9);
        const size_t lastScan = startOfLastScan(bytes);
        ASSERT_GT(lastScan, 0u);
        bytes.resize(c.keep(bytes, lastScan));
        WriteBytes(folder.File("cut.jpg"), bytes);

        std::unique_ptr<gImage> image = Load(folder.File("cut.jpg"));
        if (!c.opens)
        {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        // The comparison is with the uncut file as loaded, not with the pattern, because JPEG does
        // not return the pattern exactly. Equal bytes show that nothing was lost with the marker.
        std::unique_ptr<gImage> whole = Load(folder.File(c.from));
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(image->GetWidth(), 64);
        ASSERT_EQ(image->GetHeight(), 48);
        for (int y = 0; y < 48; ++y)
            ASSERT_EQ(std::memcmp(image->GetPixelPtr(y, 0), whole->GetPixelPtr(y, 0), 64 * 4), 0) << y;
    }
}

// The content decides first: an ordinary image opens whatever its name, and
// camera-raw content is refused whatever its name.
TEST_F(Loading, TheContentDecidesBeforeTheName)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight), FIF_JPEG, folder.File("photo.jpg")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, kWidth, kHeight), FIF_TIFF, folder.File("photo.tif")));
    WriteBytes(folder.File("jpeg.nef"), ReadBytes(folder.File("photo.jpg")));
    WriteBytes(folder.File("tiff.cr2"), ReadBytes(folder.File("photo.tif")));
    WriteBytes(folder.File("raw.cr2"), CameraRawBytes());
    WriteBytes(folder.File("raw.tif"), CameraRawBytes());
    WriteBytes(folder.File("unknown.nef"), std::vector<unsigned char>(500, 7)); // known by its name only
    // These checks set up the case: FreeImage recognises the content as raw in spite of the name,
    // and its TIFF reader could still decode it. The refusal below is then a decision and not a
    // failed decode.
    ASSERT_EQ(FreeImage_GetFileType(folder.File("raw.tif").c_str(), 0), FIF_RAW);
    FIBITMAP* asTiff = FreeImage_Load(FIF_TIFF, folder.File("raw.tif").c_str(), 0);
    ASSERT_NE(asTiff, nullptr); // what a reader by name would show
    FreeImage_Unload(asTiff);

    std::unique_ptr<gImage> renamed = Load(folder.File("jpeg.nef"));
    std::unique_ptr<gImage> original = Load(folder.File("photo.jpg"));
    ASSERT_NE(renamed, nullptr);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(renamed->GetBytesPerPixel(), 4);
    for (int y = 0; y < kHeight; ++y)
        ASSERT_EQ(std::memcmp(renamed->GetPixelPtr(y, 0), original->GetPixelPtr(y, 0), kWidth * 4), 0) << y;
    std::unique_ptr<gImage> tiff = Load(folder.File("tiff.cr2"));
    ASSERT_NE(tiff, nullptr);
    // One pixel is enough to tell the picture. TIFF is lossless here, and the grey fixture holds
    // the pattern's red.
    EXPECT_EQ(PixelAt(*tiff, 5, 3).red, FixtureRed(5, 3));

    for (const char* refused : {"raw.cr2", "raw.tif", "unknown.nef"})
        EXPECT_EQ(Load(folder.File(refused)), nullptr) << refused;
}

TEST_F(Loading, TheNameDecidesWhenTheContentIsNotRecognised)
{
    // Wireless bitmaps carry no signature: FreeImage knows them only by name.
    FIBITMAP* bilevel = FreeImage_Allocate(kWidth, kHeight, 1);
    FreeImage_GetPalette(bilevel)[1] = RGBQUAD{255, 255, 255, 0};
    BYTE white = 1;
    FreeImage_SetPixelIndex(bilevel, 3, kHeight - 1 - 2, &white);
    ASSERT_TRUE(SaveFixture(bilevel, FIF_WBMP, folder.File("plain.wbmp")));
    // The same bytes under a name that belongs to no image format. The pair shows that the name
    // alone makes the difference.
    WriteBytes(folder.File("plain.bin"), ReadBytes(folder.File("plain.wbmp")));
    ASSERT_EQ(FreeImage_GetFileType(folder.File("plain.wbmp").c_str(), 0), FIF_UNKNOWN);

    std::unique_ptr<gImage> image = Load(folder.File("plain.wbmp"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetBytesPerPixel(), 1);
    // Compares the marked pixel with its neighbour, so the test asks for a visible difference and
    // leaves open which of the two is lighter.
    EXPECT_NE(PixelAt(*image, 3, 2).red, PixelAt(*image, 4, 2).red);
    EXPECT_EQ(Load(folder.File("plain.bin")), nullptr);
}

TEST_F(Loading, NonAsciiNamesLoadInTheCLocale)
{
    // The text that setlocale returns may be overwritten by the next call, so it is copied into a
    // string before the locale changes.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    // The name is spelt as UTF-8 bytes, so it does not depend on the encoding of the source. Each
    // hex escape ends at the first character that is no hex digit, as the l after \xA4 is.
    const std::string path = folder.File("Fj\xC3\xA4ll \xE5\x86\x99\xE7\x9C\x9F.png"); // "Fjäll 写真"
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight), FIF_PNG, path));
    std::unique_ptr<gImage> image = Load(path);
    // The locale belongs to the whole process. It is put back before the checks below, since a
    // failed ASSERT would leave the test at once.
    std::setlocale(LC_ALL, locale.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), kWidth);
}

TEST_F(Loading, ReportsProgressEveryFiftyRowsAndCanBeCancelled)
{
    // With 120 rows the multiples of fifty are 0, 50 and 100, and the last stretch of 20 rows is
    // shorter than a full step.
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 10, 120), FIF_TIFF, folder.File("tall.tif")));
    {
        RecordingCallBack callBack;
        // Declared after the callback, so it is destroyed first and the callback outlives the
        // scope that points to it.
        gPipeLineCallBackScope scope(&callBack);
        std::unique_ptr<gImage> image = Load(folder.File("tall.tif"));
        ASSERT_NE(image, nullptr);
        // While the decoding process runs, the load asks (1, 0) now and then,
        // as often as the wait takes.
        std::vector<std::pair<int, int>> calls = callBack.calls;
        // The number of these waiting calls depends on time, so they are taken out before the
        // exact comparison.
        calls.erase(std::remove(calls.begin(), calls.end(), std::make_pair(1, 0)), calls.end());
        // The order matters as well: one (1, 1) before the rows, the three row reports, and one
        // (1, 1) after them. There is no (120, 120).
        const std::vector<std::pair<int, int>> expected{{1, 1}, {120, 0}, {120, 50}, {120, 100}, {1, 1}};
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(callBack.messages, std::vector<std::string>{"Load Image..."});
    }
    // Cancels at two stages: (1, 1) stops the load at its first such question, before any row is
    // reported, and (120, 50) stops it among the rows. Both must end with the same error text.
    for (const auto& refused : {std::make_pair(1, 1), std::make_pair(120, 50)})
    {
        // Answers false to the one chosen question and true to the rest, so the load is known to
        // have reached that point before it stopped.
        RecordingCallBack callBack([&](int total, int done) { return std::make_pair(total, done) != refused; });
        gPipeLineCallBackScope scope(&callBack);
        EXPECT_EQ(Load(folder.File("tall.tif")), nullptr);
        EXPECT_EQ(gImage::GetLoadError(), "loading was cancelled");
        EXPECT_EQ(gImage::GetInstanceCount(), 8);
    }
}

} // namespace
