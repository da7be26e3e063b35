// Photographs turned upright from their EXIF orientation, for every bitmap
// type the loader takes.

#include <gtest/gtest.h>

#include "image/decoder/orientation.h"
#include "image/freeimage_bitmap.h"
#include "tests/image/fixture_files.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Names the six pixels of a 3 x 2 bitmap by their bytes, turns it with gUprightBitmap and reads
// the names back, so a misplaced or torn pixel shows as a wrong number. MakeNamedPixels writes the
// names and PixelNames reads them, and the two must agree on the formula and on FreeImage's row
// order. The tests also settle what comes back: a new bitmap, the same one when there is nothing
// to turn, or null on failure.
struct gBitmapKind
{
    const char* name;
    FREE_IMAGE_TYPE type;
    int bpp;
};

// Tests below take entries 0 and 1 by position, so new kinds belong at the end.
const gBitmapKind kKinds[] = {
    {"grey8", FIT_BITMAP, 8},   {"rgb24", FIT_BITMAP, 24}, {"rgba32", FIT_BITMAP, 32},
    {"grey16", FIT_UINT16, 16}, {"rgb48", FIT_RGB16, 48},  {"rgba64", FIT_RGBA16, 64},
};

// The stored picture, 3 wide and 2 high, its pixels named by position:
//   0 1 2
//   3 4 5
// and how each orientation shows it (rows top first).
struct gUprightCase
{
    int orientation;
    int width;
    int height;
    std::vector<int> pixels;
};

// Entry 0 must stay orientation 1: its pixels also serve as the stored picture to compare with.
// Orientation 6 shows the left column, read upwards, as its top row: 3 0, then 4 1 and 5 2.
const gUprightCase kCases[] = {
    {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
    {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
    {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
};

int BytesPerPixel(FIBITMAP* bitmap)
{
    return static_cast<int>(FreeImage_GetBPP(bitmap) / 8);
}

// Every byte of pixel n holds 16 * (n + 1) + its place in the pixel, so a
// pixel is known by its first byte and a torn pixel shows.
FIBITMAP* MakeNamedPixels(const gBitmapKind& kind)
{
    FIBITMAP* bitmap = FreeImage_AllocateT(kind.type, 3, 2, kind.bpp);
    const int bytes = kind.bpp / 8;
    for (int row = 0; row < 2; ++row)
    {
        BYTE* line = FreeImage_GetScanLine(bitmap, 1 - row); // bottom row first
        // Pixel 5 starts at 16 * 6 = 96, and in rgba64 its eight bytes run to 103. With at most 8
        // bytes a pixel, the place stays below 16 and cannot run into the next name.
        for (int column = 0; column < 3; ++column)
            for (int b = 0; b < bytes; ++b)
                line[column * bytes + b] = static_cast<BYTE>(16 * (row * 3 + column + 1) + b);
    }
    return bitmap;
}

// The pixel names of a bitmap, rows top first; -1 for a torn pixel.
std::vector<int> PixelNames(FIBITMAP* bitmap)
{
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    const int bytes = BytesPerPixel(bitmap);
    std::vector<int> names;
    for (int row = 0; row < height; ++row)
    {
        const BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - row);
        for (int column = 0; column < width; ++column)
        {
            const BYTE* pixel = line + column * bytes;
            // A first byte of 96 gives 96 / 16 - 1 = 5. A pixel left at zero gives -1, which is
            // why names start at 16 and not at 0.
            const int name = pixel[0] / 16 - 1;
            bool whole = true;
            for (int b = 0; b < bytes; ++b)
                whole = whole && pixel[b] == 16 * (name + 1) + b;
            names.push_back(whole ? name : -1);
        }
    }
    return names;
}

TEST(UprightBitmap, EveryOrientationOfEveryTypeShowsThePixelsWhereTheyBelong)
{
    for (const gBitmapKind& kind : kKinds)
        for (const gUprightCase& expected : kCases)
        {
            SCOPED_TRACE(std::string(kind.name) + " orientation " + std::to_string(expected.orientation));
            gBitmap stored(MakeNamedPixels(kind));
            ASSERT_TRUE(stored);
            FIBITMAP* upright = gUprightBitmap(stored.get(), expected.orientation);
            ASSERT_NE(upright, nullptr);
            // Orientation 1 returns the stored bitmap itself, which `stored` already owns; a
            // second owner would free it twice.
            gBitmap owned(upright != stored.get() ? upright : nullptr);
            EXPECT_EQ(FreeImage_GetImageType(upright), kind.type);
            EXPECT_EQ(static_cast<int>(FreeImage_GetBPP(upright)), kind.bpp);
            // For 8 bits FreeImage works the colour type out from the palette, so a lost grey
            // palette shows here although type and depth agree.
            EXPECT_EQ(FreeImage_GetColorType(upright), FreeImage_GetColorType(stored.get()));
            EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(upright)), expected.width);
            EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(upright)), expected.height);
            EXPECT_EQ(PixelNames(upright), expected.pixels);
            // The decoded bitmap is left as it was.
            EXPECT_EQ(PixelNames(stored.get()), kCases[0].pixels);
        }
}

TEST(UprightBitmap, KeepsProfileMetadataAndResolutionExchangingTheSidesWhenTurned)
{
    const std::vector<unsigned char> profile = SrgbProfileBytes();
    // Orientation 1 hands back the bitmap itself (below).
    for (int orientation = 2; orientation <= 8; ++orientation)
    {
        SCOPED_TRACE(orientation);
        gBitmap stored(MakeNamedPixels(kKinds[1]));
        FreeImage_SetDotsPerMeterX(stored.get(), 11811);
        // Differs from the horizontal value, or an exchange would not show.
        FreeImage_SetDotsPerMeterY(stored.get(), 5906);
        AttachProfile(stored.get(), profile);
        FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, stored.get(), "Comment", "kept");

        // Can own the result outright, since orientations 2 to 8 give a new bitmap.
        gBitmap upright(gUprightBitmap(stored.get(), orientation));
        ASSERT_TRUE(upright);
        const bool turned = orientation >= 5; // rows and columns exchanged
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(upright.get()), turned ? 5906u : 11811u);
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(upright.get()), turned ? 11811u : 5906u);
        const FIICCPROFILE* icc = FreeImage_GetICCProfile(upright.get());
        // Must stop the test on a mismatch, because memcmp below reads this many bytes from both.
        ASSERT_EQ(icc->size, static_cast<long>(profile.size()));
        EXPECT_EQ(std::memcmp(icc->data, profile.data(), profile.size()), 0);
        FITAG* comment = nullptr;
        ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, upright.get(), "Comment", &comment));
        EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(comment)), "kept");
    }
}

TEST(UprightBitmap, UnknownOrientationsLeaveTheBitmapAsItIs)
{
    gBitmap stored(MakeNamedPixels(kKinds[0]));
    // Equal pointers, not equal pixels: nothing is copied, and a caller has to compare before
    // freeing the result.
    for (int orientation : {0, 1, 9, -6, 65535})
        EXPECT_EQ(gUprightBitmap(stored.get(), orientation), stored.get()) << orientation;
    EXPECT_EQ(gUprightBitmap(nullptr, 6), nullptr);
}

TEST(UprightBitmap, ATypeFreeImageCannotTurnGivesNull)
{
    gBitmap complex(FreeImage_AllocateT(FIT_COMPLEX, 3, 2));
    ASSERT_TRUE(complex);
    // Null here means the turn failed, unlike an unknown orientation, which gives the input back.
    EXPECT_EQ(gUprightBitmap(complex.get(), 6), nullptr);
}

} // namespace
