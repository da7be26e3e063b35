// The bilinear resampling between images of one integer pixel type runs row
// by row, possibly on several threads; it must give exactly the per-pixel
// bilinear sample, alpha untouched.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <thread>
#include <vector>

#include "image/image.h"
#include "image/resample_fallback.h"

namespace
{

// The sizes are compared first, so memcmp never reads past the shorter vector. Whole pixels are
// compared, so a changed alpha fails too.
template <class T> bool SameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class T> T RandomPixel(std::mt19937& random)
{
    // One value in four is fully random; the others are 0, 0x7f7f or 0xfefe, which narrow to 0,
    // 0x7f or 0xfe in eight bits, so neighbouring pixels often differ by large steps.
    auto value = [&] { return random() % 4 == 0 ? random() : (random() % 3) * 0x7f7f; };
    if constexpr (std::is_arithmetic_v<T>)
        return static_cast<T>(value());
    else
    {
        using Channel = decltype(T::red);
        return T{static_cast<Channel>(random()), static_cast<Channel>(value()), static_cast<Channel>(value()),
                 static_cast<Channel>(value())};
    }
}

// T cannot be deduced through this alias, so calls that pass only an image have to spell it out,
// as in PixelsOf<T>(front).
template <class T> using gImageOf = std::conditional_t<std::is_arithmetic_v<T>, gImageGray<T>, gImageColor<T>>;

template <class T> void FillRandom(gImageOf<T>& image, int width, int height, unsigned seed)
{
    image.Create(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.GetRow(y)[x] = RandomPixel<T>(random);
}

// What the destination holds when every pixel takes the per-pixel sample at
// its position (the rectangle's origin plus column / scale, row / scale),
// over a buffer of zeros (as a new image's).
template <class T>
std::vector<T> PerPixel(const gImageOf<T>& source, int width, int height, const wxRect& rect, float xScale,
                        float yScale)
{
    std::vector<T> pixels(static_cast<size_t>(width) * height, T{});
    // The comparison is exact, so the order of the float steps matters: j * (1 / xScale) can round
    // differently from j / xScale.
    const float fx = 1.0f / xScale;
    const float fy = 1.0f / yScale;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            source.SampleBilinear(static_cast<float>(j) * fx + static_cast<float>(rect.x),
                                  static_cast<float>(i) * fy + static_cast<float>(rect.y),
                                  &pixels[static_cast<size_t>(i) * width + j]);
    return pixels;
}

template <class T> std::vector<T> PixelsOf(const gImageOf<T>& image)
{
    std::vector<T> pixels;
    // Copies only the pixels of each row, so the result is packed like PerPixel's whatever lies
    // between the image's rows.
    for (int y = 0; y < image.GetHeight(); ++y)
        pixels.insert(pixels.end(), image.GetRow(y), image.GetRow(y) + image.GetWidth());
    return pixels;
}

// Bands of three rows, last band first, each on a thread of its own.
void ThreadedBands(int rows, const std::function<void(int, int)>& body)
{
    std::vector<std::thread> threads;
    // Starts at the last multiple of 3 below rows: 62 rows give 60, so the first band is [60, 62),
    // then [57, 60), down to [0, 3). A single row gives the one band [0, 1).
    for (int first = (rows - 1) / 3 * 3; first >= 0; first -= 3)
        threads.emplace_back(body, first, std::min(rows, first + 3));
    // All bands must be finished before returning, since the caller reads the image next and a
    // thread destroyed unjoined ends the program.
    for (std::thread& thread : threads)
        thread.join();
}

// One enlargement: the part of the source to read and the size of the destination it fills.
struct EnlargeCase
{
    const char* name;
    wxRect rect;
    int width, height;
};

// The rectangles refer to the 37 x 23 source of CheckEnlargements. The width grows in each case,
// while 90 x 11 and 80 x 1 shrink the height. The last case reads the bottom right pixel, with
// positions running on to 36.8 and 22.75, past the source's last column and row.
const EnlargeCase kCases[] = {
    {"2.7 times", wxRect(0, 0, 37, 23), 100, 62},
    {"just above 1 %", wxRect(0, 0, 37, 23), 38, 24},
    {"rectangle inside the source", wxRect(5, 3, 20, 10), 57, 29},
    {"wider only", wxRect(0, 0, 37, 23), 90, 11},
    {"one row, one column", wxRect(0, 0, 37, 23), 80, 1},
    {"one source pixel", wxRect(36, 22, 1, 1), 5, 4},
};

template <class T> void CheckEnlargements()
{
    gImageOf<T> source;
    FillRandom<T>(source, 37, 23, 9);
    for (const EnlargeCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The scale comes from the rectangle, not from the whole source: 20 columns onto 57 give
        // 2.85. The last sample then lies at 5 + 56 / 2.85, about 24.65, past the rectangle's last
        // column 24 but still inside the source.
        const float xScale = static_cast<float>(c.width) / static_cast<float>(c.rect.width);
        const float yScale = static_cast<float>(c.height) / static_cast<float>(c.rect.height);
        const std::vector<T> expected = PerPixel<T>(source, c.width, c.height, c.rect, xScale, yScale);

        gImageOf<T> front;
        front.Create(c.width, c.height);
        front.ResizeFrom(&source, &c.rect);
        EXPECT_TRUE(SameBytes(PixelsOf<T>(front), expected)) << "ResizeFrom";

        // A second destination, so that the banded result cannot pass on pixels left by
        // ResizeFrom.
        gImageOf<T> banded;
        banded.Create(c.width, c.height);
        const gPixelFamily family = std::is_arithmetic_v<T> ? gPixelFamily::Gray : gPixelFamily::Color;
        gResizeWithFallbackInBands(banded, family, &source, &c.rect, ThreadedBands);
        EXPECT_TRUE(SameBytes(PixelsOf<T>(banded), expected)) << "in bands";
    }
}

TEST(BilinearRows, EightBitGreyEqualsThePerPixelSample)
{
    CheckEnlargements<unsigned char>();
}

TEST(BilinearRows, SixteenBitGreyEqualsThePerPixelSample)
{
    CheckEnlargements<unsigned short>();
}

TEST(BilinearRows, EightBitColourEqualsThePerPixelSample)
{
    CheckEnlargements<gARGB8>();
}

TEST(BilinearRows, SixteenBitColourEqualsThePerPixelSample)
{
    CheckEnlargements<gARGB16>();
}

// Reductions go to the kernels in one call; the bands change nothing there.
TEST(BilinearRows, ReductionsInBandsEqualResizeFrom)
{
    gImageGray<unsigned char> source;
    FillRandom<unsigned char>(source, 37, 23, 4);
    gImageGray<unsigned char> front, banded;
    front.Create(15, 9);
    banded.Create(15, 9);
    // Both results are required to be true because the images are compared only with each other:
    // two calls that wrote nothing would leave equal images.
    EXPECT_TRUE(front.ResizeFrom(&source, nullptr));
    EXPECT_TRUE(gResizeWithFallbackInBands(banded, gPixelFamily::Gray, &source, nullptr, ThreadedBands));
    EXPECT_TRUE(PixelsOf<unsigned char>(front) == PixelsOf<unsigned char>(banded));
}

} // namespace
