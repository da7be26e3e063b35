// Resize front ends (fast kernels first, then the family's own resampling),
// nearest neighbour, fast resize and transposition.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/image.h"
#include "tests/image/image_test_util.h"

namespace
{

// A grey ramp with detail in both directions.
void FillPattern(gImageGray<unsigned char>& image, int width, int height)
{
    // Values run from 0 to 250, so a test can fill a destination with 0xFD (253) and know that a
    // pixel still holding it was not written. PatternAt below repeats this formula and has to
    // change with it.
    image.Create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.GetRow(y)[x] = static_cast<unsigned char>((x * 7 + y * 3) % 251);
}

TEST(ResizeFront, ReductionsOfEqualTypesUseTheFastKernels)
{
    gImageGray<unsigned char> source;
    source.Create(100, 100);
    FillBytes(source, 80);
    gImageGray<unsigned char> destination;
    destination.Create(50, 50);
    // True means a fast kernel did the work. False is not a failure here: the tests below get
    // false and still find the destination filled by the fallback.
    EXPECT_TRUE(destination.ResizeFrom(&source, nullptr));
    EXPECT_EQ(destination.GetRow(49)[49], 80);

    gImageColor<gARGB16> colour;
    colour.Create(64, 48);
    gImageColor<gARGB16> smaller;
    smaller.Create(16, 12);
    EXPECT_TRUE(smaller.ResizeFrom(&colour, nullptr));

    // The cubic kernels also enlarge.
    gImageGray<unsigned char> larger;
    // The two axes grow by different factors, 2 and 1.5.
    larger.Create(200, 150);
    EXPECT_TRUE(larger.ResizeCubicFrom(&source, nullptr));
}

TEST(ResizeFront, FastResizeRefusesWhatTheKernelsCannotDo)
{
    gImageGray<unsigned short> wide;
    wide.Create(10, 10);
    gImageGray<unsigned char> narrow;
    narrow.Create(5, 5);
    // ResizeFast has no fallback behind it, so false here means that no kernel took the pair. Both
    // kinds are asked, supersampling (false) and cubic (true).
    EXPECT_FALSE(narrow.ResizeFast(&wide, false, nullptr)); // pixel sizes differ
    EXPECT_FALSE(narrow.ResizeFast(&wide, true, nullptr));

    gImageGray<unsigned char> small;
    small.Create(10, 10);
    gImageGray<unsigned char> large;
    large.Create(20, 20);
    EXPECT_FALSE(large.ResizeFast(&small, false, nullptr)); // supersampling only reduces

    gImageColor<gRGB8> rgb;
    rgb.Create(10, 10);
    gImageColor<gRGB8> rgbSmall;
    rgbSmall.Create(5, 5);
    EXPECT_FALSE(rgbSmall.ResizeFast(&rgb, true, nullptr)); // no kernel for 3-byte pixels
}

TEST(ResizeFront, ARectangleReachingPastTheSourceIsLeftToTheFallback)
{
    gImageGray<unsigned char> source;
    FillPattern(source, 10, 10);
    // Over five destination pixels each step is 11 / 5 = 2.2 source pixels. The last one covers
    // 8.8 to 11, of which only the part up to 10 exists, so it still has source pixels to read.
    const wxRect past(0, 0, 11, 11); // one column and row more than the source has
    for (bool cubic : {false, true})
    {
        SCOPED_TRACE(cubic ? "cubic" : "supersampling");
        gImageGray<unsigned char> destination;
        destination.Create(5, 5);
        FillBytes(destination, 0xFD);
        // The refusal has to come before the fallback is tried, since a kernel given this
        // rectangle would read past the last row and column.
        EXPECT_FALSE(destination.ResizeFast(&source, cubic, &past));

        // The fallback reaches the last column and row, which lie partly inside.
        if (cubic)
            destination.ResizeCubicFrom(&source, &past);
        else
            destination.ResizeFrom(&source, &past);
        EXPECT_FALSE(AnyPixelAllBytes(destination, 0xFD));
    }
}

// The fallbacks' arithmetic written out on the pattern's values, apart from
// the image classes: destination pixel j reads source positions from j * f
// (f = 1 / scale, in float). The area average takes every source pixel its
// footprint touches and truncates the mean; the bilinear sample blends the
// two neighbours (the edge pixel alone at and beyond the last one), each
// blend truncated.
int PatternAt(int x, int y)
{
    return (x * 7 + y * 3) % 251;
}

int AreaAverageAt(int j, int i, float f, int size)
{
    // Gives the half-open range of source pixels touched by destination pixel k. At width 101, f
    // is about 0.990, so k = 1 covers 0.990 to 1.980 and takes pixels 0 and 1. In row 0 their mean
    // is (0 + 7) / 2, truncated to 3. The clamp to size matters at the last pixel, where rounding
    // in float can push the end just past 100.
    const auto range = [&](int k, int* first, int* end) {
        *first = std::max(0, static_cast<int>(std::floor(static_cast<float>(k) * f)));
        *end = std::min(size, static_cast<int>(std::ceil(static_cast<float>(k + 1) * f)));
    };
    int x0, x1, y0, y1;
    range(j, &x0, &x1);
    range(i, &y0, &y1);
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += PatternAt(x, y);
    return static_cast<int>(sum / ((x1 - x0) * (y1 - y0)));
}

int Blend(float a, float b, float t)
{
    // Equal ends are returned as they are, because the two rounded products could add up to
    // slightly less than the value and truncation would then lose a whole step.
    return a == b ? static_cast<int>(a) : static_cast<int>(static_cast<double>(a) * (1.0 - t) + (b * t));
}

int BilinearAt(int j, int i, float f, int size)
{
    // Finds the two source pixels around destination pixel k and the position between them. At
    // width 200, f is 0.5: k = 1 gives 0.5, so pixels 0 and 1 with t = 0.5, while k = 199 gives
    // 99.5, which falls to pixel 99 alone with t = 0.
    const auto bracket = [&](int k, int* low, int* high, float* t) {
        const float position = static_cast<float>(k) * f;
        *low = static_cast<int>(std::floor(position));
        *t = position - static_cast<float>(*low);
        if (*low >= size - 1)
        {
            *low = size - 1;
            *t = 0.0f;
        }
        *high = std::min(*low + 1, size - 1);
    };
    int x0, x1, y0, y1;
    float tx, ty;
    bracket(j, &x0, &x1, &tx);
    bracket(i, &y0, &y1, &ty);
    // Rows are blended first, then the two results. Each blend truncates to an int, so swapping
    // the axes could change a value by one.
    const int top = Blend(PatternAt(x0, y0), PatternAt(x1, y0), tx);
    const int bottom = Blend(PatternAt(x0, y1), PatternAt(x1, y1), tx);
    return Blend(top, bottom, ty);
}

TEST(ResizeFront, EnlargementsFallBackByTheirScale)
{
    gImageGray<unsigned char> source;
    FillPattern(source, 100, 100);
    // The first two widths lie on either side of the point where the fallback changes from area
    // average to bilinear, so moving that point past either of them breaks a case.
    struct Case
    {
        const char* name;
        int width;
        bool box; // area average, else bilinear
    } cases[] = {
        {"one percent less", 101, true},
        {"two percent more", 102, false},
        {"twice", 200, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gImageGray<unsigned char> destination;
        destination.Create(c.width, c.width);
        FillBytes(destination, 0xFD); // above every value of the pattern
        EXPECT_FALSE(destination.ResizeFrom(&source, nullptr));

        // Worked out in float as the inverse of the scale, because a footprint edge that rounds
        // differently can take in or drop a whole source pixel.
        const float f = 1.0f / (static_cast<float>(c.width) / 100.0f);
        std::vector<int> expected;
        // Row by row, the order in which GreyValues lists the pixels.
        for (int i = 0; i < c.width; ++i)
            for (int j = 0; j < c.width; ++j)
                expected.push_back(c.box ? AreaAverageAt(j, i, f, 100) : BilinearAt(j, i, f, 100));
        EXPECT_EQ(GreyValues(destination), expected);
    }
    // Written out by hand: twice as large, column 1 lies halfway between
    // source columns 0 (0) and 1 (7); column 199 is the last source pixel.
    gImageGray<unsigned char> twice;
    twice.Create(200, 200);
    twice.ResizeFrom(&source, nullptr);
    EXPECT_EQ(twice.GetRow(0)[1], 3);
    EXPECT_EQ(twice.GetRow(0)[199], PatternAt(99, 0));
}

TEST(ResizeFront, EachAxisKeepsItsOwnScale)
{
    gImageGray<unsigned char> source;
    FillGrey(source, 2,
             {0, 100, //
              200, 250});
    gImageGray<unsigned char> destination;
    destination.Create(4, 8); // twice as wide, four times as tall
    // A column step is 0.5 source pixels and a row step 0.25. Row 2 therefore lies at 0.5, between
    // 0 and 200, and row 4 exactly on source row 1. Row 7, at 1.75, is past the last row's start
    // and takes the edge pixel.
    destination.ResizeFrom(&source, nullptr);
    EXPECT_EQ(destination.GetRow(0)[2], 100);
    EXPECT_EQ(destination.GetRow(4)[0], 200);
    EXPECT_EQ(destination.GetRow(7)[3], 250);
    EXPECT_EQ(destination.GetRow(2)[0], 100); // halfway down the first column
}

TEST(ResizeFront, EqualSizesConvertBetweenPixelTypes)
{
    gImageColor<gARGB8> colour;
    colour.Create(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            // The fields run alpha, red, green, blue. Alpha is 1 here so that a copied alpha would
            // show up against the 0xEEEE expected below.
            const gARGB8 p{1, static_cast<uint8_t>(x * 100), static_cast<uint8_t>(y * 255), 255};
            colour.SetPixel(x, y, &p);
        }
    gImageColor<gARGB16> wide;
    wide.Create(3, 2);
    FillBytes(wide, 0xEE);
    EXPECT_FALSE(wide.ResizeFrom(&colour, nullptr));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            gARGB16 p;
            wide.GetPixel(x, y, &p);
            // Multiplying by 257 repeats the byte in both halves, so 100 (0x64) becomes 25700
            // (0x6464) and 255 becomes exactly 65535.
            EXPECT_EQ(p.red, x * 100 * 257);
            EXPECT_EQ(p.green, y * 65535);
            EXPECT_EQ(p.blue, 65535);
            EXPECT_EQ(p.alpha, 0xEEEE);
        }

    gImageGray<unsigned short> grey16;
    FillGrey(grey16, 2, {0x1234, 0xFFFF, 0x00FF, 0x8000});
    gImageGray<unsigned char> grey8;
    grey8.Create(2, 2);
    EXPECT_FALSE(grey8.ResizeFrom(&grey16, nullptr));
    // Narrowing keeps the high byte and does not round: 0x00FF becomes 0, not 1.
    EXPECT_EQ(GreyValues(grey8), (std::vector<int>{0x12, 0xFF, 0x00, 0x80}));

    // The cubic front end falls back to a converting nearest neighbour.
    gImageGray<unsigned char> nearest;
    nearest.Create(4, 4);
    // Each step is 2 / 4 = 0.5 source pixels, so columns 0 and 1 read source column 0 and columns
    // 2 and 3 read column 1. Rows go the same way.
    nearest.ResizeCubicFrom(&grey16, nullptr);
    EXPECT_EQ(GreyValues(nearest),
              (std::vector<int>{0x12, 0x12, 0xFF, 0xFF, 0x12, 0x12, 0xFF, 0xFF, 0, 0, 0x80, 0x80, 0, 0, 0x80, 0x80}));
}

TEST(ResizeFront, NearestFromCopiesRowsAtScaleOne)
{
    gImageGray<unsigned char> source;
    FillPattern(source, 20, 12);
    gImageGray<unsigned char> destination;
    destination.Create(10, 5);
    // The rectangle is as large as the destination, so the scale is 1 and destination (0, 0) reads
    // source (2, 3).
    const wxRect rect(2, 3, 10, 5);
    ASSERT_TRUE(destination.NearestFrom(&source, &rect));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(destination.GetRow(y)[x], source.GetRow(3 + y)[2 + x]);

    // The sizes match, so only the differing pixel type can cause the refusal.
    gImageGray<unsigned short> other;
    other.Create(10, 5);
    EXPECT_FALSE(destination.NearestFrom(&other, nullptr));
}

TEST(ResizeFront, NearestFromClipsRectanglesOutsideTheSource)
{
    gImageGray<unsigned char> source;
    FillPattern(source, 6, 4);
    struct Case
    {
        const char* name;
        wxRect rect;
        int width, height;
    } cases[] = {
        {"left of and above the source", wxRect(-2, -1, 4, 3), 4, 3},
        {"right of and below the source", wxRect(4, 2, 5, 5), 5, 5},
        {"scaled, starting outside", wxRect(-3, -3, 6, 6), 12, 12},
        {"wholly outside", wxRect(50, 50, 3, 3), 3, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gImageGray<unsigned char> destination;
        destination.Create(c.width, c.height);
        FillBytes(destination, 0xEE);
        // True is expected even for the rectangle wholly outside, where no pixel is written.
        ASSERT_TRUE(destination.NearestFrom(&source, &c.rect));
        const float fx = static_cast<float>(c.rect.width) / c.width;
        const float fy = static_cast<float>(c.rect.height) / c.height;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                // Floor, not a plain cast, which would round toward zero. In the scaled case x = 5
                // lies at 5 * 0.5 - 3 = -0.5: floor gives -1, outside, while a cast would give
                // column 0.
                const int sx = static_cast<int>(std::floor(x * fx + c.rect.x));
                const int sy = static_cast<int>(std::floor(y * fy + c.rect.y));
                const bool inside = sx >= 0 && sy >= 0 && sx < 6 && sy < 4;
                // Source values here reach only 5 * 7 + 3 * 3 = 44, so 0xEE (238) can only be the
                // fill left in place.
                EXPECT_EQ(destination.GetRow(y)[x], inside ? source.GetRow(sy)[sx] : 0xEE) << x << ", " << y;
            }
    }
}

TEST(Transpose, ExchangesRowsAndColumnsOfGreyImages)
{
    gImageGray<unsigned char> image;
    FillPattern(image, 5, 3);
    const std::vector<int> before = GreyValues(image);
    image.SetProfile(cmsCreate_sRGBProfile());
    const cmsHPROFILE profile = image.GetProfile();

    ASSERT_TRUE(image.Transpose());
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetHeight(), 5);
    // Rows of three one-byte pixels are padded to 8 bytes, so rows have to be reached through
    // GetRow and not by width.
    EXPECT_EQ(image.GetStride(), 8);
    // The same handle is expected, not a copy of the profile.
    EXPECT_EQ(image.GetProfile(), profile);
    // The old image was 5 wide, so its pixel in row x, column y is before[x * 5 + y]. The new last
    // pixel, x = 2 and y = 4, is before[14], the old last one.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.GetRow(y)[x], before[x * 5 + y]);

    gImageGray<unsigned short> wide;
    wide.Create(5, 3);
    // Only the 8-bit grey image is transposed in this test; the 16-bit one is refused and keeps
    // its size.
    EXPECT_FALSE(wide.Transpose());
    EXPECT_EQ(wide.GetWidth(), 5);
    gImageGray<unsigned char> empty;
    EXPECT_FALSE(empty.Transpose());
}

} // namespace
