#pragma once
// What the processor-class tests share: which classes this processor can run,
// a scope that selects a class and always returns to the baseline, and the
// named drivers of every class side by side.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "resample/cpu/class_kernels.h"
#include "resample/cpu/processor_class.h"
#include "resample/interpolate.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample.h"

namespace class_test
{

constexpr int kClasses = 4;
inline const char* className(int processorClass)
{
    static const char* const names[kClasses] = {"baseline", "SSE3", "SSSE3", "SSE4.1"};
    return names[processorClass];
}

// Whether this processor has the instructions of a class.
inline bool classRuns(int processorClass)
{
    switch (processorClass)
    {
    case ProcessorClassSSE3:
        return __builtin_cpu_supports("sse3");
    case ProcessorClassSSSE3:
        return __builtin_cpu_supports("ssse3");
    case ProcessorClassSSE41:
        return __builtin_cpu_supports("sse4.1");
    default:
        return true;
    }
}

// The processor-type code that selects each class.
inline int classCode(int processorClass)
{
    static const int codes[kClasses] = {0, 32, 67, 68};
    return codes[processorClass];
}

// Selects a class for the scope's life; the baseline again afterwards, on
// every path out of a test.
class ClassScope
{
public:
    explicit ClassScope(int processorClass)
    {
        EXPECT_EQ(gSetProcessorClass(classCode(processorClass)), ResizeOk);
    }
    ~ClassScope()
    {
        gSetProcessorClass(0);
    }
    ClassScope(const ClassScope&) = delete;
    ClassScope& operator=(const ClassScope&) = delete;
};

// The classes beyond the baseline that can run here; the others are named in
// the test's output as skipped.
inline std::vector<int> runnableClasses()
{
    std::vector<int> classes;
    for (int c = 1; c < kClasses; ++c)
    {
        if (classRuns(c))
            classes.push_back(c);
        else
            std::printf("[ SKIPPED  ] class %s: this processor lacks its instructions\n", className(c));
    }
    return classes;
}

inline gInterpolateDriver* interpolateDriverOf(int processorClass)
{
    static gInterpolateDriver* const drivers[kClasses] = {gResizeInterpolate, gResizeInterpolate_SSE3,
                                                          gResizeInterpolate_SSSE3, gResizeInterpolate_SSE41};
    return drivers[processorClass];
}
inline gSuperSampleDriver* superSampleDriverOf(int processorClass)
{
    static gSuperSampleDriver* const drivers[kClasses] = {gResizeSuperSample, gResizeSuperSample_SSE3,
                                                          gResizeSuperSample_SSSE3, gResizeSuperSample_SSE41};
    return drivers[processorClass];
}
inline const gResizeKernel* kernelTableOf(int processorClass)
{
    static const gResizeKernel* const tables[kClasses] = {gResizeKernelTable, gResizeKernelTable_SSE3,
                                                          gResizeKernelTable_SSSE3, gResizeKernelTable_SSE41};
    return tables[processorClass];
}

// Equal to the bit: a NaN matches only the same NaN, -0 only -0.
template <typename T> bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A vertical pass's destination row: every sample outside the `samples` from
// `first` on (with Skip4th, the fourth of every pixel among them too) still
// holds `fill`.
template <typename T>
void expectOnlyWrittenChanged(const std::vector<T>& got, int first, int samples, bool skip4th, T fill)
{
    for (int i = 0; i < static_cast<int>(got.size()); ++i)
    {
        const bool written = i >= first && i < first + samples && (!skip4th || (i - first) % 4 != 3);
        if (!written)
        {
            EXPECT_TRUE(sameBits(got[i], fill)) << "sample " << i << " changed";
        }
    }
}

} // namespace class_test
