/*
 * Binds the supersampling kernel template to the baseline pass set and defines the functions
 * callers link against: whole-image kernels, named row accumulators and a row-range entry point. A
 * row-range call goes through superSampleDriverWith, which receives a callback to run on a
 * prepared SuperSampleCall. The callback clips the rows and picks the sample type,
 * superSampleRowsOf picks the channel layout, and superSampleKernelRows computes the pixels. The
 * kernel then calls back into BaselinePasses, whose sumRows members forward to the gSumRows
 * functions defined here.
 */
#include "resample/supersample.h"

#include <algorithm>
#include <cmath>

#include "resample/supersample_driver.h"
#include "resample/supersample_template.h"
#include "resample/work_buffers.h"

namespace
{

// The baseline's passes: the work-buffer zero fill, the named row
// accumulators below, and four-wide partial sums combined as
// (S0 + S2) + (S1 + S3).
struct BaselinePasses
{
    static void zeroFill(void* block, int bytes)
    {
        // The status is dropped: gZeroFill reports only a null block or a byte count below one,
        // and the kernel returns before this point when its allocation gave null.
        gZeroFill(block, bytes);
    }
    static double floorOf(double v)
    {
        return std::floor(v);
    }
    static float blockSum(const float* p, int blocks, float v)
    {
        // v seeds one lane only, so it is counted once.
        float a[4] = {v, 0.0f, 0.0f, 0.0f};
        float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < blocks; ++k, p += 8)
            for (int j = 0; j < 4; ++j)
            {
                a[j] += p[j];
                b[j] += p[4 + j];
            }
        // With one block, v = 10 and p = 1..8, a is {11, 2, 3, 4}, b is {5, 6, 7, 8} and s is {16,
        // 8, 10, 12}, giving 26 + 20 = 46. Float addition is not associative, so another grouping
        // can change the last bits of the result.
        float s[4];
        for (int j = 0; j < 4; ++j)
            s[j] = a[j] + b[j];
        return (s[0] + s[2]) + (s[1] + s[3]);
    }

#define MZ_BASELINE_SUM_ROWS(T, Tag, A)                                                                                \
    MZ_SUPERSAMPLE_PASS_SUM_ROWS(T, A, gSumRows##Tag##C1, gSumRows##Tag##C4, gSumRows##Tag##C3, )
    // The kernel takes the integer path only while a full-scale footprint sum is at most
    // 4294967295. For 16-bit samples that allows kx * ky up to 65537, since 65535 * 65537 is
    // exactly that limit.
    MZ_BASELINE_SUM_ROWS(uint8_t, U8, uint32_t)
    MZ_BASELINE_SUM_ROWS(uint16_t, U16, uint32_t)
    MZ_BASELINE_SUM_ROWS(float, F32, float)
#undef MZ_BASELINE_SUM_ROWS
};

} // namespace

// The definer macros read both names when the two lists expand, so they must stay defined until
// after the second list.
#define MZ_SUPERSAMPLE_PASSES BaselinePasses
#define MZ_SUPERSAMPLE_SUFFIX
MZ_SUPERSAMPLE_KERNELS(MZ_DEFINE_SUPERSAMPLE_KERNEL)
MZ_SUPERSAMPLE_C3_KERNELS(MZ_DEFINE_SUPERSAMPLE_C3_KERNEL)
#undef MZ_SUPERSAMPLE_SUFFIX
#undef MZ_SUPERSAMPLE_PASSES

#define MZ_DEFINE_SUM_ROWS(Tag, T, A)                                                                                  \
    void gSumRows##Tag##C1(const T* src, int srcStep, int width, int rows, A* acc)                                     \
    {                                                                                                                  \
        sumRows<T, A, 1>(src, srcStep, width, rows, acc, 1);                                                           \
    }                                                                                                                  \
    void gSumRows##Tag##C4(const T* src, int srcStep, int width, int rows, A* acc)                                     \
    {                                                                                                                  \
        sumRows<T, A, 4>(src, srcStep, width, rows, acc, 4);                                                           \
    }                                                                                                                  \
    void gSumRows##Tag##C3(const T* src, int srcStep, int width, int rows, A* acc, int pixelStride)                    \
    {                                                                                                                  \
        sumRows<T, A, 3>(src, srcStep, width, rows, acc, pixelStride);                                                 \
    }
MZ_DEFINE_SUM_ROWS(U8, uint8_t, uint32_t)
MZ_DEFINE_SUM_ROWS(U16, uint16_t, uint32_t)
MZ_DEFINE_SUM_ROWS(F32, float, float)
#undef MZ_DEFINE_SUM_ROWS

namespace
{

// Turns the run-time channel count into a template argument. T must match the real sample type,
// because the untyped pointers are simply cast.
template <typename T>
gResizeStatus superSampleRowsOf(const SuperSampleCall& c, const void* origin, void* target, int channels, int firstRow,
                                int endRow)
{
    const T* s = static_cast<const T*>(origin);
    T* d = static_cast<T*>(target);
    if (channels == 1)
        return superSampleKernelRows<BaselinePasses, T, 1>(s, d, c.srcStep, c.dstStep, c.sourceWidth, c.dstWidth,
                                                           firstRow, endRow, c.sx, c.sy, c.area, 1, c.mode,
                                                           c.sourceRows);
    if (channels == 4)
        return superSampleKernelRows<BaselinePasses, T, 4>(s, d, c.srcStep, c.dstStep, c.sourceWidth, c.dstWidth,
                                                           firstRow, endRow, c.sx, c.sy, c.area, 4, c.mode,
                                                           c.sourceRows);
    // Every count other than 1 and 4 lands here. Three samples are summed and stored per pixel
    // while the pointers advance by samplesPerPixel, so with a stride of 4 the fourth destination
    // sample keeps its old value.
    return superSampleKernelRows<BaselinePasses, T, 3>(s, d, c.srcStep, c.dstStep, c.sourceWidth, c.dstWidth, firstRow,
                                                       endRow, c.sx, c.sy, c.area, c.samplesPerPixel, c.mode,
                                                       c.sourceRows);
}

} // namespace

gResizeStatus gResizeSuperSampleRows(const void* src, gResizeSize srcSize, int srcStep, const gResizeRect* rect,
                                     void* dst, int dstStep, gResizeSize dstSize, double xFactor, double yFactor,
                                     int samplesPerPixel, int channels, gSampleType sampleType, int planar,
                                     int firstRow, int endRow)
{
    // firstRow and endRow are captured by reference, so the callback must not outlive this call.
    const auto run = [&](const SuperSampleCall& c, const void* origin, void* target,
                         int kernelChannels) -> gResizeStatus {
        // The range is half-open and clipped to the destination: with dstHeight 100, [-5, 40) runs
        // as [0, 40) and [90, 200) as [90, 100). The kernel does not clip rows itself and would
        // write outside the image.
        const int first = std::max(firstRow, 0);
        const int end = std::min(endRow, c.dstHeight);
        if (first >= end)
            return ResizeOk;
        switch (c.sampleType)
        {
        case SampleU8:
            return superSampleRowsOf<uint8_t>(c, origin, target, kernelChannels, first, end);
        case SampleU16:
            return superSampleRowsOf<uint16_t>(c, origin, target, kernelChannels, first, end);
        default:
            return superSampleRowsOf<float>(c, origin, target, kernelChannels, first, end);
        }
    };
    return superSampleDriverWith(src, srcSize, srcStep, rect, dst, dstStep, dstSize, xFactor, yFactor, samplesPerPixel,
                                 channels, sampleType, planar, run);
}
