// Image classes: buffers, strides, pixel access, grey values, adoption.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/image/image_test_util.h"

namespace
{

// Drives the image classes through creation, pixel access, grey conversion and adoption, and
// checks the memory behind them as well as the values returned. An image starts without a buffer;
// Create gives it one of its own or wraps the caller's, and Adopt moves either kind to another
// image together with its ownership. Where a test compares addresses or reads the caller's vector
// after a scope closes, the order matters: the images must be destroyed before the check means
// anything. FillBytes and AnyPixelAllBytes work as a pair, the first marking pixels and the second
// finding marks that survived.
struct StrideCase
{
    const char* name;
    // A plain function pointer returning the base class, so one table can hold a maker for every
    // pixel type.
    std::unique_ptr<gImage> (*make)();
    int width;
    int bytesPerPixel;
    // Bytes from one row to the next: width times bytesPerPixel, rounded up to a multiple of 8.
    // Three RGB8 pixels take 9 bytes and so get 16.
    int stride;
};

template <class I> std::unique_ptr<gImage> Make()
{
    return std::make_unique<I>();
}

TEST(ImageBuffer, OwnedRowsArePaddedToEightBytesAndZeroFilled)
{
    // Widths of 3, 8 and 9 fall below, on and just past the 8-byte boundary. In the last row 21846
    // is the smallest width that works: 21846 * 24 * 2 is 1048608 bytes, 32 more than a megabyte,
    // while 21845 would stay under it.
    const StrideCase cases[] = {
        {"grey 8, width 3", Make<gImageGray<unsigned char>>, 3, 1, 8},
        {"grey 8, width 8", Make<gImageGray<unsigned char>>, 8, 1, 8},
        {"grey 8, width 9", Make<gImageGray<unsigned char>>, 9, 1, 16},
        {"grey 16", Make<gImageGray<unsigned short>>, 3, 2, 8},
        {"RGB8", Make<gImageColor<gRGB8>>, 3, 3, 16},
        {"ARGB8", Make<gImageColor<gARGB8>>, 3, 4, 16},
        {"ARGB16", Make<gImageColor<gARGB16>>, 3, 8, 24},
        {"ARGB32", Make<gImageColor<gARGB32>>, 3, 16, 48},
        {"ARGB64", Make<gImageColor<gARGB64>>, 3, 32, 96},
        {"Lab", Make<gImageVirtual<gLab>>, 3, 24, 72},
        // Two rows of more than a megabyte: mapped from the system.
        {"Lab, past a megabyte", Make<gImageVirtual<gLab>>, 21846, 24, 524304},
    };
    for (const StrideCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<gImage> image = c.make();
        EXPECT_FALSE(image->IsValid());
        image->Create(c.width, 2);
        ASSERT_TRUE(image->IsValid());
        EXPECT_EQ(image->GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(image->GetStride(), c.stride);
        EXPECT_TRUE(image->OwnsBuffer());
        // GetPixelPtr takes the row first, then the column, the reverse of GetPixel and SetPixel.
        // Row 1, column 1 therefore lies one stride plus one pixel past the start.
        EXPECT_EQ(static_cast<unsigned char*>(image->GetPixelPtr(1, 1)) - static_cast<unsigned char*>(image->GetData()),
                  c.stride + c.bytesPerPixel);
        const unsigned char* bytes = static_cast<const unsigned char*>(image->GetData());
        // Runs over the whole stride of both rows, so the padding must be zero too, not just the
        // pixels.
        for (int i = 0; i < c.stride * 2; ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(ImageBuffer, CreateAgainReplacesTheBuffer)
{
    gImageGray<unsigned char> image;
    image.Create(4, 4);
    FillBytes(image, 7);
    image.Create(9, 3);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 9);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetStride(), 16);
    EXPECT_FALSE(AnyPixelAllBytes(image, 7));

    // A buffer of more than a megabyte, made again at the same size.
    image.Create(1500, 1000);
    FillBytes(image, 7);
    // At 1504 bytes a row the size is unchanged, the case in which keeping the old memory without
    // clearing it would leave the 7s in place.
    image.Create(1500, 1000);
    ASSERT_TRUE(image.IsValid());
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            ASSERT_EQ(*static_cast<const unsigned char*>(image.GetPixelPtr(y, x)), 0) << x << ", " << y;
}

TEST(ImageBuffer, SizesBeyondOneBufferLeaveNoBuffer)
{
    // A 32-byte pixel makes the limits easy to reach: 2^26 * 32 is 2^31, one more than a signed
    // 32-bit stride can hold.
    struct Case
    {
        const char* name;
        int width, height;
    } cases[] = {
        {"stride beyond 32 bits", 1 << 26, 1},         // 2 GiB per row of 32-byte pixels
        {"buffer of 4 GiB or more", 1 << 16, 1 << 11}, // exactly 4 GiB
        {"empty", 0, 5},
        {"negative", -3, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gImageColor<gARGB64> image;
        image.Create(c.width, c.height);
        EXPECT_FALSE(image.IsValid());
        // The requested size is kept even though there is no buffer, so IsValid, not the width or
        // height, tells whether there are pixels to touch.
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_TRUE(image.OwnsBuffer());
    }
}

TEST(ImageBuffer, CallersBufferKeepsItsStrideAndOutlivesTheImage)
{
    std::vector<unsigned char> pixels(64, 0x5A);
    {
        gImageColor<gRGB8> image;
        // A stride of 0 means tightly packed rows: 3 pixels of 3 bytes give 9, without the
        // rounding to 8 that owned buffers get.
        image.Create(3, 2, pixels.data(), 0);
        EXPECT_EQ(image.GetStride(), 9);
        EXPECT_FALSE(image.OwnsBuffer());
        const gRGB8 red{255, 0, 0};
        // Column 0 of row 1 starts at byte 9, so red lands there and the zero green at byte 10,
        // which is read once the image is gone.
        image.SetPixel(0, 1, &red);
        EXPECT_EQ(pixels[9], 255);

        gImageGray<unsigned char> wide;
        wide.Create(3, 2, pixels.data(), 32);
        EXPECT_EQ(wide.GetStride(), 32);
    }
    EXPECT_EQ(pixels[10], 0);
    EXPECT_EQ(pixels[63], 0x5A); // still ours, never freed by the images
}

TEST(ImageBuffer, PixelAccessOutsideTheImageDoesNothing)
{
    gImageColor<gARGB8> image;
    image.Create(2, 2);
    const gARGB8 white{255, 255, 255, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.SetPixel(x, y, &white);

    // Pairs of x and y, one step past each edge. The last has an x whose byte offset, 2^30 * 4,
    // wraps to 0 in 32 bits and would pass for the first pixel of row 1.
    const int outside[][2] = {{2, 0}, {-1, 0}, {0, 2}, {0, -1}, {1 << 30, 1}};
    for (const auto& at : outside)
    {
        // Distinct values that GetPixel must leave as they are when the position is outside.
        gARGB8 p{1, 2, 3, 4};
        image.GetPixel(at[0], at[1], &p);
        EXPECT_EQ(p.alpha, 1);
        EXPECT_EQ(p.blue, 4);
        image.SetPixel(at[0], at[1], &p);
    }
    EXPECT_FALSE(AnyPixelAllBytes(image, 0)); // no write landed in padding or elsewhere
    EXPECT_EQ(image.GetPixelPtr(2, 0), nullptr);
    EXPECT_EQ(image.GetPixelPtr(-1, 0), nullptr);
    EXPECT_NE(image.GetPixelPtr(1, 0), nullptr);
}

TEST(ImageBuffer, GreyValueOfEachPixelType)
{
    // None of these images is created: GetGray works on the pixel it is handed, not on the image's
    // buffer.
    gImageGray<unsigned char> grey8;
    gImageGray<unsigned short> grey16;
    gImageColor<gARGB8> argb8;
    gImageColor<gARGB16> argb16;
    gImageColor<gRGB8> rgb8;
    gImageVirtual<gLab> lab;

    const unsigned char g8 = 200;
    const unsigned short g16 = 60000;
    EXPECT_EQ(grey8.GetGray(&g8), 200);
    EXPECT_EQ(grey16.GetGray(&g16), 60000);

    // The weighted sum is cut down to an integer, not rounded, which is why three channels of 1
    // give 0 and 16-bit white below gives 65534.
    struct Case8
    {
        gARGB8 pixel;
        int grey;
    } cases8[] = {
        {{0, 255, 0, 0}, 73},
        {{0, 1, 1, 1}, 0}, // the weights in doubles add up to just below 1
        {{0, 255, 255, 255}, 255},
        {{9, 0, 0, 0}, 0}, // alpha plays no part
    };
    for (const Case8& c : cases8)
        EXPECT_EQ(argb8.GetGray(&c.pixel), c.grey);

    const gARGB16 white16{0, 65535, 65535, 65535};
    EXPECT_EQ(argb16.GetGray(&white16), 65534);
    const gRGB8 anyRgb{200, 100, 50};
    // For gRGB8 and gLab pixels GetGray gives 0 even when the colour is not black.
    EXPECT_EQ(rgb8.GetGray(&anyRgb), 0);
    const gLab anyLab{50, 1, 2};
    EXPECT_EQ(lab.GetGray(&anyLab), 0);
}

TEST(ImageBuffer, AdoptMovesBufferOwnershipAndProfile)
{
    gImageGray<unsigned char> donor;
    FillGrey(donor, 2, {1, 2, 3, 4});
    donor.SetProfile(cmsCreate_sRGBProfile());
    const cmsHPROFILE donorProfile = donor.GetProfile();
    // Noted before the adoption, since the donor no longer has the pointer afterwards; finding the
    // same address in the adopter proves a move, not a copy.
    void* const pixels = donor.GetData();

    gImageGray<unsigned char> adopter;
    adopter.Create(5, 5);
    adopter.SetProfile(cmsCreate_sRGBProfile()); // closed by the adoption, or the leak checker complains

    ASSERT_TRUE(adopter.Adopt(&donor));
    EXPECT_EQ(adopter.GetData(), pixels);
    EXPECT_TRUE(adopter.OwnsBuffer());
    EXPECT_EQ(adopter.GetWidth(), 2);
    EXPECT_EQ(adopter.GetHeight(), 2);
    EXPECT_EQ(adopter.GetStride(), 8);
    EXPECT_EQ(adopter.GetProfile(), donorProfile);
    EXPECT_EQ(GreyValues(adopter), (std::vector<int>{1, 2, 3, 4}));

    EXPECT_FALSE(donor.IsValid());
    EXPECT_EQ(donor.GetPixelPtr(0, 0), nullptr);
    EXPECT_EQ(donor.GetWidth(), 0);
    EXPECT_EQ(donor.GetProfile(), nullptr);

    // Adopting from itself changes nothing.
    EXPECT_TRUE(adopter.Adopt(&adopter));
    // An adoption normally drops the adopter's old buffer and empties the donor, either of which
    // would lose the pixels here if both were the same image.
    EXPECT_EQ(adopter.GetData(), pixels);
    EXPECT_EQ(GreyValues(adopter), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ImageBuffer, AdoptedCallersBufferStaysTheCallers)
{
    std::vector<unsigned char> pixels(16, 3);
    gImageGray<unsigned char> adopter;
    {
        gImageGray<unsigned char> donor;
        // Four rows with a stride of 4 fill the 16 bytes exactly. The donor is destroyed at the
        // end of this scope, while the adopter goes on using the vector.
        donor.Create(4, 4, pixels.data(), 4);
        ASSERT_TRUE(adopter.Adopt(&donor));
    }
    EXPECT_FALSE(adopter.OwnsBuffer());
    EXPECT_EQ(adopter.GetData(), pixels.data());
    adopter.FreeBuffer(); // must not free the caller's memory
    EXPECT_FALSE(adopter.IsValid());
    EXPECT_EQ(pixels[15], 3);
}

// Whether the page holding `address` is mapped in this process.
bool PageMapped(const void* address)
{
    // The page size is a power of two, so clearing the low bits rounds an address down to its
    // page, as mincore requires: with 4096-byte pages 0x7010 becomes 0x7000.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    // mincore fails when the range is not mapped, so only its return value counts; the residency
    // byte is just somewhere for it to write.
    return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1)), page, &resident) == 0;
}

TEST(ImageBuffer, AnAdoptedMappingGoesBackToTheSystemWithItsNewOwner)
{
    // A buffer past a megabyte is mapped from the system: handed on, it must
    // still be unmapped whole, or every hand-over would keep its pages.
    gImageGray<unsigned short> donor;
    // 1024 * 1024 pixels of 2 bytes make 2 MiB, well past the megabyte.
    donor.Create(1024, 1024);
    const void* pixels = donor.GetData();
    ASSERT_NE(pixels, nullptr);
    ASSERT_TRUE(PageMapped(pixels));
    {
        gImageGray<unsigned short> taker;
        ASSERT_TRUE(taker.Adopt(&donor));
        EXPECT_EQ(taker.GetData(), pixels);
        EXPECT_TRUE(PageMapped(pixels));
    }
    // The address is only asked about, never read through, because the taker's destruction has
    // unmapped it.
    EXPECT_FALSE(PageMapped(pixels));
}

// A refused adoption must leave both sides whole: the adopter keeps its buffer and size, and the
// donor stays valid.
TEST(ImageBuffer, AdoptBetweenPixelTypesIsRefused)
{
    gImageGray<unsigned short> donor;
    donor.Create(2, 2);
    gImageGray<unsigned char> adopter;
    adopter.Create(3, 3);
    void* const before = adopter.GetData();
    EXPECT_FALSE(adopter.Adopt(&donor));
    EXPECT_EQ(adopter.GetData(), before);
    EXPECT_EQ(adopter.GetWidth(), 3);
    EXPECT_TRUE(donor.IsValid());
    EXPECT_EQ(donor.GetWidth(), 2);
}

TEST(ImageBuffer, TheStaticImagesKeepTheLibraryInitialised)
{
    // Eight images of static lifetime, one per class, exist all along.
    EXPECT_EQ(gImage::GetInstanceCount(), 8);
    {
        // Each construction adds one to the count and each destruction takes one off, so it
        // returns to 8 after this scope and, with the static images alive, does not fall to 0
        // between tests.
        gImageColor<gARGB16> a;
        gImageVirtual<gLab> b;
        EXPECT_EQ(gImage::GetInstanceCount(), 10);
    }
    EXPECT_EQ(gImage::GetInstanceCount(), 8);
}

} // namespace
