// Area average, bilinear sample, box and bilinear resampling, pixel-size
// conversion.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/image.h"
#include "tests/image/image_test_util.h"

namespace
{

TEST(Sampling, LerpTruncatesTowardZero)
{
    // The exact results are 15, 0.999 and 175. The second shows that the fraction is dropped, not
    // rounded, and the third that the ends may be given in falling order.
    EXPECT_EQ(gImage::Lerp(10, 20, 0.5f), 15);
    EXPECT_EQ(gImage::Lerp(0, 1, 0.999f), 0);
    EXPECT_EQ(gImage::Lerp(200, 100, 0.25f), 175);
    // Equal ends give the end itself at every position (flat areas keep their value).
    for (float t : {0.1f, 0.3f, 0.7f, 0.9f})
    {
        EXPECT_EQ(gImage::Lerp(255, 255, t), 255) << t;
        EXPECT_EQ(gImage::Lerp(65535, 65535, t), 65535) << t;
    }
}

TEST(Sampling, AverageAreaTakesEveryTouchedPixelWhole)
{
    gImageGray<unsigned char> image;
    FillGrey(image, 3,
             {1, 2, 9, //
              3, 5, 9, //
              9, 9, 9});
    // Corners are in source pixels, and a pixel touched in part counts in full. The shifted square
    // touches columns 0 and 1 of rows 0 and 1, so (1 + 2 + 3 + 5) / 4 = 2.75 becomes 2. Clipping 2
    // to 7 leaves only pixel (2, 2), and clipping -3 to 1 only pixel (0, 0).
    struct Case
    {
        const char* name;
        float x0, y0, x1, y1;
        int expected; // -1: nothing written
    } cases[] = {
        {"four pixels under a shifted square", 0.5f, 0.5f, 1.5f, 1.5f, 2},
        {"one pixel", 1, 1, 2, 2, 5},
        {"clipped at the right and bottom", 2, 2, 7, 7, 9},
        {"clipped at the left and top", -3, -3, 1, 1, 1},
        {"starting at the width", 3, 0, 4, 1, -1},
        {"starting beyond the width", 5, 0, 6, 2, -1},
        {"empty extent", 1, 1, 1, 1, -1},
        {"not a number", std::nanf(""), 0, 1, 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A value found in no case's expected result, so an untouched output can be told from a
        // written one.
        unsigned char out = 123;
        const bool written = image.AverageArea(c.x0, c.y0, c.x1, c.y1, &out);
        EXPECT_EQ(written, c.expected >= 0);
        EXPECT_EQ(out, c.expected >= 0 ? c.expected : 123);
    }
}

TEST(Sampling, AverageAreaOfColourLeavesAlpha)
{
    gImageColor<gARGB16> image;
    image.Create(2, 1);
    // The blues add up to 131069, more than 16 bits hold, so the sum needs a wider type than the
    // channel. Half of it is 65534.5, truncated to 65534, as red goes from 150.5 to 150.
    const gARGB16 a{1, 100, 200, 65535}, b{2, 201, 300, 65534};
    image.SetPixel(0, 0, &a);
    image.SetPixel(1, 0, &b);
    // Alpha starts at 777, far from both source alphas and their mean, so the check shows it was
    // left alone.
    gARGB16 out{777, 0, 0, 0};
    ASSERT_TRUE(image.AverageArea(0, 0, 2, 1, &out));
    EXPECT_EQ(out.alpha, 777);
    EXPECT_EQ(out.red, 150);
    EXPECT_EQ(out.green, 250);
    EXPECT_EQ(out.blue, 65534);
}

TEST(Sampling, BilinearSampleClampsToTheEdges)
{
    gImageGray<unsigned char> image;
    FillGrey(image, 2,
             {10, 20, //
              30, 40});
    // Whole coordinates fall on a pixel itself, not between two. At (0.5, 0.5) the rows give 15
    // and 35, then 25. At (1.5, 0.5) the column is held at the last one, so only 20 and 40 are
    // blended, giving 30. 1e30 does not fit in an int, so it has to be clamped before any
    // conversion to one.
    struct Case
    {
        float x, y;
        int expected;
    } cases[] = {
        {0.5f, 0, 15},  {0, 0.5f, 20},    {0.5f, 0.5f, 25}, {1, 0, 20},   // last column: the edge pixel
        {1, 1, 40},     {1.5f, 0.5f, 30}, {0.5f, 7, 35},    {-4, -4, 10}, // beyond the edges
        {1e30f, 0, 20},
    };
    for (const Case& c : cases)
    {
        unsigned char out = 0;
        ASSERT_TRUE(image.SampleBilinear(c.x, c.y, &out)) << c.x << ", " << c.y;
        EXPECT_EQ(out, c.expected) << c.x << ", " << c.y;
    }
    gImageGray<unsigned char> empty;
    unsigned char out = 9;
    // An empty image has no edge pixel to clamp to, so the call returns false and leaves the
    // output as it was.
    EXPECT_FALSE(empty.SampleBilinear(0, 0, &out));
    EXPECT_EQ(out, 9);
}

TEST(Sampling, ResampleBoxReducesToBlockMeans)
{
    gImageGray<unsigned char> source;
    FillGrey(source, 4,
             {1, 2, 10, 11,   //
              3, 5, 12, 14,   //
              0, 0, 100, 100, //
              0, 1, 100, 101});
    gImageGray<unsigned char> destination;
    destination.Create(2, 2);
    // At scale 0.5 each destination pixel covers a 2 by 2 block. The sums 11, 47, 1 and 401
    // divided by 4 and truncated give 2, 11, 0 and 100.
    destination.ResampleBox(&source, 0.5f, 0.5f, nullptr);
    EXPECT_EQ(GreyValues(destination), (std::vector<int>{2, 11, 0, 100}));
}

TEST(Sampling, ResampleBoxEnlargingAveragesTheTouchedPixels)
{
    gImageGray<unsigned char> source;
    FillGrey(source, 2, {10, 20});
    gImageGray<unsigned char> destination;
    destination.Create(3, 1);
    // Footprints of 2/3 pixel: [0, .67) takes 10, [.67, 1.33) takes both, [1.33, 2) takes 20.
    destination.ResampleBox(&source, 1.5f, 1.0f, nullptr);
    EXPECT_EQ(GreyValues(destination), (std::vector<int>{10, 15, 20}));
}

TEST(Sampling, ResampleBilinearWritesEveryPixel)
{
    gImageGray<unsigned char> source;
    FillGrey(source, 3,
             {0, 30, 60, //
              90, 120, 150});
    struct Case
    {
        const char* name;
        int width, height;
        float xScale, yScale;
    } cases[] = {
        {"copy at scale 1", 3, 2, 1, 1},
        {"enlarged twice", 6, 4, 2, 2},
        {"each axis its own scale", 9, 8, 3, 4},
        {"beyond the source", 10, 10, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gImageGray<unsigned char> destination;
        destination.Create(c.width, c.height);
        FillBytes(destination, 0xEE);
        // The scales are passed apart from the destination's size, so the two need not agree. In
        // the last case columns 3 to 9 and rows 2 to 9 lie beyond the source and repeat its edge.
        // Source values end at 150, so 0xEE (238) can only be an unwritten pixel.
        destination.ResampleBilinear(&source, c.xScale, c.yScale, nullptr);
        EXPECT_FALSE(AnyPixelAllBytes(destination, 0xEE));
        // The far corner is the source's far corner in every case.
        EXPECT_EQ(destination.GetRow(c.height - 1)[c.width - 1], 150);
    }

    gImageGray<unsigned char> copy;
    copy.Create(3, 2);
    copy.ResampleBilinear(&source, 1, 1, nullptr);
    EXPECT_EQ(GreyValues(copy), GreyValues(source));

    gImageGray<unsigned char> doubled;
    doubled.Create(6, 1);
    doubled.ResampleBilinear(&source, 2, 2, nullptr);
    // The columns lie at 0, 0.5, 1, 1.5, 2 and 2.5 in source row 0. The last is past the start of
    // the final pixel, so it repeats 60 instead of blending toward something outside.
    EXPECT_EQ(GreyValues(doubled), (std::vector<int>{0, 15, 30, 45, 60, 60}));
}

TEST(Sampling, ResampleBilinearWithConversionWritesEveryPixel)
{
    gImageGray<unsigned char> source;
    FillGrey(source, 2,
             {0, 255, //
              255, 0});
    gImageGray<unsigned char> grey;
    grey.Create(5, 5);
    // The plain grey result serves as the reference for the converting run below, so the two calls
    // must keep the same scales.
    grey.ResampleBilinear(&source, 2.5f, 2.5f, nullptr);
    gImageColor<gARGB16> destination;
    destination.Create(5, 5);
    FillBytes(destination, 0xEE);
    destination.ResampleBilinear(&source, 2.5f, 2.5f, nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
        {
            gARGB16 p;
            destination.GetPixel(x, y, &p);
            EXPECT_EQ(p.alpha, 0xEEEE);
            // The expected value is the grey result, already truncated to 8 bits, times 257.
            // Blending in 16 bits and truncating afterwards would differ wherever the blend has a
            // fraction.
            const int expected = grey.GetRow(y)[x] * 257;
            EXPECT_EQ(p.red, expected) << x << ", " << y;
            EXPECT_EQ(p.green, expected);
            EXPECT_EQ(p.blue, expected);
        }
    // Column 4 lies at 4 / 2.5 = 1.6, past the start of the last source column, so it takes that
    // column's 255 unblended.
    EXPECT_EQ(grey.GetRow(0)[4], 255); // the right edge, taken from the last column
}

// One pixel of `From` resampled at scale 1 into a pre-filled pixel of `To`.
template <class To, class From> To Convert(const From& pixel, const To& before)
{
    // A typed pointer beside the owner, because SetPixel is given a From here while the owner
    // knows only the base class.
    gImageBuffer<From>* source;
    std::unique_ptr<gImage> sourceOwner;
    // Number types get the grey image and pixel structs the colour one. The choice is made at
    // compile time, so the class that does not suit the type is never instantiated.
    if constexpr (std::is_arithmetic_v<From>)
        sourceOwner = std::make_unique<gImageGray<From>>();
    else
        sourceOwner = std::make_unique<gImageColor<From>>();
    source = static_cast<gImageBuffer<From>*>(sourceOwner.get());
    source->Create(1, 1);
    source->SetPixel(0, 0, &pixel);

    std::unique_ptr<gImage> destination;
    if constexpr (std::is_arithmetic_v<To>)
        destination = std::make_unique<gImageGray<To>>();
    else
        destination = std::make_unique<gImageColor<To>>();
    destination->Create(1, 1);
    // The pixel is filled beforehand so that the caller can see which channels a conversion leaves
    // alone, or that nothing was written at all.
    destination->SetPixel(0, 0, &before);
    // With one pixel on each side and scale 1, the average is the source pixel itself, so only the
    // conversion can change the value.
    destination->ResampleBox(source, 1, 1, nullptr);
    To after;
    destination->GetPixel(0, 0, &after);
    return after;
}

TEST(Sampling, PixelSizeConversions)
{
    // Widening keeps white white.
    EXPECT_EQ(Convert<unsigned short>((unsigned char)255, (unsigned short)0), 65535);
    EXPECT_EQ(Convert<unsigned short>((unsigned char)1, (unsigned short)0), 257);
    EXPECT_EQ(Convert<unsigned char>((unsigned short)0xABCD, (unsigned char)0), 0xAB);

    // Alpha stays at the destination's 4321; the source's 9 is not carried over. Green 128 becomes
    // 128 * 257 = 32896.
    const gARGB16 wide = Convert<gARGB16>(gARGB8{9, 255, 128, 0}, gARGB16{4321, 1, 1, 1});
    EXPECT_EQ(wide.alpha, 4321);
    EXPECT_EQ(wide.red, 65535);
    EXPECT_EQ(wide.green, 128 * 257);
    EXPECT_EQ(wide.blue, 0);

    // Each channel keeps its high byte: 0x8080 gives 0x80, and 0x00FF gives 0 without rounding up.
    const gARGB8 narrow = Convert<gARGB8>(gARGB16{1, 65535, 0x8080, 0x00FF}, gARGB8{77, 1, 1, 1});
    EXPECT_EQ(narrow.alpha, 77);
    EXPECT_EQ(narrow.red, 255);
    EXPECT_EQ(narrow.green, 0x80);
    EXPECT_EQ(narrow.blue, 0);

    // A grey value goes to red, green and blue alike, and alpha again keeps what the destination
    // held.
    const gARGB8 fromGrey = Convert<gARGB8>((unsigned char)200, gARGB8{42, 0, 0, 0});
    EXPECT_EQ(fromGrey.alpha, 42);
    EXPECT_EQ(fromGrey.red, 200);
    EXPECT_EQ(fromGrey.green, 200);
    EXPECT_EQ(fromGrey.blue, 200);
    EXPECT_EQ(Convert<gARGB8>((unsigned short)0xFF01, gARGB8{}).green, 0xFF);
    EXPECT_EQ(Convert<gARGB16>((unsigned char)255, gARGB16{}).blue, 65535);

    EXPECT_EQ(Convert<unsigned char>(gARGB16{0, 65535, 65535, 65535}, (unsigned char)0), 255);
    // Red alone gives 73, where equal weights would give 255 / 3 = 85, so the channels count
    // unequally. The line above still needs white to come out as 255, so the weights must not lose
    // a step to truncation.
    EXPECT_EQ(Convert<unsigned char>(gARGB8{0, 255, 0, 0}, (unsigned char)0), 73);

    // Float channels run from 0 to 1, so 51 becomes 51 / 255 = 0.2. That has no exact float form,
    // hence the looser comparison for green.
    const gARGB32 unit = Convert<gARGB32>(gARGB8{0, 255, 51, 0}, gARGB32{0.5f, 0, 0, 0});
    EXPECT_EQ(unit.alpha, 0.5f);
    EXPECT_EQ(unit.red, 1.0f);
    EXPECT_FLOAT_EQ(unit.green, 0.2f);
    EXPECT_EQ(Convert<gARGB32>(gARGB16{0, 65535, 0, 0}, gARGB32{}).red, 1.0f);

    // Pairs without a conversion write nothing.
    EXPECT_EQ(Convert<unsigned short>(gARGB16{0, 9, 9, 9}, (unsigned short)1234), 1234);
    // The source values differ from those already in the destination, so any write would show.
    EXPECT_EQ(Convert<unsigned char>(gRGB8{9, 9, 9}, (unsigned char)12), 12);
    EXPECT_EQ(Convert<gRGB8>(gARGB8{9, 9, 9, 9}, gRGB8{1, 2, 3}).red, 1);
}

TEST(Sampling, LabImagesAreNeverResampled)
{
    gImageVirtual<gLab> lab;
    lab.Create(2, 2);
    const gLab mid{50, 10, -10};
    lab.SetPixel(0, 0, &mid);
    // Output values unlike those of the source pixel, so a refused call that still wrote would be
    // noticed.
    gLab out{1, 2, 3};
    EXPECT_FALSE(lab.AverageArea(0, 0, 2, 2, &out));
    EXPECT_FALSE(lab.SampleBilinear(0, 0, &out));
    EXPECT_EQ(out.L, 1);

    gImageVirtual<gLab> other;
    other.Create(2, 2);
    FillBytes(other, 0x11);
    // These two results are not checked here, so the fill is the evidence: after all four calls no
    // pixel may have been zeroed and 0x11 must still be found.
    other.ResampleBox(&lab, 1, 1, nullptr);
    other.ResampleBilinear(&lab, 1, 1, nullptr);
    EXPECT_FALSE(other.ResizeFrom(&lab, nullptr));
    EXPECT_FALSE(other.ResizeCubicFrom(&lab, nullptr));
    EXPECT_FALSE(AnyPixelAllBytes(other, 0x00));
    EXPECT_TRUE(AnyPixelAllBytes(other, 0x11));

    // Nor does a grey image read Lab pixels.
    gImageGray<unsigned char> grey;
    grey.Create(2, 2);
    FillBytes(grey, 0x22);
    grey.ResampleBox(&lab, 1, 1, nullptr);
    EXPECT_EQ(GreyValues(grey), (std::vector<int>{0x22, 0x22, 0x22, 0x22}));
}

TEST(Sampling, ZoomedAccessAtZoomOneReadsThePixel)
{
    gImageGray<unsigned short> image;
    FillGrey(image, 2, {100, 200, 300, 400});
    unsigned short out = 0;
    // No zoom is set beforehand, so the test relies on a new image starting at zoom one. The
    // coordinates are x, then y: (0, 1) is 300 and (1, 0) is 200, so swapped axes would fail.
    image.GetZoomedPixel(1, 1, &out);
    EXPECT_EQ(out, 400);
    image.GetZoomedAverage(0, 1, &out);
    EXPECT_EQ(out, 300);
    image.GetMagnifiedPixel(1, 0, &out);
    EXPECT_EQ(out, 200);
}

} // namespace
