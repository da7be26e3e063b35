// Speed of the four resize entry points against OpenCV's cv::resize on the
// same buffers, one thread each: a 20-megapixel photograph reduced to
// 1280 x 720 by supersampling (INTER_AREA) and Lanczos (INTER_LANCZOS4, eight
// taps against our six), and 1280 x 720 enlarged twice by bilinear
// (INTER_LINEAR), cubic (INTER_CUBIC) and Lanczos interpolation; float images
// (which the entries never reach) and the ARGB8 Lanczos jobs through the
// drivers. Every job runs under each processor
// class this machine has, on the same buffers. Prints the ratio of our best
// time to OpenCV's over a few repetitions, and each class's time over the
// baseline's.
//
// Needs libbenchmark-dev and libopencv-imgproc-dev; OpenCV is a benchmark-only
// dependency that the program never links. Build with -DMZ_BUILD_BENCH=ON.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/best_time_reporter.h"
#include "resample/cpu/class_kernels.h"
#include "resample/cpu/processor_class.h"
#include "resample/interpolate.h"
#include "resample/resize.h"
#include "resample/resize_dispatch.h"
#include "resample/supersample.h"

namespace
{

constexpr int kPhotoWidth = 5472, kPhotoHeight = 3648; // 20 megapixels, 3:2
constexpr int kViewWidth = 1280, kViewHeight = 720;
constexpr int kGrainSide = 7874, kGrainTarget = 5472; // the grain sample and a 30 MP save

// A smooth picture with sensor-like noise, so neither side profits from
// constant data.
template <typename T> cv::Mat makePicture(int width, int height, int channels, int maxValue)
{
    cv::Mat image(height, width, CV_MAKETYPE(cv::DataType<T>::depth, channels));
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, maxValue * 0.02);
    for (int y = 0; y < height; ++y)
    {
        T* row = image.ptr<T>(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const double base = maxValue * (0.5 + 0.4 * std::sin(x * 0.003 * (c + 1)) * std::cos(y * 0.004));
                row[x * channels + c] = cv::saturate_cast<T>(base + noise(rng));
            }
    }
    return image;
}

using Entry = gResizeStatus (*)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize, double,
                                double, gResizeInterpolation);

struct Job
{
    std::string name;
    const cv::Mat* source;
    int dstWidth, dstHeight;
    Entry entry; // null: the class's driver of the job's kind
    gResizeInterpolation kind;
    int openCvKind;
    gSampleType type = SampleF32; // what the driver is told
};

// The processor classes and the codes that select them.
constexpr int kClasses = 4;
const char* const kClassNames[kClasses] = {"baseline", "SSE3", "SSSE3", "SSE4.1"};
const int kClassCodes[kClasses] = {0, 32, 67, 68};
bool classRuns(int processorClass)
{
    return processorClass == 0 || (processorClass == 1 && __builtin_cpu_supports("sse3")) ||
           (processorClass == 2 && __builtin_cpu_supports("ssse3")) ||
           (processorClass == 3 && __builtin_cpu_supports("sse4.1"));
}

// The jobs without an entry call the class's named driver, as its entry body
// would.
gResizeStatus runClassDriver(int processorClass, const Job& job, const cv::Mat& src, cv::Mat& dst,
                             const gResizeRect& rect, double xf, double yf)
{
    static gSuperSampleDriver* const superSample[kClasses] = {gResizeSuperSample, gResizeSuperSample_SSE3,
                                                              gResizeSuperSample_SSSE3, gResizeSuperSample_SSE41};
    static gInterpolateDriver* const interpolate[kClasses] = {gResizeInterpolate, gResizeInterpolate_SSE3,
                                                              gResizeInterpolate_SSSE3, gResizeInterpolate_SSE41};
    const int channels = src.channels();
    if (job.kind == ResizeSuper)
        return superSample[processorClass](src.data, {src.cols, src.rows}, int(src.step), &rect, dst.data,
                                           int(dst.step), {dst.cols, dst.rows}, xf, yf, channels, channels, job.type,
                                           0);
    return interpolate[processorClass](src.data, src.cols, src.rows, int(src.step), &rect, dst.data, int(dst.step),
                                       {dst.cols, dst.rows}, xf, yf, 0.0, 0.0, channels, channels, job.type, 0,
                                       job.kind, 1);
}

void runOurs(benchmark::State& state, const Job& job, int processorClass)
{
    const cv::Mat& src = *job.source;
    cv::Mat dst(job.dstHeight, job.dstWidth, src.type());
    const gResizeRect rect{0, 0, src.cols, src.rows};
    const double xf = double(job.dstWidth) / src.cols, yf = double(job.dstHeight) / src.rows;
    gSetProcessorClass(kClassCodes[processorClass]);
    for (auto _ : state)
    {
        const gResizeStatus status = job.entry
                                         ? job.entry(src.data, {src.cols, src.rows}, int(src.step), &rect, dst.data,
                                                     int(dst.step), {dst.cols, dst.rows}, xf, yf, job.kind)
                                         : runClassDriver(processorClass, job, src, dst, rect, xf, yf);
        if (status != ResizeOk)
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(dst.data);
    }
    gSetProcessorClass(0);
}

void runOpenCv(benchmark::State& state, const Job& job)
{
    const cv::Mat& src = *job.source;
    cv::Mat dst(job.dstHeight, job.dstWidth, src.type());
    for (auto _ : state)
    {
        cv::resize(src, dst, dst.size(), 0, 0, job.openCvKind);
        benchmark::DoNotOptimize(dst.data);
    }
}

// Each benchmark runs several times; the ratios compare the best times, which
// a busy machine disturbs least.
constexpr int kRepetitions = 5;

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    const cv::Mat photoARGB8 = makePicture<uint8_t>(kPhotoWidth, kPhotoHeight, 4, 255);
    const cv::Mat photoGray16 = makePicture<uint16_t>(kPhotoWidth, kPhotoHeight, 1, 65535);
    const cv::Mat viewARGB8 = makePicture<uint8_t>(kViewWidth, kViewHeight, 4, 255);
    const cv::Mat viewGray16 = makePicture<uint16_t>(kViewWidth, kViewHeight, 1, 65535);
    // The film grain sample reduced to a full-resolution save's size.
    const cv::Mat grainGray8 = makePicture<uint8_t>(kGrainSide, kGrainSide, 1, 255);
    cv::Mat photoGrayF32, viewGrayF32, viewRGBAF32;
    photoGray16.convertTo(photoGrayF32, CV_32F, 1.0 / 65535.0);
    viewGray16.convertTo(viewGrayF32, CV_32F, 1.0 / 65535.0);
    viewARGB8.convertTo(viewRGBAF32, CV_32F, 1.0 / 255.0);

    const std::vector<Job> jobs = {
        {"supersample/ARGB8/20MP->720p", &photoARGB8, kViewWidth, kViewHeight, gResizeARGB8, ResizeSuper,
         cv::INTER_AREA},
        {"supersample/Gray16/20MP->720p", &photoGray16, kViewWidth, kViewHeight, gResizeGray16, ResizeSuper,
         cv::INTER_AREA},
        {"supersample/Gray8/grain x0.69", &grainGray8, kGrainTarget, kGrainTarget, gResizeGray8, ResizeSuper,
         cv::INTER_AREA},
        {"bilinear/ARGB8/720p x2", &viewARGB8, 2 * kViewWidth, 2 * kViewHeight, gResizeARGB8, ResizeLinear,
         cv::INTER_LINEAR},
        {"bilinear/Gray16/720p x2", &viewGray16, 2 * kViewWidth, 2 * kViewHeight, gResizeGray16, ResizeLinear,
         cv::INTER_LINEAR},
        {"cubic/ARGB8/720p x2", &viewARGB8, 2 * kViewWidth, 2 * kViewHeight, gResizeARGB8, ResizeCubic,
         cv::INTER_CUBIC},
        {"cubic/Gray16/720p x2", &viewGray16, 2 * kViewWidth, 2 * kViewHeight, gResizeGray16, ResizeCubic,
         cv::INTER_CUBIC},
        // The Lanczos ARGB8 jobs call the drivers, whose Lanczos kernels and
        // passes the classes copy.
        {"lanczos/ARGB8/20MP->720p", &photoARGB8, kViewWidth, kViewHeight, nullptr, ResizeLanczos, cv::INTER_LANCZOS4,
         SampleU8},
        {"lanczos/ARGB8/720p x2", &viewARGB8, 2 * kViewWidth, 2 * kViewHeight, nullptr, ResizeLanczos,
         cv::INTER_LANCZOS4, SampleU8},
        {"lanczos/Gray16/720p x2", &viewGray16, 2 * kViewWidth, 2 * kViewHeight, gResizeGray16, ResizeLanczos,
         cv::INTER_LANCZOS4},
        {"supersample/GrayF32/20MP->720p", &photoGrayF32, kViewWidth, kViewHeight, nullptr, ResizeSuper,
         cv::INTER_AREA},
        {"bilinear/RGBAF32/720p x2", &viewRGBAF32, 2 * kViewWidth, 2 * kViewHeight, nullptr, ResizeLinear,
         cv::INTER_LINEAR},
        {"cubic/GrayF32/720p x2", &viewGrayF32, 2 * kViewWidth, 2 * kViewHeight, nullptr, ResizeCubic, cv::INTER_CUBIC},
        {"lanczos/GrayF32/720p x2", &viewGrayF32, 2 * kViewWidth, 2 * kViewHeight, nullptr, ResizeLanczos,
         cv::INTER_LANCZOS4},
    };
    for (const Job& job : jobs)
    {
        for (int c = 0; c < kClasses; ++c)
        {
            if (!classRuns(c))
                continue;
            benchmark::RegisterBenchmark((std::string("mezzotone-") + kClassNames[c] + "/" + job.name).c_str(), runOurs,
                                         job, c)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(kRepetitions);
        }
        benchmark::RegisterBenchmark(("opencv/" + job.name).c_str(), runOpenCv, job)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions);
    }

    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nbest of %d repetitions; the class columns are class time / baseline time\n"
                "%-34s %10s %10s %8s %8s %8s %8s %8s\n",
                kRepetitions, "work", "ours ms", "opencv ms", "ratio", "target", "SSE3", "SSSE3", "SSE4.1");
    for (const Job& job : jobs)
    {
        const auto ours = reporter.seconds.find(std::string("mezzotone-baseline/") + job.name);
        const auto theirs = reporter.seconds.find("opencv/" + job.name);
        if (ours == reporter.seconds.end() || theirs == reporter.seconds.end())
            continue;
        const double target = job.kind == ResizeCubic || job.kind == ResizeLanczos ? 2.0 : 1.5;
        std::printf("%-34s %10.2f %10.2f %8.2f %8.1f", job.name.c_str(), ours->second * 1e3, theirs->second * 1e3,
                    ours->second / theirs->second, target);
        for (int c = 1; c < kClasses; ++c)
        {
            const auto copy = reporter.seconds.find(std::string("mezzotone-") + kClassNames[c] + "/" + job.name);
            if (copy == reporter.seconds.end())
                std::printf(" %8s", "-");
            else
                std::printf(" %8.2f", copy->second / ours->second);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
