// Supersampling a range of destination rows: disjoint ranges, on any number
// of threads, put together the whole call's destination byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "resample/supersample.h"
#include "resample_test_support.h"

using resample_test::Image;
using resample_test::sampleTypeOf;

namespace
{

// The geometry of one resize. The scale factors are not stored but derived from the destination
// and rectangle sizes, so a new case needs only sizes.
struct RowsCase
{
    const char* name;
    int srcWidth, srcHeight;
    gResizeRect rect;
    int dstWidth, dstHeight;
    int samplesPerPixel, channels;
};

// Whole and fractional footprints each way (all four kernel modes), a
// rectangle inside the source, footprints of many rows, three of four samples
// and a destination taller than the rectangle covers.
const RowsCase kCases[] = {
    {"fractional both ways", 157, 131, {0, 0, 157, 131}, 61, 47, 1, 1},
    {"fractional rows only", 120, 173, {0, 0, 120, 173}, 40, 29, 1, 1},
    {"fractional columns only", 173, 120, {0, 0, 173, 120}, 29, 40, 1, 1},
    {"whole footprints", 120, 120, {0, 0, 120, 120}, 40, 30, 1, 1},
    {"rectangle inside", 211, 199, {13, 21, 150, 141}, 53, 37, 1, 1},
    {"deep footprints", 90, 997, {0, 0, 90, 997}, 31, 13, 1, 1},
    {"four channels", 97, 89, {0, 0, 97, 89}, 37, 31, 4, 4},
    {"three of four samples", 97, 89, {0, 0, 97, 89}, 37, 31, 4, 3},
    {"taller than covered", 100, 10, {0, 0, 100, 10}, 50, 40, 1, 1},
};

template <typename T> Image<T> Source(const RowsCase& c)
{
    Image<T> src(c.srcWidth, c.srcHeight, c.samplesPerPixel);
    // Seeded from the source size, so a case has the same pixels on every run.
    std::mt19937 rng(c.srcWidth * 31 + c.srcHeight);
    std::uniform_int_distribution<int> dist(0, sizeof(T) == 1 ? 255 : 65535);
    // Dividing by 7 leaves most float samples without an exact binary form. Their sums then depend
    // on the order of addition, so a range that added rows in another order than the whole call
    // could show in the byte comparison.
    for (T& v : src.data)
        v = static_cast<T>(dist(rng)) / (std::is_floating_point<T>::value ? T(7) : T(1));
    return src;
}

// Cuts [0, height) into `pieces` ranges and runs each on a thread of its own.
template <typename T>
void RunInRanges(const RowsCase& c, const Image<T>& src, double xFactor, double yFactor, Image<T>& dst, int pieces)
{
    std::vector<std::thread> threads;
    // One slot per thread, all created before the first thread starts, so no two threads write the
    // same element and the vector never moves under them.
    std::vector<gResizeStatus> status(pieces, ResizeOk);
    for (int i = 0; i < pieces; ++i)
    {
        // Each range ends where the next begins, because both bounds come from the same formula.
        // For 47 rows in 8 pieces the cuts fall at 0, 5, 11, 17 and so on up to 47, with no gap or
        // overlap.
        const int first = c.dstHeight * i / pieces;
        const int end = c.dstHeight * (i + 1) / pieces;
        // The index and bounds are captured by value, since they change or go out of scope while
        // the thread runs. Everything captured by reference outlives the threads because they are
        // joined below.
        threads.emplace_back([&, i, first, end] {
            status[i] = gResizeSuperSampleRows(src.data.data(), src.size(), src.stepBytes(), &c.rect, dst.data.data(),
                                               dst.stepBytes(), dst.size(), xFactor, yFactor, c.samplesPerPixel,
                                               c.channels, sampleTypeOf<T>(), 0, first, end);
        });
    }
    // Every thread must have finished before the statuses are read and before the caller looks at
    // the destination.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < pieces; ++i)
        EXPECT_EQ(status[i], ResizeOk) << "range " << i;
}

template <typename T> void ExpectRangesEqualWholeCall()
{
    for (const RowsCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const Image<T> src = Source<T>(c);
        const double xFactor = double(c.dstWidth) / c.rect.width;
        // A destination taller than the rectangle gets factor 1.0 instead of an enlargement. For
        // 10 source rows and 40 destination rows only the first 10 are filled, so in the finer
        // splits some ranges have nothing to write and must still return ResizeOk.
        const double yFactor = c.dstHeight <= c.rect.height ? double(c.dstHeight) / c.rect.height : 1.0;
        // A sentinel fill shows rows or samples a range writes that the whole
        // call leaves alone.
        const T sentinel = T(77);
        Image<T> whole(c.dstWidth, c.dstHeight, c.samplesPerPixel, sentinel);
        ASSERT_EQ(gResizeSuperSample(src.data.data(), src.size(), src.stepBytes(), &c.rect, whole.data.data(),
                                     whole.stepBytes(), whole.size(), xFactor, yFactor, c.samplesPerPixel, c.channels,
                                     sampleTypeOf<T>(), 0),
                  ResizeOk);
        // One piece checks that the full range equals the plain call; the last entry gives each
        // row a thread of its own, so every row has to be computed without its predecessor.
        for (int pieces : {1, 2, 3, 8, c.dstHeight})
        {
            SCOPED_TRACE(pieces);
            Image<T> split(c.dstWidth, c.dstHeight, c.samplesPerPixel, sentinel);
            RunInRanges(c, src, xFactor, yFactor, split, pieces);
            // Compares bits, not values, so even the last bit of a float has to agree.
            EXPECT_EQ(std::memcmp(split.data.data(), whole.data.data(), whole.data.size() * sizeof(T)), 0);
        }
    }
}

TEST(SuperSampleRows, RangesOnThreadsEqualTheWholeCall8Bit)
{
    ExpectRangesEqualWholeCall<uint8_t>();
}

TEST(SuperSampleRows, RangesOnThreadsEqualTheWholeCall16Bit)
{
    ExpectRangesEqualWholeCall<uint16_t>();
}

// The strictest of the three, as there is no final rounding to whole numbers that could hide a
// small difference between the sums.
TEST(SuperSampleRows, RangesOnThreadsEqualTheWholeCallFloat)
{
    ExpectRangesEqualWholeCall<float>();
}

TEST(SuperSampleRows, WritesOnlyItsRowsAndChecksArgumentsAsTheWholeCall)
{
    const RowsCase& c = kCases[0];
    const Image<uint8_t> src = Source<uint8_t>(c);
    const double xFactor = double(c.dstWidth) / c.rect.width;
    const double yFactor = double(c.dstHeight) / c.rect.height;
    Image<uint8_t> whole(c.dstWidth, c.dstHeight, 1, 0);
    ASSERT_EQ(gResizeSuperSample(src.data.data(), src.size(), src.stepBytes(), &c.rect, whole.data.data(),
                                 whole.stepBytes(), whole.size(), xFactor, yFactor, 1, 1, SampleU8, 0),
              ResizeOk);

    // Starts at 0 so that the rows before the range can be told from written ones.
    Image<uint8_t> part(c.dstWidth, c.dstHeight, 1, 0);
    // Rows past the destination are skipped.
    ASSERT_EQ(gResizeSuperSampleRows(src.data.data(), src.size(), src.stepBytes(), &c.rect, part.data.data(),
                                     part.stepBytes(), part.size(), xFactor, yFactor, 1, 1, SampleU8, 0, 20, 1000),
              ResizeOk);
    // The range begins at row 20 and its end of 1000 lies far beyond the 47 rows, so rows 20 to 46
    // must match the whole call and the earlier ones must keep their zeros.
    for (int y = 0; y < c.dstHeight; ++y)
        for (int x = 0; x < c.dstWidth; ++x)
            ASSERT_EQ(part.at(x, y), y < 20 ? 0 : whole.at(x, y)) << x << "," << y;

    // An empty range writes nothing; the checks answer as the whole call's.
    Image<uint8_t> untouched(c.dstWidth, c.dstHeight, 1, 5);
    // First and end are both 9, so the range holds no row, yet it counts as success.
    EXPECT_EQ(gResizeSuperSampleRows(src.data.data(), src.size(), src.stepBytes(), &c.rect, untouched.data.data(),
                                     untouched.stepBytes(), untouched.size(), xFactor, yFactor, 1, 1, SampleU8, 0, 9,
                                     9),
              ResizeOk);
    EXPECT_EQ(untouched.data, std::vector<uint8_t>(untouched.data.size(), 5));
    // This call and the next pass the full row range, so the status can only come from the bad
    // factor or the null source.
    EXPECT_EQ(gResizeSuperSampleRows(src.data.data(), src.size(), src.stepBytes(), &c.rect, untouched.data.data(),
                                     untouched.stepBytes(), untouched.size(), 0.0, yFactor, 1, 1, SampleU8, 0, 0,
                                     c.dstHeight),
              ResizeErrFactor);
    EXPECT_EQ(gResizeSuperSampleRows(nullptr, src.size(), src.stepBytes(), &c.rect, untouched.data.data(),
                                     untouched.stepBytes(), untouched.size(), xFactor, yFactor, 1, 1, SampleU8, 0, 0,
                                     c.dstHeight),
              ResizeErrNullPointer);
    // Checked again because the failing calls were given this same buffer.
    EXPECT_EQ(untouched.data, std::vector<uint8_t>(untouched.data.size(), 5));
}

} // namespace
