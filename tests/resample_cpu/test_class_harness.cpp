// The differential harness of the processor classes: every row runs under the
// baseline and under each class on the same seeded input. Statuses must match
// the baseline's on every row; destinations must match each other bit for bit
// across classes 1 to 3 and the baseline's bit for bit, except for Lanczos
// rows, whose class weight builders sum in another order (then within one
// step of the sample type, or a relative 1e-5 for floats).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "class_test_support.h"
#include "resample/resample_test_support.h"
#include "resample/resize.h"

using namespace class_test;
using resample_test::AllocatorScope;

namespace
{

// Ordered comparisons with NaN are all false, so a factor check written as "factor <= 0" would let
// it through. The rows that use it expect the same status as a factor that is out of range.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first four values double as indexes into the entries table in run(), so their order must
// match that table: EntryGray16 is 0 and reaches gResizeGray16, EntryGray8 is 3 and reaches
// gResizeGray8. The last two have their own switch cases and must stay after the entries.
enum Target
{
    EntryGray16,
    EntryARGB16,
    EntryARGB8,
    EntryGray8,
    Interpolate,
    SuperSample
};

// One request with its expected status. kRows fills it by position, so moving a field silently
// shifts the values of every row; new fields belong at the end with a default, as the last two
// have.
struct Row
{
    const char* name;
    Target target;
    gResizeInterpolation kind; // entries and the interpolating driver
    gSampleType type;          // drivers; the entries fix their own
    // samplesPerPixel is the distance between pixels in an interleaved plane and channels is how
    // many samples of each pixel take part: 4 and 3 describe a four-sample pixel whose fourth
    // sample is not processed. Entry rows never pass these three on, and planar rows get one
    // sample per pixel in layoutOf().
    int samplesPerPixel, channels, planar;
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
    // Checked against the baseline run only; the classes are then held to the baseline's status.
    gResizeStatus expected;
    // Passes a null destination pointer to the call while the buffers are still allocated, so the
    // outcome can be compared as usual.
    bool nullDst = false;
    // Reaches the interpolating driver only; entry and supersampling rows ignore it.
    int sizeRule = 1;
};

// The shape of the test's own buffers: the sample type, the samples per pixel within one plane,
// and how many separate planes to allocate.
struct Layout
{
    gSampleType type;
    int samplesPerPixel, planes;
};

// Entries imply their layout, so the row's type and sample counts are ignored for them; only
// driver rows are read from the table. "float lanczos planar four" gives {SampleF32, 1, 4}, while
// "u8 lanczos three of four" gives one interleaved plane, {SampleU8, 4, 1}.
Layout layoutOf(const Row& row)
{
    switch (row.target)
    {
    case EntryGray16:
        return {SampleU16, 1, 1};
    case EntryARGB16:
        return {SampleU16, 4, 1};
    case EntryARGB8:
        return {SampleU8, 4, 1};
    case EntryGray8:
        return {SampleU8, 1, 1};
    default:
        // A planar row with any channel count other than 4 gets three planes, so a planar row with
        // one channel would still allocate and fill three.
        return {row.type, row.planar ? 1 : row.samplesPerPixel, row.planar ? (row.channels == 4 ? 4 : 3) : 1};
    }
}

int bytesOf(gSampleType type)
{
    return type == SampleU8 ? 1 : type == SampleF32 ? 4 : 2;
}

// One plane of seeded samples in the type's range (floats in [0, 1]).
std::vector<uint8_t> makePlane(gSampleType type, size_t samples, std::mt19937& rng)
{
    // The generator comes in by reference and keeps advancing, so planes made one after another
    // hold different samples.
    std::vector<uint8_t> bytes(samples * bytesOf(type));
    for (size_t i = 0; i < samples; ++i)
    {
        if (type == SampleF32)
        {
            const float v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
            std::memcpy(&bytes[i * 4], &v, 4);
        }
        else if (type == SampleU8)
        {
            bytes[i] = static_cast<uint8_t>(rng());
        }
        else
        {
            // The same 16 random bits serve both 16-bit types, so signed rows see negative samples
            // too. memcpy stores them without assuming that the byte buffer is aligned for the
            // sample type.
            const uint16_t v = static_cast<uint16_t>(rng());
            std::memcpy(&bytes[i * 2], &v, 2);
        }
    }
    return bytes;
}

// Fills each destination before the call. Both sides of a comparison start from it, so samples
// that should be left alone, such as the fourth of a three-of-four pixel, compare equal unless one
// side wrote there. The failed-allocation test looks for it directly.
constexpr uint8_t kUnwritten = 0xA5;

// What one call left behind. live counts the blocks still held when the call returned, so anything
// but 0 is a leak.
struct Outcome
{
    gResizeStatus status;
    std::vector<std::vector<uint8_t>> planes;
    int allocations, live;
};

// Builds input and output, makes one call and records the result. The generator is reseeded on
// every call, so two runs of a row see identical input whatever the class. failAt is the
// zero-based allocation to fail; the default of -1 is for runs that should have all their
// allocations succeed.
Outcome run(const Row& row, int processorClass, int failAt = -1)
{
    const Layout layout = layoutOf(row);
    const int size = bytesOf(layout.type);
    std::mt19937 rng(1234);
    std::vector<std::vector<uint8_t>> sources;
    for (int p = 0; p < layout.planes; ++p)
        sources.push_back(
            makePlane(layout.type, static_cast<size_t>(row.srcWidth) * row.srcHeight * layout.samplesPerPixel, rng));
    Outcome out;
    // A zero destination size still gets one column or row of storage, so the pointer and step
    // stay usable: "destination height 0" allocates 4 x 1. The call itself receives the unclamped
    // row.dstSize, which is what the status check needs.
    const int dstW = row.dstSize.width > 0 ? row.dstSize.width : 1;
    const int dstH = row.dstSize.height > 0 ? row.dstSize.height : 1;
    for (int p = 0; p < layout.planes; ++p)
        out.planes.emplace_back(static_cast<size_t>(dstW) * dstH * layout.samplesPerPixel * size, kUnwritten);

    const void* srcPlanes[4];
    void* dstPlanes[4];
    for (int p = 0; p < layout.planes; ++p)
    {
        srcPlanes[p] = sources[p].data();
        dstPlanes[p] = out.planes[p].data();
    }
    // Planar calls take the address of an array of plane pointers, interleaved calls the samples
    // themselves, both through the same void pointer. Only the first layout.planes elements of the
    // arrays are set.
    const void* src = row.planar ? static_cast<const void*>(srcPlanes) : sources[0].data();
    void* dst = row.nullDst ? nullptr : row.planar ? static_cast<void*>(dstPlanes) : out.planes[0].data();
    // Steps are in bytes and rows are packed without padding. "float cubic three of four" has 14
    // source columns of 4 samples of 4 bytes, a step of 224, and 17 destination columns, a step of
    // 272.
    const int srcStep = row.srcWidth * layout.samplesPerPixel * size;
    const int dstStep = dstW * layout.samplesPerPixel * size;

    // Lives until run() returns, and its counters must be read before then. It is created after
    // the buffers so that it covers little more than the call.
    AllocatorScope allocator(failAt);
    switch (row.target)
    {
    case Interpolate:
        out.status = interpolateDriverOf(processorClass)(
            src, row.srcWidth, row.srcHeight, srcStep, &row.rect, dst, dstStep, row.dstSize, row.xFactor, row.yFactor,
            0.0, 0.0, row.samplesPerPixel, row.channels, row.type, row.planar, row.kind, row.sizeRule);
        break;
    case SuperSample:
        out.status = superSampleDriverOf(processorClass)(src, {row.srcWidth, row.srcHeight}, srcStep, &row.rect, dst,
                                                         dstStep, row.dstSize, row.xFactor, row.yFactor,
                                                         row.samplesPerPixel, row.channels, row.type, row.planar);
        break;
    default: {
        // Indexed by row.target, so its order is tied to the enum. The entries share one
        // signature, which lets a single call serve all four.
        static gResizeStatus (*const entries[])(const void*, gResizeSize, int, const gResizeRect*, void*, int,
                                                gResizeSize, double, double, gResizeInterpolation) = {
            gResizeGray16, gResizeARGB16, gResizeARGB8, gResizeGray8};
        // The entries take no class argument, so the class is set globally for this one call and
        // put back when the scope ends. The driver cases pick a function by class instead and
        // leave the global alone.
        const ClassScope scope(processorClass);
        out.status = entries[row.target](src, {row.srcWidth, row.srcHeight}, srcStep, &row.rect, dst, dstStep,
                                         row.dstSize, row.xFactor, row.yFactor, row.kind);
    }
    }
    out.allocations = allocator.allocations();
    out.live = allocator.live();
    return out;
}

// Where two destinations differ by more than a Lanczos row allows: the first
// differing sample, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, gSampleType type, bool tolerant)
{
    // Walks whole samples of a and reads b at the same offsets, so b must be at least as long as
    // a.
    const int size = bytesOf(type);
    for (size_t i = 0; i < a.size(); i += size)
    {
        // Bits are compared first, so identical NaNs count as equal, while 0.0 and -0.0 count as
        // different when no tolerance applies.
        if (std::memcmp(&a[i], &b[i], size) == 0)
            continue;
        if (!tolerant)
            return static_cast<long>(i / size);
        if (type == SampleF32)
        {
            float x, y;
            std::memcpy(&x, &a[i], 4);
            std::memcpy(&y, &b[i], 4);
            // The fmax floor makes this an absolute 1e-5 for values up to 1 and a relative one
            // above: 0.5 against 0.500008 passes. The negated <= makes a NaN on one side count as
            // a difference.
            if (!(std::fabs(x - y) <= 1e-5f * std::fmax(1.0f, std::fabs(x))))
                return static_cast<long>(i / size);
        }
        else
        {
            // Samples are put together low byte first. The int16_t cast matters near zero: bytes
            // FF FF must read as -1, one step from 0, and not as 65535.
            const long x =
                size == 1 ? a[i] : (type == SampleS16 ? int16_t(a[i] | a[i + 1] << 8) : a[i] | a[i + 1] << 8);
            const long y =
                size == 1 ? b[i] : (type == SampleS16 ? int16_t(b[i] | b[i + 1] << 8) : b[i] | b[i + 1] << 8);
            if (std::labs(x - y) > 1)
                return static_cast<long>(i / size);
        }
    }
    return -1;
}

const gResizeRect kWhole20x15{0, 0, 20, 15};

// Both tests walk this table, and any row that expects ResizeOk also joins the failed-allocation
// test. Destination buffers are sized from dstSize, so it must cover all that the call writes.
// Factors and sizes are chosen together: "float whole blocks of eight" maps 96 x 0.125 to exactly
// 12 columns, while "under half a pixel" leaves 20 x 0.01 = 0.2 of a column. A trailing true sets
// nullDst; false, 0 sets sizeRule.
const Row kRows[] = {
    // Entries, every layout and kind.
    {"gray8 cubic reduction",
     EntryGray8,
     ResizeCubic,
     SampleU8,
     1,
     1,
     0,
     21,
     17,
     {0, 0, 21, 17},
     {9, 8},
     0.43,
     0.47,
     ResizeOk},
    {"gray16 whole supersampling",
     EntryGray16,
     ResizeSuper,
     SampleU16,
     1,
     1,
     0,
     24,
     18,
     {0, 0, 24, 18},
     {12, 6},
     0.5,
     1.0 / 3.0,
     ResizeOk},
    {"argb8 fractional supersampling",
     EntryARGB8,
     ResizeSuper,
     SampleU8,
     4,
     4,
     0,
     23,
     19,
     {2, 1, 21, 17},
     {9, 11},
     0.37,
     0.61,
     ResizeOk},
    {"argb16 fractional columns",
     EntryARGB16,
     ResizeSuper,
     SampleU16,
     4,
     4,
     0,
     30,
     9,
     {0, 0, 30, 9},
     {11, 9},
     0.35,
     1.0,
     ResizeOk},
    {"argb16 linear enlargement",
     EntryARGB16,
     ResizeLinear,
     SampleU16,
     4,
     4,
     0,
     13,
     11,
     {1, 2, 11, 9},
     {19, 16},
     1.7,
     1.75,
     ResizeOk},
    {"gray8 nearest enlargement",
     EntryGray8,
     ResizeNearest,
     SampleU8,
     1,
     1,
     0,
     9,
     7,
     {0, 0, 9, 7},
     {21, 16},
     2.3,
     2.3,
     ResizeOk},
    {"argb8 cubic enlargement",
     EntryARGB8,
     ResizeCubic,
     SampleU8,
     4,
     4,
     0,
     11,
     9,
     {0, 0, 11, 9},
     {25, 20},
     2.25,
     2.25,
     ResizeOk},
    {"gray16 lanczos enlargement",
     EntryGray16,
     ResizeLanczos,
     SampleU16,
     1,
     1,
     0,
     20,
     15,
     kWhole20x15,
     {32, 24},
     1.6,
     1.6,
     ResizeOk},
    {"argb8 lanczos reduction",
     EntryARGB8,
     ResizeLanczos,
     SampleU8,
     4,
     4,
     0,
     20,
     15,
     {3, 2, 15, 12},
     {11, 9},
     0.7,
     0.75,
     ResizeOk},
    {"lanczos on 7 columns runs cubic",
     EntryGray8,
     ResizeLanczos,
     SampleU8,
     1,
     1,
     0,
     7,
     12,
     {0, 0, 7, 12},
     {10, 17},
     1.4,
     1.4,
     ResizeOk},
    {"lanczos on 3 columns runs linear",
     EntryARGB16,
     ResizeLanczos,
     SampleU16,
     4,
     4,
     0,
     3,
     12,
     {0, 0, 3, 12},
     {5, 17},
     1.4,
     1.4,
     ResizeOk},
    {"lanczos on 1 row runs nearest",
     EntryGray16,
     ResizeLanczos,
     SampleU16,
     1,
     1,
     0,
     12,
     1,
     {0, 0, 12, 1},
     {17, 2},
     1.4,
     1.4,
     ResizeOk},
    {"cubic on 1 column runs nearest",
     EntryARGB8,
     ResizeCubic,
     SampleU8,
     4,
     4,
     0,
     1,
     12,
     {0, 0, 1, 12},
     {2, 17},
     1.4,
     1.4,
     ResizeOk},
    // Entry statuses.
    {"null destination",
     EntryGray8,
     ResizeCubic,
     SampleU8,
     1,
     1,
     0,
     8,
     8,
     {0, 0, 8, 8},
     {4, 4},
     0.5,
     0.5,
     ResizeErrNullPointer,
     true},
    {"rectangle at the width",
     EntryARGB16,
     ResizeSuper,
     SampleU16,
     4,
     4,
     0,
     8,
     8,
     {8, 0, 4, 4},
     {4, 4},
     0.5,
     0.5,
     ResizeWarnNoIntersection},
    {"rectangle width 0",
     EntryGray16,
     ResizeLinear,
     SampleU16,
     1,
     1,
     0,
     8,
     8,
     {0, 0, 0, 4},
     {4, 4},
     0.5,
     0.5,
     ResizeErrSize},
    {"destination height 0",
     EntryGray8,
     ResizeSuper,
     SampleU8,
     1,
     1,
     0,
     8,
     8,
     {0, 0, 8, 8},
     {4, 0},
     0.5,
     0.5,
     ResizeErrSize},
    {"under half a pixel",
     EntryGray8,
     ResizeSuper,
     SampleU8,
     1,
     1,
     0,
     20,
     20,
     {0, 0, 20, 20},
     {4, 4},
     0.01,
     0.5,
     ResizeErrEmptyResult},
    {"supersampling enlargement",
     EntryARGB8,
     ResizeSuper,
     SampleU8,
     4,
     4,
     0,
     8,
     8,
     {0, 0, 8, 8},
     {12, 4},
     1.5,
     0.5,
     ResizeErrInterpolation},
    {"supersampling with a NaN factor",
     EntryGray16,
     ResizeSuper,
     SampleU16,
     1,
     1,
     0,
     8,
     8,
     {0, 0, 8, 8},
     {4, 4},
     0.5,
     kNaN,
     ResizeErrInterpolation},
    {"kind 3", EntryGray8, 3, SampleU8, 1, 1, 0, 8, 8, {0, 0, 8, 8}, {4, 4}, 0.5, 0.5, ResizeErrInterpolation},
    {"factor 0", EntryGray8, ResizeCubic, SampleU8, 1, 1, 0, 8, 8, {0, 0, 8, 8}, {4, 4}, 0.0, 0.5, ResizeErrFactor},
    {"cubic with a NaN factor",
     EntryARGB16,
     ResizeCubic,
     SampleU16,
     4,
     4,
     0,
     8,
     8,
     {0, 0, 8, 8},
     {4, 4},
     kNaN,
     0.5,
     ResizeErrFactor},
    // Drivers: the sample types and layouts the entries never pass.
    {"float cubic three of four",
     Interpolate,
     ResizeCubic,
     SampleF32,
     4,
     3,
     0,
     14,
     11,
     {1, 1, 12, 9},
     {17, 13},
     1.45,
     1.45,
     ResizeOk},
    {"float lanczos planar four",
     Interpolate,
     ResizeLanczos,
     SampleF32,
     1,
     4,
     1,
     16,
     12,
     {0, 0, 16, 12},
     {23, 9},
     1.45,
     0.8,
     ResizeOk},
    {"float linear three channels",
     Interpolate,
     ResizeLinear,
     SampleF32,
     3,
     3,
     0,
     9,
     9,
     {0, 0, 9, 9},
     {14, 5},
     1.6,
     0.6,
     ResizeOk},
    {"u8 lanczos three of four",
     Interpolate,
     ResizeLanczos,
     SampleU8,
     4,
     3,
     0,
     14,
     12,
     {2, 1, 12, 11},
     {9, 15},
     0.75,
     1.4,
     ResizeOk},
    {"u16 linear planar three",
     Interpolate,
     ResizeLinear,
     SampleU16,
     1,
     3,
     0 + 1,
     10,
     8,
     {0, 0, 10, 8},
     {15, 12},
     1.5,
     1.5,
     ResizeOk},
    {"s16 linear three of four",
     Interpolate,
     ResizeLinear,
     SampleS16,
     4,
     3,
     0,
     10,
     8,
     {0, 0, 10, 8},
     {13, 6},
     1.3,
     0.8,
     ResizeOk},
    {"s16 nearest one channel",
     Interpolate,
     ResizeNearest,
     SampleS16,
     1,
     1,
     0,
     10,
     8,
     {0, 0, 10, 8},
     {13, 6},
     1.3,
     0.8,
     ResizeOk},
    {"s16 cubic refused",
     Interpolate,
     ResizeCubic,
     SampleS16,
     1,
     1,
     0,
     10,
     8,
     {0, 0, 10, 8},
     {13, 6},
     1.3,
     0.8,
     ResizeErrInterpolation},
    {"u8 cubic size rule 0",
     Interpolate,
     ResizeCubic,
     SampleU8,
     1,
     1,
     0,
     12,
     10,
     {0, 0, 12, 10},
     {30, 30},
     0.7,
     0.45,
     ResizeOk,
     false,
     0},
    {"u16 lanczos size rule 0",
     Interpolate,
     ResizeLanczos,
     SampleU16,
     1,
     1,
     0,
     12,
     10,
     {0, 0, 12, 10},
     {30, 30},
     0.7,
     1.3,
     ResizeOk,
     false,
     0},
    {"float supersampling three of four",
     SuperSample,
     ResizeSuper,
     SampleF32,
     4,
     3,
     0,
     25,
     17,
     {0, 0, 25, 17},
     {8, 6},
     0.3,
     0.35,
     ResizeOk},
    {"float supersampling one channel",
     SuperSample,
     ResizeSuper,
     SampleF32,
     1,
     1,
     0,
     64,
     9,
     {0, 0, 64, 9},
     {9, 3},
     0.14,
     1.0 / 3.0,
     ResizeOk},
    {"u8 supersampling planar four",
     SuperSample,
     ResizeSuper,
     SampleU8,
     1,
     4,
     1,
     18,
     12,
     {0, 0, 18, 12},
     {6, 4},
     1.0 / 3.0,
     1.0 / 3.0,
     ResizeOk},
    {"u16 supersampling three channels",
     SuperSample,
     ResizeSuper,
     SampleU16,
     3,
     3,
     0,
     18,
     12,
     {0, 0, 18, 12},
     {7, 5},
     0.4,
     0.45,
     ResizeOk},
    {"gray8 long fractional runs",
     EntryGray8,
     ResizeSuper,
     SampleU8,
     1,
     1,
     0,
     120,
     30,
     {0, 0, 120, 30},
     {12, 7},
     0.1,
     0.23,
     ResizeOk},
    {"float whole blocks of eight",
     SuperSample,
     ResizeSuper,
     SampleF32,
     1,
     1,
     0,
     96,
     16,
     {0, 0, 96, 16},
     {12, 8},
     0.125,
     0.5,
     ResizeOk},
    {"s16 supersampling writes nothing",
     SuperSample,
     ResizeSuper,
     SampleS16,
     1,
     1,
     0,
     18,
     12,
     {0, 0, 18, 12},
     {6, 4},
     0.5,
     0.5,
     ResizeOk},
};

bool isLanczos(const Row& row)
{
    // Only rows where Lanczos really runs get the tolerance. Sources under 8 in either direction
    // fall back to a simpler kind, so "lanczos on 7 columns runs cubic" must match the baseline
    // exactly. The test looks at the source size, not at the rectangle.
    return row.kind == ResizeLanczos && row.srcWidth >= 8 && row.srcHeight >= 8 && row.target != SuperSample;
}

TEST(ClassHarness, EveryClassAnswersAndWritesWhatTheBaselineDoes)
{
    const std::vector<int> classes = runnableClasses();
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.name);
        const Outcome baseline = run(row, ProcessorClassBaseline);
        // An assertion, not an expectation: once the baseline is wrong, comparing classes with it
        // means nothing, and the remaining rows are not run.
        ASSERT_EQ(baseline.status, row.expected);
        const Layout layout = layoutOf(row);
        const Outcome* first = nullptr;
        std::vector<Outcome> outcomes;
        // first points into this vector, so the storage must not move. With the capacity reserved,
        // push_back never reallocates; without it, first would dangle after the vector grew.
        outcomes.reserve(classes.size());
        for (int c : classes)
        {
            SCOPED_TRACE(className(c));
            outcomes.push_back(run(row, c));
            const Outcome& got = outcomes.back();
            EXPECT_EQ(got.status, baseline.status);
            // Classes must allocate as often as the baseline, not merely produce the same samples.
            EXPECT_EQ(got.allocations, baseline.allocations);
            EXPECT_EQ(got.live, 0);
            for (size_t p = 0; p < got.planes.size(); ++p)
            {
                EXPECT_EQ(firstDifference(got.planes[p], baseline.planes[p], layout.type, isLanczos(row)), -1)
                    << "plane " << p;
                if (first)
                {
                    // Always exact, even for Lanczos rows: the classes may differ slightly from
                    // the baseline but not from one another. first is still null for the first
                    // class, which therefore isn't compared with itself.
                    EXPECT_EQ(firstDifference(got.planes[p], first->planes[p], layout.type, false), -1)
                        << "plane " << p << " against class " << className(classes.front());
                }
            }
            if (!first)
                first = &outcomes.front();
        }
        // Checked after each row while its trace is active, so a class left selected is reported
        // with the row that caused it.
        EXPECT_EQ(gProcessorClass.load(), ProcessorClassBaseline);
    }
}

// Every allocation of a successful row, failed in turn: -9, nothing written
// (a planar supersampling request stops at the plane whose kernel failed) and
// every block released, in every class.
TEST(ClassHarness, EachFailedAllocationAnswersMemoryAndFreesEverything)
{
    std::vector<int> classes = runnableClasses();
    // The baseline's own failure paths are tested here as well, not just used as a reference.
    classes.insert(classes.begin(), ProcessorClassBaseline);
    for (const Row& row : kRows)
    {
        // Rows that expect another status could return before they allocate, so ResizeErrMemory
        // would be the wrong answer for them.
        if (row.expected != ResizeOk)
            continue;
        SCOPED_TRACE(row.name);
        const Layout layout = layoutOf(row);
        for (int c : classes)
        {
            SCOPED_TRACE(className(c));
            // A clean run counts the allocations first. As the input repeats exactly, the same
            // index fails the same allocation later: a count of 3 gives runs with failAt 0, 1 and
            // 2. A count of 0 checks nothing.
            const int allocations = run(row, c).allocations;
            for (int failAt = 0; failAt < allocations; ++failAt)
            {
                SCOPED_TRACE(failAt);
                const Outcome got = run(row, c, failAt);
                EXPECT_EQ(got.status, ResizeErrMemory);
                EXPECT_EQ(got.live, 0);
                const bool stopsMidway = row.target == SuperSample && row.planar;
                // Planar supersampling handles planes in turn, so planes before the failure may
                // already be written. The last plane is untouched wherever the failure falls, so
                // only it is checked: with four planes, p starts at 3. Other rows must leave every
                // plane as it was filled.
                for (size_t p = stopsMidway ? layout.planes - 1 : 0; p < got.planes.size(); ++p)
                    for (uint8_t byte : got.planes[p])
                        ASSERT_EQ(byte, kUnwritten) << "plane " << p;
            }
        }
    }
}

} // namespace
