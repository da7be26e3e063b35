// The supersampling kernels of processor classes 1 to 3 against the
// baseline's: worked examples whose values are known (one of them tells the
// two orders of combining a long float run apart), the answers that write
// nothing, and seeded requests of every sample type and layout through the
// drivers, where the classes must agree with each other bit for bit and with
// the baseline bit for bit except in one-channel runs of 8 or more whole
// columns (then within one step, or a relative 1e-6 for floats).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "class_test_support.h"
#include "resample/resample_test_support.h"

using namespace class_test;
using resample_test::AllocatorScope;

namespace
{

const gSuperSampleKernelSet& setOf(int processorClass)
{
    static const gSuperSampleKernelSet* const sets[kClasses] = {&gSuperSampleKernels, &gSuperSampleKernels_SSE3,
                                                                &gSuperSampleKernels_SSSE3, &gSuperSampleKernels_SSE41};
    return *sets[processorClass];
}

template <typename T> const gSuperSampleTriple<T>& tripleOf(const gSuperSampleKernelSet& set);
template <> const gSuperSampleTriple<uint8_t>& tripleOf<uint8_t>(const gSuperSampleKernelSet& set)
{
    return set.u8;
}
template <> const gSuperSampleTriple<uint16_t>& tripleOf<uint16_t>(const gSuperSampleKernelSet& set)
{
    return set.u16;
}
template <> const gSuperSampleTriple<float>& tripleOf<float>(const gSuperSampleKernelSet& set)
{
    return set.f32;
}

// A kernel call on a packed source of `rows` rows: layout 1, 4, or 3 at
// `stride` samples per pixel.
template <typename T>
gResizeStatus callKernel(int processorClass, int layout, int stride, const T* src, T* dst, int srcWidth, int rows,
                         int dstWidth, int dstHeight, double sx, double sy, double scale, int mode)
{
    const int samples = layout == 3 ? stride : layout;
    const int srcStep = srcWidth * samples * int(sizeof(T));
    const int dstStep = (dstWidth > 0 ? dstWidth : 1) * samples * int(sizeof(T));
    const gSuperSampleTriple<T>& kernels = tripleOf<T>(setOf(processorClass));
    if (layout == 1)
        return kernels.c1(src, dst, srcStep, dstStep, srcWidth, dstWidth, dstHeight, sx, sy, scale, mode, rows);
    if (layout == 4)
        return kernels.c4(src, dst, srcStep, dstStep, srcWidth, dstWidth, dstHeight, sx, sy, scale, mode, rows);
    return kernels.c3(src, dst, srcStep, dstStep, srcWidth, dstWidth, dstHeight, sx, sy, scale, stride, mode, rows);
}

// A one-channel source of known values and the sums each destination pixel
// must hold before the scale: `sums` for the baseline's one-channel kernel,
// `classSums` for the classes' one-channel kernels and `multiSums` for every
// three- and four-channel kernel (each the value itself in every processed
// sample) where they differ from `sums`.
struct Example
{
    const char* name;
    bool integers; // also run on 8- and 16-bit samples
    int mode;
    double sx, sy, scale;
    int srcWidth, srcRows, dstWidth, dstHeight;
    std::vector<double> source, sums, classSums, multiSums;
};

const Example kExamples[] = {
    {"whole blocks of 2 x 2", true, 0, 2.0, 2.0, 0.25, 4, 2, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {14, 22}, {}, {}},
    {"columns 2.5 wide", true, 2, 2.5, 1.0, 0.4, 5, 1, 2, 1, {10, 20, 30, 40, 50}, {45, 105}, {}, {}},
    {"rows 2.5 high", true, 1, 1.0, 2.5, 0.4, 1, 5, 1, 2, {10, 20, 30, 40, 50}, {45, 105}, {}, {}},
    {"columns 1.5 wide", true, 2, 1.5, 1.0, 2.0 / 3.0, 6, 1, 4, 1, {10, 20, 30, 40, 50, 60}, {20, 40, 65, 85}, {}, {}},
    // The second row ends on a row boundary and takes nothing of row 5; the
    // third starts with it whole.
    {"rows 2.5 high, three of them",
     true,
     1,
     1.0,
     2.5,
     0.4,
     1,
     8,
     1,
     3,
     {1, 2, 4, 8, 16, 32, 64, 128},
     {5, 26, 160},
     {},
     {}},
    // Eight whole columns: the baseline adds its partial sums as
    // (1e8 + -1e8) + (1 + 1), the classes as (1e8 + 1) + (-1e8 + 1), where
    // 1e8 + 1 is 1e8 in single precision; left to right gives 1.
    {"a float run whose order shows",
     false,
     0,
     8.0,
     1.0,
     0.125,
     8,
     1,
     1,
     1,
     {1e8, 1, -1e8, 1, 0, 0, 0, 0},
     {2},
     {0},
     {1}},
};

template <typename T> T stored(double sum, double scale)
{
    if constexpr (std::is_same<T, float>::value)
        return float(sum * scale);
    else
        return T(std::trunc(sum * scale + 0.5));
}

template <typename T> void runExample(const Example& e, int processorClass, int layout, int stride)
{
    SCOPED_TRACE(testing::Message() << "layout " << layout << " stride " << stride);
    const int samples = layout == 3 ? stride : layout;
    const int used = layout == 3 ? 3 : layout;
    std::vector<T> src(e.source.size() * samples);
    for (size_t i = 0; i < e.source.size(); ++i)
        for (int c = 0; c < samples; ++c)
            src[i * samples + c] = c < used ? T(e.source[i]) : T(99);
    std::vector<T> dst(size_t(e.dstWidth) * e.dstHeight * samples, T(7));
    ASSERT_EQ(callKernel<T>(processorClass, layout, stride, src.data(), dst.data(), e.srcWidth, e.srcRows, e.dstWidth,
                            e.dstHeight, e.sx, e.sy, e.scale, e.mode),
              ResizeOk);
    const std::vector<double>& sums = layout != 1 && !e.multiSums.empty()                         ? e.multiSums
                                      : layout == 1 && processorClass > 0 && !e.classSums.empty() ? e.classSums
                                                                                                  : e.sums;
    for (size_t p = 0; p < sums.size(); ++p)
        for (int c = 0; c < samples; ++c)
            EXPECT_EQ(dst[p * samples + c], c < used ? stored<T>(sums[p], e.scale) : T(7))
                << "pixel " << p << " sample " << c;
}

template <typename T> void runExampleLayouts(const Example& e, int processorClass)
{
    runExample<T>(e, processorClass, 1, 1);
    runExample<T>(e, processorClass, 4, 4);
    runExample<T>(e, processorClass, 3, 3);
    runExample<T>(e, processorClass, 3, 4);
}

TEST(ClassSuperSampleKernels, WorkedExamplesInEveryClassAndLayout)
{
    std::vector<int> classes = runnableClasses();
    classes.insert(classes.begin(), ProcessorClassBaseline);
    for (const Example& e : kExamples)
    {
        SCOPED_TRACE(e.name);
        for (int c : classes)
        {
            SCOPED_TRACE(className(c));
            runExampleLayouts<float>(e, c);
            if (e.integers)
            {
                runExampleLayouts<uint8_t>(e, c);
                runExampleLayouts<uint16_t>(e, c);
            }
        }
    }
}

// A mode outside 0..3 allocates and writes nothing; a source width of 0 is a
// failed allocation; a destination height of 0 allocates, frees and writes
// nothing.
TEST(ClassSuperSampleKernels, CallsThatWriteNothing)
{
    std::vector<int> classes = runnableClasses();
    classes.insert(classes.begin(), ProcessorClassBaseline);
    const std::vector<float> src(8 * 4 * 4, 5.0f);
    for (int c : classes)
    {
        SCOPED_TRACE(className(c));
        for (int layout : {1, 4, 3})
        {
            SCOPED_TRACE(layout);
            std::vector<float> dst(4 * 4 * 4, 7.0f);
            struct
            {
                int srcWidth, dstHeight, mode;
                gResizeStatus status;
                int allocations;
            } const cases[] = {
                {8, 2, 4, ResizeOk, 0}, {8, 2, -1, ResizeOk, 0}, {0, 2, 0, ResizeErrMemory, 0}, {8, 0, 3, ResizeOk, 1}};
            for (const auto& k : cases)
            {
                AllocatorScope scope;
                EXPECT_EQ(callKernel<float>(c, layout, 4, src.data(), dst.data(), k.srcWidth, 4, 4, k.dstHeight, 2.0,
                                            2.0, 0.25, k.mode),
                          k.status)
                    << "mode " << k.mode;
                EXPECT_EQ(scope.allocations(), k.allocations) << "mode " << k.mode;
                EXPECT_EQ(scope.live(), 0);
            }
            for (float v : dst)
                ASSERT_EQ(v, 7.0f);
        }
    }
}

// ---- seeded requests through the drivers ------------------------------------

struct Request
{
    gSampleType type;
    int samplesPerPixel, channels, planar;
    int srcWidth, srcHeight;
    gResizeRect rect;
    gResizeSize dstSize;
    double xFactor, yFactor;
};

int sampleBytes(gSampleType type)
{
    return type == SampleU8 ? 1 : type == SampleF32 ? 4 : 2;
}

Request randomRequest(std::mt19937& rng)
{
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto factor = [&]() {
        // Whole inverses (mode 0 along that axis), long footprints, or any.
        switch (pick(0, 2))
        {
        case 0:
            return 1.0 / pick(1, 12);
        case 1:
            return std::uniform_real_distribution<double>(0.03, 0.125)(rng);
        default:
            return std::uniform_real_distribution<double>(0.03, 1.0)(rng);
        }
    };
    static const gSampleType types[] = {SampleU8, SampleU16, SampleF32};
    static const int layouts[][3] = {{1, 1, 0}, {4, 4, 0}, {3, 3, 0}, {4, 3, 0}, {1, 3, 1}, {1, 4, 1}};
    Request r;
    r.type = types[pick(0, 2)];
    const int* layout = layouts[pick(0, 5)];
    r.samplesPerPixel = layout[0];
    r.channels = layout[1];
    r.planar = layout[2];
    r.srcWidth = pick(1, 160);
    r.srcHeight = pick(1, 40);
    r.rect = {pick(0, r.srcWidth - 1), pick(0, r.srcHeight - 1), pick(1, 170), pick(1, 45)};
    r.xFactor = factor();
    r.yFactor = factor();
    const int width = std::min(r.rect.width, r.srcWidth - r.rect.x);
    const int height = std::min(r.rect.height, r.srcHeight - r.rect.y);
    r.dstSize = {int(width * r.xFactor) + pick(1, 2), int(height * r.yFactor) + pick(1, 2)};
    return r;
}

struct Result
{
    gResizeStatus status;
    std::vector<std::vector<uint8_t>> planes;
};

Result runRequest(const Request& r, int processorClass, uint32_t seed)
{
    const int size = sampleBytes(r.type);
    const int planes = r.planar ? (r.channels == 4 ? 4 : 3) : 1;
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> sources(planes);
    for (auto& plane : sources)
    {
        // Exactly the image's samples, so the sanitizer sees any over-read.
        const size_t samples = size_t(r.srcWidth) * r.srcHeight * r.samplesPerPixel;
        plane.resize(samples * size);
        for (size_t i = 0; i < samples; ++i)
        {
            if (r.type == SampleF32)
            {
                const float v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
                std::memcpy(&plane[i * 4], &v, 4);
            }
            else
            {
                const uint32_t v = rng();
                std::memcpy(&plane[i * size], &v, size);
            }
        }
    }
    Result out;
    const int dstStep = r.dstSize.width * r.samplesPerPixel * size;
    out.planes.assign(planes, std::vector<uint8_t>(size_t(dstStep) * r.dstSize.height, 0xA5));
    const void* srcPlanes[4];
    void* dstPlanes[4];
    for (int p = 0; p < planes; ++p)
    {
        srcPlanes[p] = sources[p].data();
        dstPlanes[p] = out.planes[p].data();
    }
    out.status = superSampleDriverOf(processorClass)(
        r.planar ? static_cast<const void*>(srcPlanes) : sources[0].data(), {r.srcWidth, r.srcHeight},
        r.srcWidth * r.samplesPerPixel * size, &r.rect, r.planar ? static_cast<void*>(dstPlanes) : out.planes[0].data(),
        dstStep, r.dstSize, r.xFactor, r.yFactor, r.samplesPerPixel, r.channels, r.type, r.planar);
    return out;
}

// Whether two samples agree: exactly, or within one step (a relative 1e-6 for
// floats) when `close` is enough.
bool agree(const uint8_t* a, const uint8_t* b, gSampleType type, bool close)
{
    const int size = sampleBytes(type);
    if (std::memcmp(a, b, size) == 0)
        return true;
    if (!close)
        return false;
    if (type == SampleF32)
    {
        float x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return std::fabs(x - y) <= 1e-6f * std::fmax(1.0f, std::fabs(x));
    }
    uint32_t x = 0, y = 0;
    std::memcpy(&x, a, size);
    std::memcpy(&y, b, size);
    return (x > y ? x - y : y - x) <= 1;
}

TEST(ClassSuperSampleKernels, SeededRequestsMatchTheBaselineAndEachOther)
{
    const std::vector<int> classes = runnableClasses();
    std::mt19937 rng(2024);
    int longRuns = 0;
    for (int n = 0; n < 400; ++n)
    {
        const Request r = randomRequest(rng);
        SCOPED_TRACE(testing::Message() << "request " << n << ": type " << r.type << " spp " << r.samplesPerPixel
                                        << " channels " << r.channels << " planar " << r.planar << " source "
                                        << r.srcWidth << "x" << r.srcHeight << " rect " << r.rect.x << "," << r.rect.y
                                        << " " << r.rect.width << "x" << r.rect.height << " factors " << r.xFactor
                                        << ", " << r.yFactor);
        const Result baseline = runRequest(r, ProcessorClassBaseline, n);
        const bool oneChannel = r.channels == 1 || r.planar;
        const bool longRun = oneChannel && 1.0 / r.xFactor >= 8.0;
        longRuns += longRun;
        const int size = sampleBytes(r.type);
        const Result* first = nullptr;
        std::vector<Result> results;
        results.reserve(classes.size());
        for (int c : classes)
        {
            SCOPED_TRACE(className(c));
            results.push_back(runRequest(r, c, n));
            const Result& got = results.back();
            ASSERT_EQ(got.status, baseline.status);
            for (size_t p = 0; p < got.planes.size(); ++p)
                for (size_t i = 0; i < got.planes[p].size(); i += size)
                {
                    ASSERT_TRUE(agree(&got.planes[p][i], &baseline.planes[p][i], r.type, longRun))
                        << "plane " << p << " sample " << i / size;
                    if (first)
                    {
                        ASSERT_TRUE(agree(&got.planes[p][i], &first->planes[p][i], r.type, false))
                            << "plane " << p << " sample " << i / size << " against " << className(classes.front());
                    }
                }
            if (!first)
                first = &results.front();
        }
    }
    EXPECT_GT(longRuns, 20);
}

} // namespace
