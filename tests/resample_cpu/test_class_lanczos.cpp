// The processor classes' Lanczos horizontal passes and Lanczos kernels: the
// edge folding against the written formulas, the row window against a
// brute-force separable sum, and whole requests through the drivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "class_harness.h"
#include "aligned_floats.h"
#include "class_test_support.h"
#include "resample/cpu/lanczos_names.h"
#include "resample/extra/lanczos_run.h"

using namespace class_test;

namespace
{

// columnsLeft is how many pixels may be read left of the row pointer, and widthFromRegion how many
// from it onwards; the checks below pass their margin and L there. The one-channel passes share
// this signature.
template <typename T>
using HorzC4 = void(const T*, const int32_t*, const float*, float*, int count, int columnsLeft, int widthFromRegion);
// The int after the row is the pixel stride in samples, 3 or 4 in these tests, because three
// filtered channels can sit in four-sample pixels.
template <typename T>
using HorzC3 = void(const T*, int, const int32_t*, const float*, float*, int count, int columnsLeft,
                    int widthFromRegion);

// The primary template has no body, so using a sample type that the macro list below does not
// cover fails to compile instead of picking a wrong pass.
template <typename T> struct LanczosPasses;
// The arrays are indexed by processor class code, so their order must follow those codes and c
// must lie in 0..3. Entry 0 is the unsuffixed function, which the checks use as the base. The pass
// names are joined to suffixes by token pasting, so the list has to supply plain identifiers.
#define MZ_TEST_LANCZOS_PASSES(c4, c3, c1, T)                                                                          \
    template <> struct LanczosPasses<T>                                                                                \
    {                                                                                                                  \
        static HorzC4<T>* horzC4(int c)                                                                                \
        {                                                                                                              \
            static HorzC4<T>* const p[] = {c4, c4##_SSE3, c4##_SSSE3, c4##_SSE41};                                     \
            return p[c];                                                                                               \
        }                                                                                                              \
        static HorzC3<T>* horzC3(int c)                                                                                \
        {                                                                                                              \
            static HorzC3<T>* const p[] = {c3, c3##_SSE3, c3##_SSSE3, c3##_SSE41};                                     \
            return p[c];                                                                                               \
        }                                                                                                              \
        static HorzC4<T>* horzC1(int c)                                                                                \
        {                                                                                                              \
            static HorzC4<T>* const p[] = {c1, c1##_SSE3, c1##_SSSE3, c1##_SSE41};                                     \
            return p[c];                                                                                               \
        }                                                                                                              \
    };
MZ_LANCZOS_HORZ_PASSES(MZ_TEST_LANCZOS_PASSES)
#undef MZ_TEST_LANCZOS_PASSES

// ---- horizontal passes against the written formulas ---------------------------

// One channel of a position on pixel n as the classes form it: P(x) is the
// channel's sample of pixel x, L the right extent; inner positions in the
// grouping the layout's inner pass uses.
enum Grouping
{
    // Adds neighbouring taps: (0+1)+(2+3), then (4+5). This is the grouping expected of the three-
    // and four-channel passes.
    Pairwise,
    // Sums even and odd taps apart and starts each half with its outer pair: (0+4)+2 and (1+5)+3.
    FormA,
    // Has the same even and odd halves as FormA but adds them in tap order: (0+2)+4 and (1+3)+5.
    // The two can differ in the last bit.
    FormB
};
// Tap t of the six lies on pixel n - 2 + t, and a tap outside the row lends its weight to the
// nearest readable pixel. Float addition is not associative and the caller compares for equality,
// so the brackets are part of the expected value: regrouping a sum here changes what the test
// demands.
template <typename Pixel> float classValue(const float* w, Pixel P, int n, int margin, int L, Grouping inner)
{
    // The taps would cover pixels -2..3. With nothing left of pixel 0, the weights of -2 and -1
    // join that of 0, and w[3], w[4] and w[5] stay on pixels 1, 2 and 3.
    if (margin == 0 && n == 0)
        return ((w[0] + w[1]) + w[2]) * P(0) + ((w[3] * P(1) + w[5] * P(3)) + w[4] * P(2));
    // The taps cover -1..4, so just w[0] folds, onto pixel 0 where w[1] already lies.
    if (margin == 0 && n == 1)
        return (w[0] + w[1]) * P(0) + (((w[2] * P(1) + w[3] * P(2)) + w[5] * P(4)) + w[4] * P(3));
    // One margin pixel is readable, so the tap at -2 folds onto pixel -1 and the other five stay
    // in place.
    if (margin == 1 && n == 0)
        return (w[0] + w[1]) * P(-1) + (((w[2] * P(0) + w[3] * P(1)) + w[5] * P(3)) + w[4] * P(2));
    // On the right the last readable pixel is L - 1. Here the taps cover L - 5..L, so w[5] alone
    // falls outside and joins w[4]. The left cases were tested first, which is sound while no row
    // is so short that one position touches both ends in need of folding.
    if (n == L - 3)
        return (w[5] + w[4]) * P(L - 1) + (((w[0] * P(L - 5) + w[1] * P(L - 4)) + w[2] * P(L - 3)) + w[3] * P(L - 2));
    // The taps cover L - 4..L + 1, so w[4] and w[5] fold onto the pixel of w[3].
    if (n == L - 2)
        return ((w[3] + w[5]) + w[4]) * P(L - 1) + ((w[0] * P(L - 4) + w[1] * P(L - 3)) + w[2] * P(L - 2));
    // The taps cover L - 3..L + 2, so four weights, w[2] to w[5], land on the last pixel.
    if (n == L - 1)
        return (((w[2] + w[3]) + w[5]) + w[4]) * P(L - 1) + (w[0] * P(L - 3) + w[1] * P(L - 2));
    // From here on all six taps are readable: n - 2 is not left of the margin and n + 3 is at most
    // L - 1.
    float p[6];
    for (int t = 0; t < 6; ++t)
        p[t] = w[t] * P(n - 2 + t);
    if (inner == Pairwise)
        return ((p[0] + p[1]) + (p[2] + p[3])) + (p[4] + p[5]);
    if (inner == FormA)
        return ((p[0] + p[4]) + p[2]) + ((p[1] + p[5]) + p[3]);
    return ((p[0] + p[2]) + p[4]) + ((p[1] + p[3]) + p[5]);
}

// Must agree with the cases in classValue, since it decides where the inner run begins and ends.
// With margin 0 and L = 12 the inner pixels are 2..8; with a margin of 2 or more the left side has
// no edge positions.
bool isEdge(int n, int margin, int L)
{
    return (margin == 0 && n <= 1) || (margin == 1 && n == 0) || n >= L - 3;
}

struct HorzCase
{
    const char* name;
    // The readable pixels of a row are -margin..L - 1, and the positions must lie on 0..L - 1.
    int margin, L;
    std::vector<int> pixels; // the pixel of each position
};

// Pixels must not decrease within a case, so that the inner positions form one unbroken run. The
// cases vary that run: eight positions starting at position 5 in the first, nine in the margin 3
// case, and none where L is 3 and each position is an edge.
const HorzCase kHorzCases[] = {
    {"margin 0, enlargement", 0, 12, {0, 0, 0, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 11}},
    {"margin 1", 1, 10, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"margin 3, all inner", 3, 14, {0, 1, 2, 3, 5, 7, 8, 9, 10}},
    {"margin 2, last three columns", 2, 3, {0, 0, 1, 2, 2}},
    {"skipped phases", 0, 16, {0, 3, 4, 6, 9, 15}},
    {"margin 0, even run from pixel 2", 0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"no positions", 0, 10, {}},
};

// Float samples run from -0.5 to 1.5, so a pass that limited its input to 0..1 would show. For the
// integer types the cast keeps the low bits of the random number, which covers the type's whole
// range.
template <typename T> T sampleFrom(std::mt19937& rng)
{
    if (std::is_same<T, float>::value)
        return static_cast<T>(std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng));
    return static_cast<T>(rng());
}

// Runs each case through class 0 and the given classes, then checks three things: equality with
// classValue, closeness to class 0, and equality with class 0 on pixel L - 3.
template <typename T> void checkHorizontalPasses(const std::vector<int>& classes, std::mt19937& rng)
{
    for (const HorzCase& k : kHorzCases)
    {
        for (const int layout : {1, 3, 4})
        {
            for (const int stride : {1, 3, 4})
            {
                // Leaves four combinations: one channel at stride 1, three channels at stride 3 or
                // 4, and four channels at stride 4.
                if ((layout == 1) != (stride == 1) || (layout == 4 && stride != 4))
                    continue;
                SCOPED_TRACE(testing::Message() << k.name << ", C" << layout << " stride " << stride);
                // Exactly the image's pixels: the margin's left of the row pointer, L from it.
                std::vector<T> image(static_cast<size_t>(k.margin + k.L) * stride);
                for (T& v : image)
                    v = sampleFrom<T>(rng);
                // Pixel -1 is the sample group just before this pointer. With margin 3 and stride
                // 4 the row starts 12 samples into the image.
                const T* row = image.data() + k.margin * stride;
                const int count = static_cast<int>(k.pixels.size());
                // The spare entry keeps the array non-empty in the case without positions; the
                // spare record below does the same for the weights.
                std::vector<int32_t> entries(count + 1);
                // Entries count samples, not pixels: pixel 3 at stride 4 becomes 12.
                for (int j = 0; j < count; ++j)
                    entries[j] = k.pixels[j] * stride;
                AlignedFloats records(6 * count + 6);
                // The weights are random and need not sum to 1, so a weight folded onto the wrong
                // pixel is not hidden by normalisation.
                for (int i = 0; i < 6 * count; ++i)
                    records.data()[i] = std::uniform_real_distribution<float>(-0.2f, 0.6f)(rng);
                // The run of inner positions, for the one-channel forms.
                int runStart = -1, runEnd = -1;
                // Finds the first inner position and the one past the last. This describes the run
                // fully because the pixels of a case do not decrease.
                for (int j = 0; j < count; ++j)
                    if (!isEdge(k.pixels[j], k.margin, k.L))
                    {
                        if (runStart < 0)
                            runStart = j;
                        runEnd = j + 1;
                    }
                // The expected form depends on the address of the weights. A record is 24 bytes,
                // so 16-byte alignment alternates from one record to the next: FormA belongs to
                // the aligned ones, FormB to the others, and the last position of an odd run takes
                // FormA either way. In the first case the run starts at position 5, 120 bytes in;
                // if the array itself is aligned, position 5 gets FormB and position 6 FormA. At
                // edges the result is ignored.
                const auto grouping = [&](int j) {
                    if (layout != 1)
                        return Pairwise;
                    const bool aligned = (reinterpret_cast<uintptr_t>(records.data() + 6 * runStart) & 15) == 0;
                    const int place = j - runStart, length = runEnd - runStart;
                    if (place == length - 1 && length % 2)
                        return FormA;
                    return (place % 2 == 0) == aligned ? FormA : FormB;
                };
                const int floats = count * layout;
                std::vector<AlignedFloats> outs;
                for (int c = 0; c < kClasses; ++c)
                {
                    // A buffer is added even for a class that is then skipped, so that outs can be
                    // indexed by class code below. The filler -7 doubles as the guard value behind
                    // the last position.
                    outs.emplace_back(floats + 4, -7.0f);
                    // Class 0 runs whether or not it is listed, since the other classes are
                    // compared with it.
                    if (c != 0 && std::find(classes.begin(), classes.end(), c) == classes.end())
                        continue;
                    float* out = outs.back().data();
                    if (layout == 1)
                        LanczosPasses<T>::horzC1(c)(row, entries.data(), records.data(), out, count, k.margin, k.L);
                    else if (layout == 3)
                        LanczosPasses<T>::horzC3(c)(row, stride, entries.data(), records.data(), out, count, k.margin,
                                                    k.L);
                    else
                        LanczosPasses<T>::horzC4(c)(row, entries.data(), records.data(), out, count, k.margin, k.L);
                    // With no positions this is the very first float, so the empty case proves
                    // that nothing is written.
                    EXPECT_EQ(out[floats], -7.0f) << className(c) << " wrote past its positions";
                }
                for (int c : classes)
                {
                    SCOPED_TRACE(className(c));
                    for (int j = 0; j < count; ++j)
                    {
                        const int n = k.pixels[j];
                        for (int ch = 0; ch < layout; ++ch)
                        {
                            // x may be negative down to -margin; the margin pixels lie in the
                            // image before row.
                            const auto P = [&](int x) { return static_cast<float>(row[x * stride + ch]); };
                            const float want = classValue(records.data() + 6 * j, P, n, k.margin, k.L, grouping(j));
                            const float got = outs[c].data()[layout * j + ch];
                            const float base = outs[0].data()[layout * j + ch];
                            ASSERT_EQ(got, want) << "position " << j << " on pixel " << n << " channel " << ch;
                            // On this pixel the classes must equal class 0 exactly, not just
                            // within the tolerance that serves the other positions.
                            if (n == k.L - 3)
                            {
                                EXPECT_EQ(got, base) << "position " << j << " on pixel L - 3";
                            }
                            // Bounds the size of the sum: absolute weights times 65536, the 16-bit
                            // range. Absolute weights adding up to 1 allow a difference of about
                            // 0.066. The bound is the same for the smaller sample types, where it
                            // is much looser; the equality check above is the strict one.
                            float scale = 0.0f;
                            for (int t = 0; t < 6; ++t)
                                scale += std::fabs(records.data()[6 * j + t]) * 65536.0f;
                            EXPECT_NEAR(got, base, 1e-6f * scale) << "position " << j;
                        }
                    }
                }
            }
        }
    }
}

// One generator with a fixed seed serves the three sample types in turn, so a failure repeats, but
// reordering the calls changes the data of the later ones.
TEST(ClassLanczosHorizontal, EdgesFoldAsWrittenAndTheInnerRunGoesToTheInnerPass)
{
    const std::vector<int> classes = runnableClasses();
    std::mt19937 rng(31);
    checkHorizontalPasses<uint8_t>(classes, rng);
    checkHorizontalPasses<uint16_t>(classes, rng);
    checkHorizontalPasses<float>(classes, rng);
}

// All samples v and weights summing to 1 give v, at the edges and inside.
TEST(ClassLanczosHorizontal, FlatRowStaysFlat)
{
    // One position per pixel, so the row passes through the left edge, the inner run and the right
    // edge.
    const int L = 10, count = 10;
    // The weights are multiples of 1/16 that sum to 1. Their products with 255 and the partial
    // sums are exact in float, so the result is exactly 255 however the terms are grouped, and the
    // test can ask for equality.
    const float w[6] = {-0.0625f, 0.125f, 0.4375f, 0.4375f, 0.125f, -0.0625f};
    AlignedFloats records(6 * count);
    for (int j = 0; j < count; ++j)
        std::memcpy(records.data() + 6 * j, w, sizeof w);
    for (int c : runnableClasses())
    {
        // Margins 0 and 1 need folding on the left; with 2 and 5 pixel 0 is already an inner
        // position.
        for (const int margin : {0, 1, 2, 5})
        {
            for (const int layout : {1, 3, 4})
            {
                SCOPED_TRACE(testing::Message() << className(c) << " margin " << margin << " C" << layout);
                // Every pixel of the image 255, the margin's left of the row pointer.
                const std::vector<uint8_t> image(static_cast<size_t>(margin + L) * layout, 255);
                const uint8_t* row = image.data() + margin * layout;
                std::vector<int32_t> entries(count);
                for (int j = 0; j < count; ++j)
                    entries[j] = layout * j;
                AlignedFloats out(layout * count + 4, -1.0f);
                if (layout == 1)
                    LanczosPasses<uint8_t>::horzC1(c)(row, entries.data(), records.data(), out.data(), count, margin,
                                                      L);
                else if (layout == 3)
                    LanczosPasses<uint8_t>::horzC3(c)(row, 3, entries.data(), records.data(), out.data(), count, margin,
                                                      L);
                else
                    LanczosPasses<uint8_t>::horzC4(c)(row, entries.data(), records.data(), out.data(), count, margin,
                                                      L);
                for (int i = 0; i < layout * count; ++i)
                    EXPECT_EQ(out[i], 255.0f) << "float " << i;
                EXPECT_EQ(out[layout * count], -1.0f);
            }
        }
    }
}

// ---- kernels: the row window against a brute-force sum ---------------------------

struct WindowCase
{
    const char* name;
    int top, bottom; // top margin; bottom extent (rows from the region's first row)
    // Source row of each output row, counted from the region's first row and less than bottom.
    std::vector<int> rows;
    // Passed to the kernel as it stands. The table sets it just where successive rows advance by 0
    // or 1, and some such cases also run with 0.
    int singleStep;
    bool bottomUp;
};

// Between them the cases repeat rows, overlap windows partly and skip whole rows. Going from row
// 14 to row 29, for example, the windows 12..17 and 27..32 share nothing, and the second is
// clamped to row 29.
const WindowCase kWindowCases[] = {
    {"enlargement, top margin 2", 2, 20, {0, 0, 1, 1, 2, 3, 3, 4}, 1, false},
    {"enlargement to the bottom", 1, 6, {0, 1, 1, 2, 3, 4, 5, 5, 5}, 1, false},
    {"reduction 0 2 5 9", 0, 20, {0, 2, 5, 9}, 0, false},
    {"reduction by 6 and more", 3, 30, {0, 6, 13, 14, 29}, 0, false},
    {"reduction to the last row", 0, 10, {0, 3, 6, 8, 9}, 0, false},
    {"bottom extent 1, single step", 0, 1, {0, 0, 0}, 1, false},
    {"bottom extent 1, flag 0", 0, 1, {0, 0}, 0, false},
    {"bottom extent 2", 1, 2, {0, 0, 1, 1}, 1, false},
    {"bottom extent 3, flag 0", 2, 3, {0, 1, 2}, 0, false},
    {"top margin 1, bottom-up rows", 1, 12, {0, 2, 3, 7, 11}, 0, true},
    {"enlargement, bottom-up rows", 0, 9, {0, 0, 1, 2, 2, 3}, 1, true},
};

template <typename T> using Kernel = gLanczosKernel<T>;

// The code is added to the first slot of a kernel group, so these values must follow the order of
// the slots in the kernel table.
template <typename T> int typeCode()
{
    return std::is_same<T, uint8_t>::value ? SampleU8 : std::is_same<T, uint16_t>::value ? SampleU16 : SampleF32;
}

// Runs one case for one class and layout; answers the largest difference from
// the double-precision sum over the clamped rows and columns.
template <typename T> double windowError(const WindowCase& k, int processorClass, int spp, int channels)
{
    // Two margin columns are enough for pixel 0, so nothing folds on the left here; pixels 8, 9
    // and 10 fold on the right.
    constexpr int kLeft = 2, kWidth = 11; // left margin, right extent
    const int height = static_cast<int>(k.rows.size()), width = 9;
    const int imageWidth = kLeft + kWidth, imageHeight = k.top + k.bottom;
    std::mt19937 rng(5);
    const double maxValue = std::is_same<T, float>::value ? 1.0 : std::is_same<T, uint8_t>::value ? 255.0 : 65535.0;
    std::vector<T> image(static_cast<size_t>(imageWidth) * imageHeight * spp);
    for (T& v : image)
        v = static_cast<T>(std::uniform_real_distribution<double>(0.0, maxValue)(rng));
    const int step = imageWidth * spp;
    // Bottom-up storage: image row r at line imageHeight - 1 - r, a negative step.
    const auto sampleAt = [&](int r, int x, int ch) {
        // r counts image rows from the top of the margin, whereas the case's rows count from the
        // region, so callers add k.top first.
        const int line = k.bottomUp ? imageHeight - 1 - r : r;
        return static_cast<double>(image[static_cast<size_t>(line) * step + x * spp + ch]);
    };
    const int srcStep = k.bottomUp ? -step : step;
    const int firstLine = k.bottomUp ? imageHeight - 1 - k.top : k.top;
    const T* src = image.data() + static_cast<ptrdiff_t>(firstLine) * step + kLeft * spp;

    const int pixels[width] = {0, 0, 1, 3, 4, 6, 8, 9, 10};
    std::vector<int32_t> rowOffsets(height), entries(width);
    for (int j = 0; j < height; ++j)
        rowOffsets[j] = k.rows[j] * srcStep;
    const int entryScale = channels == 1 ? 1 : spp;
    for (int x = 0; x < width; ++x)
        entries[x] = pixels[x] * entryScale;
    AlignedFloats rowWeights(6 * height), colWeights(6 * width);
    for (int i = 0; i < 6 * height; ++i)
        rowWeights.data()[i] = std::uniform_real_distribution<float>(-0.1f, 0.4f)(rng);
    for (int i = 0; i < 6 * width; ++i)
        colWeights.data()[i] = std::uniform_real_distribution<float>(-0.1f, 0.4f)(rng);
    const int c = channels == 1 ? 1 : channels;
    std::vector<AlignedFloats> buffers;
    for (int b = 0; b < 6; ++b)
        buffers.emplace_back(static_cast<size_t>(width + 4) * c, std::nanf(""));
    // The filler 7 lets the comparison see whether a sample outside the filtered channels was
    // touched.
    std::vector<T> dst(static_cast<size_t>(width) * height * spp, static_cast<T>(7));

    // One channel has its own group of slots; the three- and four-channel layouts share the other
    // and are told apart by the last two kernel arguments.
    const int slot = (channels == 1 ? kSlotLanczosC1 : kSlotLanczosCn) + typeCode<T>();
    Kernel<T>* kernel = gResizeKernelAs<Kernel<T>>(kernelTableOf(processorClass), slot);
    kernel(src, dst.data(), srcStep, width * spp, width, height, rowOffsets.data(), entries.data(), rowWeights.data(),
           colWeights.data(), buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data(),
           buffers[4].data(), buffers[5].data(), kLeft, k.top, kWidth, k.bottom, k.singleStep, spp, channels);

    double worst = 0.0;
    for (int j = 0; j < height; ++j)
        for (int x = 0; x < width; ++x)
        {
            for (int ch = 0; ch < spp; ++ch)
            {
                const T got = dst[(static_cast<size_t>(j) * width + x) * spp + ch];
                // With three channels in four-sample pixels the fourth sample must still hold its
                // filler. A change answers 1e9, far above the limits the test allows.
                if (ch >= channels)
                {
                    if (got != static_cast<T>(7))
                        return 1e9; // the unfiltered sample was written
                    continue;
                }
                double sum = 0.0;
                for (int r = 0; r < 6; ++r)
                {
                    // Clamps to the readable rows, then shifts to image rows. With top 1 and
                    // bottom 6, tap 5 of row 5 asks for row 8, gets row 5 and reads image row 6.
                    const int row = std::min(std::max(k.rows[j] + r - 2, -k.top), k.bottom - 1) + k.top;
                    double across = 0.0;
                    for (int t = 0; t < 6; ++t)
                    {
                        const int col = std::min(std::max(pixels[x] + t - 2, -kLeft), kWidth - 1) + kLeft;
                        across += colWeights.data()[6 * x + t] * sampleAt(row, col, ch);
                    }
                    sum += rowWeights.data()[6 * j + r] * across;
                }
                // The random weights can push the sum outside the integer range, where the stored
                // value saturates, so the exact sum is limited in the same way before comparing.
                if (!std::is_same<T, float>::value)
                    sum = std::min(std::max(sum, 0.0), maxValue);
                worst = std::max(worst, std::fabs(static_cast<double>(got) - sum));
            }
        }
    return worst;
}

TEST(ClassLanczosKernels, RowWindowHoldsTheClampedRowsInEveryCase)
{
    std::vector<int> classes = runnableClasses();
    // The baseline is held to the same brute-force sum as the classes, rather than serving as
    // their reference.
    classes.insert(classes.begin(), ProcessorClassBaseline);
    struct Layout
    {
        int spp, channels;
    };
    // The third layout filters three channels of four-sample pixels and so exercises the untouched
    // fourth sample.
    const Layout layouts[] = {{4, 4}, {3, 3}, {4, 3}, {1, 1}};
    for (const WindowCase& k : kWindowCases)
    {
        SCOPED_TRACE(k.name);
        for (int c : classes)
        {
            SCOPED_TRACE(className(c));
            for (const Layout& l : layouts)
            {
                SCOPED_TRACE(testing::Message() << l.spp << " samples, " << l.channels << " channels");
                EXPECT_LT(windowError<float>(k, c, l.spp, l.channels), 1e-4);
                // Integer stores round to nearest: within one of the exact sum.
                EXPECT_LE(windowError<uint8_t>(k, c, l.spp, l.channels), 1.0);
                EXPECT_LE(windowError<uint16_t>(k, c, l.spp, l.channels), 1.0);
            }
        }
    }
}

// ---- the walk every class shares: which rows, in which order --------------------

// A pass set that records the walk: "f<row>" for a filtered source row, "c"
// for a copy, and the six rows a vertical pass reads as "v<r0>,...,<r5>",
// following each buffer's contents.
struct WalkLog
{
    // The passes are static functions with no context argument, so the log lives in static
    // members. The test must set src and srcStep and clear the rest before each walk; srcStep is a
    // divisor and starts at 0.
    static const uint8_t* src;
    static int srcStep;
    // Source row currently held by each buffer, keyed by the buffer's address.
    static std::map<const float*, int> rowIn;
    static std::string log;
};
const uint8_t* WalkLog::src = nullptr;
int WalkLog::srcStep = 0;
std::map<const float*, int> WalkLog::rowIn;
std::string WalkLog::log;

// Stands in for a real pass set and computes no samples. It notes which row goes into which
// buffer, so the log shows whether a vertical pass sees the right rows in the right order.
template <typename T> struct RecordingPasses : WalkLog
{
    static void horzC1(const T* row, const int32_t*, const float*, float* out, int, int, int)
    {
        // The pointer distance is a whole number of steps, so the division is exact; margin rows
        // come out negative, for example -4 / 2 = -2.
        const int r = static_cast<int>((row - src) / srcStep);
        rowIn[out] = r;
        log += "f" + std::to_string(r) + " ";
    }
    static void horzC3(const T* row, int, const int32_t* o, const float* w, float* out, int n, int l, int e)
    {
        horzC1(row, o, w, out, n, l, e);
    }
    static void horzC4(const T* row, const int32_t* o, const float* w, float* out, int n, int l, int e)
    {
        horzC1(row, o, w, out, n, l, e);
    }
    static void copy(const float* from, float* to, int)
    {
        // at throws if the source buffer was not filled before, so a copy made too early fails the
        // test instead of logging a made-up row.
        rowIn[to] = rowIn.at(from);
        log += "c ";
    }
    // The buffers are logged in window order, first tap first, so a window rotated wrongly shows
    // even when it holds the right six rows.
    static void vert(T*, int, const float*, float* const* window)
    {
        std::ostringstream rows;
        for (int k = 0; k < 6; ++k)
            rows << (k ? "," : "v") << rowIn.at(window[k]);
        log += rows.str() + " ";
    }
    static void vertSkip4th(T* dst, int count, const float* w, float* const* window)
    {
        vert(dst, count, w, window);
    }
};

struct WalkCase
{
    const char* name;
    int top, bottom, singleStep;
    std::vector<int> rows;
    // The whole log as one string, including the space that follows each entry.
    const char* expected;
};

// The logs show how the window moves. For row 5 after row 2 it goes from 0..5 to 3..8, so rows 3
// to 5 are kept and 8, 7 and 6 are filtered, lowest row first. A repeated row adds just another
// vertical pass. Past the bottom extent the last row is copied when the flag is set, while with
// flag 0 it is filtered again, as f7 f7 f7 shows.
TEST(ClassLanczosKernels, WalkFiltersTheWorkedExamplesRowsInOrder)
{
    const WalkCase cases[] = {
        {"reduction 0 2 5 9",
         0,
         20,
         0,
         {0, 2, 5, 9},
         "f0 f1 f2 c c f3 v0,0,0,1,2,3 f5 f4 v0,1,2,3,4,5 f8 f7 f6 v3,4,5,6,7,8 f12 f11 f10 f9 v7,8,9,10,11,12 "},
        {"enlargement, top margin 2",
         2,
         20,
         1,
         {0, 0, 1, 1, 2},
         "f0 f1 f2 f-2 f-1 f3 v-2,-1,0,1,2,3 v-2,-1,0,1,2,3 f4 v-1,0,1,2,3,4 v-1,0,1,2,3,4 f5 v0,1,2,3,4,5 "},
        {"bottom extent 1, flag set", 0, 1, 1, {0, 0}, "f0 c c c c c v0,0,0,0,0,0 v0,0,0,0,0,0 "},
        {"bottom extent 1, flag 0", 0, 1, 0, {0}, "f0 c c c c f0 v0,0,0,0,0,0 "},
        {"top margin 1 to the last row",
         1,
         6,
         1,
         {0, 1, 2, 3, 4, 5},
         "f0 f1 f2 f-1 c f3 v-1,-1,0,1,2,3 f4 v-1,0,1,2,3,4 f5 v0,1,2,3,4,5 c v1,2,3,4,5,5 c v2,3,4,5,5,5 "
         "c v3,4,5,5,5,5 "},
        {"reduction to the last row",
         2,
         8,
         0,
         {0, 6, 7},
         "f0 f1 f2 f-2 f-1 f3 v-2,-1,0,1,2,3 f7 f7 f7 f6 f5 f4 v4,5,6,7,7,7 f7 v5,6,7,7,7,7 "},
    };
    // The recording passes use addresses within the image, not its contents.
    uint8_t image[64] = {};
    for (const WalkCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        WalkLog::srcStep = 2;
        // Leaves k.top rows of two bytes before src, so that negative rows still point into the
        // image.
        WalkLog::src = image + 2 * k.top;
        // The buffers are declared anew for each case and may get the same addresses, so an old
        // entry could hide a read of a buffer not yet filled.
        WalkLog::rowIn.clear();
        WalkLog::log.clear();
        std::vector<int32_t> offsets;
        for (int r : k.rows)
            offsets.push_back(r * WalkLog::srcStep);
        float buffers[6][4];
        uint8_t dst[8];
        // The column entries and weights are null because the recording passes ignore them. The
        // last five values are the left margin, top margin, right extent, bottom extent and flag,
        // in the order the kernels take them.
        const LanczosCall<uint8_t> call{{WalkLog::src,
                                         dst,
                                         WalkLog::srcStep,
                                         1,
                                         1,
                                         static_cast<int>(k.rows.size()),
                                         offsets.data(),
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5]}},
                                        0,
                                        k.top,
                                        8,
                                        k.bottom,
                                        k.singleStep};
        lanczosSingle<RecordingPasses>(call);
        EXPECT_EQ(WalkLog::log, k.expected);
    }
}

// ---- whole requests through the drivers ------------------------------------------

const Row kLanczosRows[] = {
    {"float three channels, region inside",
     Interpolate,
     ResizeLanczos,
     SampleF32,
     3,
     3,
     0,
     23,
     17,
     {3, 2, 15, 13},
     {29, 7},
     1.9,
     0.55,
     ResizeOk},
    {"u16 four channels at the right edge",
     Interpolate,
     ResizeLanczos,
     SampleU16,
     4,
     4,
     0,
     20,
     12,
     {9, 1, 11, 11},
     {26, 30},
     2.4,
     2.7,
     ResizeOk},
    {"gray8 reduction at the bottom right",
     EntryGray8,
     ResizeLanczos,
     SampleU8,
     1,
     1,
     0,
     40,
     40,
     {5, 9, 35, 31},
     {11, 9},
     0.3,
     0.29,
     ResizeOk},
    {"argb8 enlargement",
     EntryARGB8,
     ResizeLanczos,
     SampleU8,
     4,
     4,
     0,
     13,
     9,
     {0, 0, 13, 9},
     {40, 27},
     3.1,
     3.0,
     ResizeOk},
    {"float four of four",
     Interpolate,
     ResizeLanczos,
     SampleF32,
     4,
     4,
     0,
     16,
     16,
     {1, 1, 14, 14},
     {9, 21},
     0.66,
     1.5,
     ResizeOk},
    {"u8 three channels planar",
     Interpolate,
     ResizeLanczos,
     SampleU8,
     1,
     3,
     1,
     18,
     10,
     {2, 0, 16, 10},
     {11, 19},
     0.7,
     1.9,
     ResizeOk},
};

// Each request runs once on the baseline and once per runnable class. A class is compared with the
// baseline under one setting of firstDifference's flag and with the first class under the other;
// -1 means no difference was found.
TEST(ClassLanczosKernels, RequestsMatchEachOtherAndStayNearTheBaseline)
{
    const std::vector<int> classes = runnableClasses();
    for (const Row& row : kLanczosRows)
    {
        SCOPED_TRACE(row.name);
        const Outcome baseline = run(row, ProcessorClassBaseline);
        // Stops the test here because the planes of a failed request would give the comparisons
        // below nothing meaningful to work on.
        ASSERT_EQ(baseline.status, ResizeOk);
        const gSampleType type = layoutOf(row).type;
        std::vector<Outcome> outcomes;
        for (int c : classes)
        {
            SCOPED_TRACE(className(c));
            outcomes.push_back(run(row, c));
            // The reference holds until the next push_back, which may move the outcomes, so it is
            // taken afresh in each round.
            const Outcome& got = outcomes.back();
            ASSERT_EQ(got.status, ResizeOk);
            for (size_t p = 0; p < got.planes.size(); ++p)
            {
                EXPECT_EQ(firstDifference(got.planes[p], baseline.planes[p], type, true), -1) << "plane " << p;
                EXPECT_EQ(firstDifference(got.planes[p], outcomes.front().planes[p], type, false), -1)
                    << "plane " << p << " against class " << className(classes.front());
            }
        }
    }
}

} // namespace
