// Speed of the four resize entry points against OpenCV's cv::resize on the
// same buffers, one thread each: a 20-megapixel photograph reduced to
// 1280 x 720 by supersampling (INTER_AREA), and 1280 x 720 enlarged twice by
// bilinear (INTER_LINEAR) and cubic (INTER_CUBIC) interpolation. Prints the
// ratio of our best time to OpenCV's over a few repetitions for every pair.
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

#include "resample/resize.h"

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
    Entry entry;
    gResizeInterpolation kind;
    int openCvKind;
};

void runOurs(benchmark::State& state, const Job& job)
{
    const cv::Mat& src = *job.source;
    cv::Mat dst(job.dstHeight, job.dstWidth, src.type());
    const gResizeRect rect{0, 0, src.cols, src.rows};
    const double xf = double(job.dstWidth) / src.cols, yf = double(job.dstHeight) / src.rows;
    for (auto _ : state)
    {
        const gResizeStatus status = job.entry(src.data, {src.cols, src.rows}, int(src.step), &rect, dst.data,
                                               int(dst.step), {dst.cols, dst.rows}, xf, yf, job.kind);
        if (status != ResizeOk)
            state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(dst.data);
    }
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

// Keeps the console output and remembers the best time per iteration of each
// benchmark over its repetitions.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            const auto known = seconds.find(run.run_name.function_name);
            if (known == seconds.end() || perIteration < known->second)
                seconds[run.run_name.function_name] = perIteration;
        }
    }
    std::map<std::string, double> seconds;
};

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
    };
    for (const Job& job : jobs)
    {
        benchmark::RegisterBenchmark(("mezzotone/" + job.name).c_str(), runOurs, job)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark(("opencv/" + job.name).c_str(), runOpenCv, job)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nbest of %d repetitions\n%-34s %10s %10s %8s %8s\n", kRepetitions, "work", "ours ms", "opencv ms",
                "ratio", "target");
    for (const Job& job : jobs)
    {
        const auto ours = reporter.seconds.find("mezzotone/" + job.name);
        const auto theirs = reporter.seconds.find("opencv/" + job.name);
        if (ours == reporter.seconds.end() || theirs == reporter.seconds.end())
            continue;
        const double target = job.kind == ResizeCubic ? 2.0 : 1.5;
        std::printf("%-34s %10.2f %10.2f %8.2f %8.1f\n", job.name.c_str(), ours->second * 1e3, theirs->second * 1e3,
                    ours->second / theirs->second, target);
    }
    benchmark::Shutdown();
    return 0;
}
