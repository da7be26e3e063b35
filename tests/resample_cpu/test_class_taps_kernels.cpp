// The processor classes' 4-tap and 6-tap weight-record kernels, reached as
// nothing else reaches them: through the class tables, with offsets and
// weight records built here, against the baseline kernels of the same slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "aligned_floats.h"
#include "class_test_support.h"
#include "resample/cpu/taps_names.h"

using namespace class_test;

namespace
{

// Runs the class tables' four-tap and six-tap kernels on random images and compares them with the
// baseline's output. checkEveryLayout builds requests, checkRequest passes each to runKernel once
// for the baseline and once per runnable class, and runKernel makes the image, offsets and weights
// from a seed, so equal seeds give equal input. The type number returned here is added to a slot
// base to find the kernel for a sample type. Two further tests cover widths of zero or less and
// the table entries themselves.
template <typename T> constexpr int typeIndex()
{
    return std::is_same<T, uint8_t>::value    ? 0
           : std::is_same<T, uint16_t>::value ? 1
           : std::is_same<T, float>::value    ? 2
                                              : 3;
}

template <typename T> T randomSample(std::mt19937& rng)
{
    // Integer types keep the low bits of the generator's word, so int16_t samples are negative
    // about half the time; float samples stay between 0 and 1.
    if constexpr (std::is_same<T, float>::value)
        return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    else
        return static_cast<T>(rng());
}

// Records of `taps` weights per position: smooth (positive, summing to about
// 1) or random (negative ones among them).
AlignedFloats records(int positions, int taps, bool smooth, std::mt19937& rng)
{
    // The eight floats beyond the last record belong to no position; the loops below leave them as
    // the constructor made them.
    AlignedFloats w(static_cast<size_t>(positions) * taps + 8);
    for (int i = 0; i < positions; ++i)
    {
        float total = 0.0f;
        for (int k = 0; k < taps; ++k)
        {
            const float v = smooth ? std::uniform_real_distribution<float>(0.05f, 1.0f)(rng)
                                   : std::uniform_real_distribution<float>(-0.6f, 1.2f)(rng);
            w[taps * i + k] = v;
            total += v;
        }
        // Dividing by the total can only follow the first loop, once the sum of the whole record
        // is known. Random records skip it, so their results may leave the range of an integer
        // type and reach the kernels' clamping.
        if (smooth)
            for (int k = 0; k < taps; ++k)
                w[taps * i + k] /= total;
    }
    return w;
}

// Sorted bases kept `margin` from the low edge and `taps - margin - 1` from
// the high one, so that every tap lies inside.
std::vector<int> bases(int count, int size, int taps, std::mt19937& rng)
{
    // With size 17 and 4 taps the bases run from 1 to 14, so taps at base - 1 to base + 2 cover 0
    // to 16. With 6 taps they run from 2 to 13, and base - 2 to base + 3 covers the same range.
    // The size must exceed below + above, or the remainder has no valid divisor.
    const int below = taps == 4 ? 1 : 2, above = taps == 4 ? 2 : 3;
    std::vector<int> b(count);
    for (int& v : b)
        v = below + static_cast<int>(rng() % (size - below - above));
    std::sort(b.begin(), b.end());
    return b;
}

struct Request
{
    // The stride is the distance between pixels in samples and channels is how many of them are
    // resampled, so 4 and 3 means a fourth sample that must stay untouched. One-channel requests
    // carry stride 0, which runKernel replaces with 1.
    int taps, stride, channels; // channels 1: the one-channel kernels
    bool bottomUp, smooth;
};

// One request under one class's table; the destination starts filled with
// 99 and the class's output is returned.
template <typename T> std::vector<T> runKernel(const Request& r, int processorClass, uint32_t seed)
{
    // All random input comes from this one generator in a fixed order that does not depend on the
    // class. Moving a draw, or making one conditional on the class, would give the classes
    // different input and make the comparison meaningless.
    std::mt19937 rng(seed);
    const int srcW = 17, srcH = 15, dstW = 21, dstH = 19;
    const bool one = r.channels == 1;
    const int spp = one ? 1 : r.stride;
    const int srcStep = srcW * spp + 2;
    std::vector<T> src(static_cast<size_t>(srcStep) * srcH);
    for (T& v : src)
        v = randomSample<T>(rng);
    // A bottom-up image starts at its last row and steps backwards, so base b still addresses
    // origin + b * step: base 14 lands on the first row in memory.
    const T* origin = r.bottomUp ? src.data() + static_cast<size_t>(srcStep) * (srcH - 1) : src.data();
    const int step = r.bottomUp ? -srcStep : srcStep;
    std::vector<int32_t> rowOffsets, colOffsets;
    // There are 19 rows but at most 12 possible bases, so some neighbouring rows are sure to share
    // a base.
    for (int b : bases(dstH, srcH, r.taps, rng))
        rowOffsets.push_back(b * step);
    for (int b : bases(dstW, srcW, r.taps, rng))
    {
        // Offsets count samples, not pixels: base 5 at stride 4 becomes 20.
        colOffsets.push_back(b * spp);
    }
    // Only the columns are shuffled, so a kernel may not rely on ascending column offsets; the row
    // bases keep their sorted order.
    std::shuffle(colOffsets.begin(), colOffsets.end(), rng);
    const AlignedFloats rowWeights = records(dstH, r.taps, r.smooth, rng);
    const AlignedFloats colWeights = records(dstW, r.taps, r.smooth, rng);
    // Three padding samples end each row, and checkRequest later looks for the fill value there.
    const int dstStep = dstW * spp + 3;
    std::vector<T> dst(static_cast<size_t>(dstStep) * dstH, T(99));
    // The row buffers are sized by channels, not by stride: 21 pixels of 3 channels need 63
    // floats, plus 4 spare, even when the pixels lie 4 samples apart.
    const size_t bufferSize = static_cast<size_t>(dstW) * (one ? 1 : r.channels) + 4;
    std::vector<AlignedFloats> buffers;
    for (int k = 0; k < r.taps; ++k)
        buffers.emplace_back(bufferSize, -5.0f);
    const int slot =
        (r.taps == 4 ? (one ? kSlotTaps4C1 : kSlotTaps4Cn) : (one ? kSlotTaps6C1 : kSlotTaps6Cn)) + typeIndex<T>();
    const gResizeKernel* table = kernelTableOf(processorClass);
    const auto b = [&](int k) { return buffers[k].data(); };
    // The type named in the cast has to match the slot chosen above, since the table stores its
    // kernels under one common pointer type. One-channel kernels take no stride or channel count,
    // and the number of buffers equals the number of taps.
    if (r.taps == 4 && one)
        gResizeKernelAs<gTaps4KernelC1<T>>(table, slot)(origin, dst.data(), step, dstStep, dstW, dstH,
                                                        rowOffsets.data(), colOffsets.data(), rowWeights.data(),
                                                        colWeights.data(), b(0), b(1), b(2), b(3));
    else if (r.taps == 4)
        gResizeKernelAs<gTaps4KernelCn<T>>(table, slot)(
            origin, dst.data(), step, dstStep, dstW, dstH, rowOffsets.data(), colOffsets.data(), rowWeights.data(),
            colWeights.data(), b(0), b(1), b(2), b(3), r.stride, r.channels);
    else if (one)
        gResizeKernelAs<gTaps6KernelC1<T>>(table, slot)(origin, dst.data(), step, dstStep, dstW, dstH,
                                                        rowOffsets.data(), colOffsets.data(), rowWeights.data(),
                                                        colWeights.data(), b(0), b(1), b(2), b(3), b(4), b(5));
    else
        gResizeKernelAs<gTaps6KernelCn<T>>(table, slot)(
            origin, dst.data(), step, dstStep, dstW, dstH, rowOffsets.data(), colOffsets.data(), rowWeights.data(),
            colWeights.data(), b(0), b(1), b(2), b(3), b(4), b(5), r.stride, r.channels);
    return dst;
}

template <typename T> void checkRequest(const Request& r)
{
    // The seed depends on the layout but not on the class or on smooth. For 4 taps, stride 4, 3
    // channels, bottom-up it is 1000 + 388 + 52 + 3 + 5 = 1448.
    const uint32_t seed = 1000 + 97 * r.taps + 13 * r.stride + r.channels + (r.bottomUp ? 5 : 0);
    const std::vector<T> baseline = runKernel<T>(r, ProcessorClassBaseline, seed);
    std::vector<std::vector<T>> outputs(kClasses);
    // The 19 here and the 21 below repeat runKernel's dstH and dstW and must change with them. At
    // stride 4 the output has 87 * 19 = 1653 samples, which gives back a step of 87.
    const int dstStep = static_cast<int>(baseline.size() / 19);
    for (int c : runnableClasses())
    {
        SCOPED_TRACE(className(c));
        outputs[c] = runKernel<T>(r, c, seed);
        for (size_t i = 0; i < baseline.size(); ++i)
        {
            const double x = outputs[c][i], y = baseline[i];
            // Integer results may differ from the baseline by one unit, float results by 1e-5.
            const double tolerance = std::is_same<T, float>::value ? 1e-5 : 1.0;
            ASSERT_LE(std::fabs(x - y), tolerance) << "sample " << i << ": " << x << " vs " << y;
            const size_t column = i % dstStep;
            const bool pad = column >= static_cast<size_t>(21 * (r.channels == 1 ? 1 : r.stride));
            const bool fourth = r.channels == 3 && r.stride == 4 && column % 4 == 3;
            if (pad || fourth)
            {
                ASSERT_EQ(outputs[c][i], T(99)) << "sample " << i << " written";
            }
        }
    }
    // The classes agree bit for bit, except class 3's truncating integer
    // 4-tap passes.
    const bool truncates = r.taps == 4 && !std::is_same<T, float>::value;
    // Classes that did not run left their output empty and are passed over. Float is not exempt
    // for class 3, because its float four-tap slots hold class 2's functions.
    for (int c = 2; c < kClasses; ++c)
    {
        if (!outputs[c].empty() && !outputs[1].empty() && !(c == 3 && truncates))
        {
            EXPECT_EQ(std::memcmp(outputs[c].data(), outputs[1].data(), baseline.size() * sizeof(T)), 0)
                << className(c) << " against class 1";
        }
    }
}

template <typename T> void checkEveryLayout(int taps)
{
    for (bool bottomUp : {false, true})
        for (bool smooth : {true, false})
        {
            // Float therefore gets 8 requests per tap count and the integer types 16.
            if (std::is_same<T, float>::value && !smooth)
                continue;
            for (const Request& r : {Request{taps, 0, 1, bottomUp, smooth}, Request{taps, 4, 4, bottomUp, smooth},
                                     Request{taps, 3, 3, bottomUp, smooth}, Request{taps, 4, 3, bottomUp, smooth}})
            {
                SCOPED_TRACE(std::to_string(r.stride) + "/" + std::to_string(r.channels) +
                             (bottomUp ? " bottom-up" : " top-down") + (smooth ? " smooth" : " random"));
                checkRequest<T>(r);
            }
        }
}

TEST(ClassTapsKernels, FourTapKernelsMatchTheBaselineInEveryLayout)
{
    checkEveryLayout<uint8_t>(4);
    checkEveryLayout<uint16_t>(4);
    checkEveryLayout<float>(4);
    checkEveryLayout<int16_t>(4);
}

TEST(ClassTapsKernels, SixTapKernelsMatchTheBaselineInEveryLayout)
{
    checkEveryLayout<uint8_t>(6);
    checkEveryLayout<uint16_t>(6);
    checkEveryLayout<float>(6);
    checkEveryLayout<int16_t>(6);
}

// The classes' six-tap passes need a count of at least 1: a width of 0 or
// less leaves the kernel before any pass, any buffer or any offset is read.
TEST(ClassTapsKernels, SixTapKernelsOfNoWidthTouchNothing)
{
    for (int c : runnableClasses())
        for (int width : {0, -3})
        {
            SCOPED_TRACE(std::string(className(c)) + " width " + std::to_string(width));
            uint8_t dst[8] = {7, 7, 7, 7, 7, 7, 7, 7};
            const uint8_t src[8] = {};
            const gResizeKernel* table = kernelTableOf(c);
            // The height stays 2, so only the width can end the call early. The ten null pointers
            // stand for two offset tables, two weight tables and six buffers, and reading through
            // one would crash the test.
            gResizeKernelAs<gTaps6KernelCn<uint8_t>>(table, kSlotTaps6Cn)(src, dst, 4, 4, width, 2, nullptr, nullptr,
                                                                          nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                          nullptr, nullptr, nullptr, 4, 4);
            gResizeKernelAs<gTaps6KernelC1<float>>(table, kSlotTaps6C1 + SampleF32)(
                reinterpret_cast<const float*>(src), reinterpret_cast<float*>(dst), 1, 1, width, 2, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            for (uint8_t v : dst)
                EXPECT_EQ(v, 7);
        }
}

// Compares function addresses, because matching output alone could not tell which class's function
// a slot holds.
TEST(ClassTapsKernels, TablesHoldTheClassKernelsAndClassTwosFloatFourTapKernelsInClassThree)
{
    EXPECT_EQ(gResizeKernelTable_SSE41[kSlotTaps4Cn + SampleF32], gResizeKernelOf(&gResizeTaps4F32Cn_SSSE3));
    EXPECT_EQ(gResizeKernelTable_SSE41[kSlotTaps4C1 + SampleF32], gResizeKernelOf(&gResizeTaps4F32C1_SSSE3));
    EXPECT_EQ(gResizeKernelTable_SSE3[kSlotTaps4Cn + SampleU8], gResizeKernelOf(&gResizeTaps4U8Cn_SSE3));
    EXPECT_EQ(gResizeKernelTable_SSE41[kSlotTaps4C1 + SampleS16], gResizeKernelOf(&gResizeTaps4S16C1_SSE41));
    EXPECT_EQ(gResizeKernelTable_SSE41[kSlotTaps6Cn + SampleF32], gResizeKernelOf(&gResizeTaps6F32Cn_SSE41));
    EXPECT_EQ(gResizeKernelTable_SSSE3[kSlotTaps6C1 + SampleU16], gResizeKernelOf(&gResizeTaps6U16C1_SSSE3));
}

} // namespace
