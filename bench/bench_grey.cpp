// The saved file's Lab-to-grey step on a 20-megapixel image of filtered
// (neutral) Lab, on one thread:
//   LabToGrey           the render's conversion: LittleCMS's double-precision
//                       transform, tabled per lightness code and interpolated
//   LabToGreyShadows    the same on deep shadows only (lightness below 0.05,
//                       where the denser shadow table serves)
//   EncodedGreyTable    the former conversion through 16-bit Lab and a table
//                       of the 16-bit transform's results (it crushed the
//                       shadows; kept to show the table lookup's cost)

#include "engine/colour_transforms.h"
#include "engine/lab_to_grey.h"
#include "engine/parallel_rows.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kWidth = 5472;
constexpr int kHeight = 3648;

std::vector<gLab> FilteredLab(double largestL)
{
    std::vector<gLab> pixels(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> lightness(0.0, largestL);
    for (gLab& pixel : pixels)
        pixel = gLab{lightness(random), 0.0, 0.0};
    return pixels;
}

struct Profiles
{
    Profiles()
    {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        cmsFreeToneCurve(gamma);
        lab = gCreateLabProfile();
    }
    ~Profiles()
    {
        cmsCloseProfile(grey);
        cmsCloseProfile(lab);
    }
    cmsHPROFILE grey;
    cmsHPROFILE lab;
};

void TabledGrey(benchmark::State& state, double largestL)
{
    gSetRowThreadCount(1);
    Profiles profiles;
    cmsHTRANSFORM transform = gCreateGreyTransform(profiles.lab, profiles.grey);
    const std::vector<gLab> lab = FilteredLab(largestL);
    std::vector<unsigned short> grey(lab.size());
    for (auto _ : state)
    {
        const gLabToGrey toGrey(transform);
        for (int y = 0; y < kHeight; ++y)
            toGrey.ConvertRow(&lab[static_cast<size_t>(y) * kWidth], kWidth, &grey[static_cast<size_t>(y) * kWidth]);
        benchmark::DoNotOptimize(grey.data());
    }
    cmsDeleteTransform(transform);
}

void EncodedGreyTable(benchmark::State& state)
{
    gSetRowThreadCount(1);
    Profiles profiles;
    cmsHTRANSFORM transform = gCreateTransform(profiles.lab, TYPE_Lab_16, profiles.grey, TYPE_GRAY_16);
    const std::vector<gLab> lab = FilteredLab(100.0);
    std::vector<unsigned short> grey(lab.size());
    for (auto _ : state)
    {
        gConvertRowsFromLab(
            transform, kWidth, kHeight, [&](int y) { return const_cast<gLab*>(&lab[static_cast<size_t>(y) * kWidth]); },
            [&](int y) { return &grey[static_cast<size_t>(y) * kWidth]; });
        benchmark::DoNotOptimize(grey.data());
    }
    cmsDeleteTransform(transform);
}

void LabToGrey(benchmark::State& state)
{
    TabledGrey(state, 100.0);
}

void LabToGreyShadows(benchmark::State& state)
{
    TabledGrey(state, 0.05);
}

BENCHMARK(LabToGrey)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(LabToGreyShadows)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodedGreyTable)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
