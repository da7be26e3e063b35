// Full-size grain: every full-resolution save scales the film's grain sample
// to cover the whole photograph, as gImage::ResizeFrom scales it (the
// kernels' area average for reductions, the image family's bilinear sample
// for enlargements, its rows over all threads). Timed beside it: ResizeFrom
// itself on one thread, and the bilinear kernel called directly (other
// values; the render used it once). Also: the grain of very tall and very
// wide pictures, and reading a grain file.

#include "engine/grain_file.h"
#include "engine/monoline.h"
#include "resample/resize.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// A 24-megapixel landscape photograph and a 35 mm grain sample.
class BenchFilter : public gMonoline
{
public:
    BenchFilter() : gMonoline(nullptr)
    {
        grainSample.Create(5354, 3465);
        uint64_t state = 12345;
        for (int y = 0; y < 3465; ++y)
        {
            unsigned char* row = static_cast<unsigned char*>(grainSample.GetPixelPtr(y, 0));
            for (int x = 0; x < 5354; ++x)
            {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                row[x] = (unsigned char)(96 + (state >> 58));
            }
        }
        gFilmRecord* film = new gFilmRecord;
        film->sampleWidth = 5354;
        film->sampleHeight = 3465;
        gFilmSizeRecord* small = new gFilmSizeRecord("110 17mm x 13mm", 2362, 1732);
        small->factor = 2362.0f / 5354.0f;
        gFilmSizeRecord* large = new gFilmSizeRecord("135 36mm x 24mm", 5354, 3465);
        film->sizes.Append(&small, 1);
        film->sizes.Append(&large, 1);
        films.Append(&film, 1);
        settings.film = 0;
    }

    void GetImageSize(int* width, int* height) override
    {
        *width = imageWidth;
        *height = imageHeight;
    }

    const gImageGray<unsigned char>& Sample() const
    {
        return grainSample;
    }

    gRenderSettings settings;
    int imageWidth = 6000;
    int imageHeight = 4000;
};

void BM_FullSizeGrain(benchmark::State& state)
{
    BenchFilter filter;
    filter.settings.filmSizeFactor = state.range(0) == 135 ? 1.0f : 2362.0f / 5354.0f;
    gImageGray<unsigned char> target;
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.ResampleGrain(target, filter.settings, 1.0f));
    state.SetItemsProcessed(state.iterations() * int64_t(target.GetWidth()) * target.GetHeight());
}
BENCHMARK(BM_FullSizeGrain)->Arg(135)->Arg(110)->Unit(benchmark::kMillisecond);

// The full-size grain of a very tall and a very wide picture (80,000 pixels
// each): only the part of the covering rectangle over the picture is made,
// so its cost follows the picture's own pixel count.
void BM_FullSizeGrainOfAShape(benchmark::State& state)
{
    BenchFilter filter;
    filter.imageWidth = static_cast<int>(state.range(0));
    filter.imageHeight = static_cast<int>(state.range(1));
    gImageGray<unsigned char> target;
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.ResampleGrain(target, filter.settings, 1.0f));
    state.SetItemsProcessed(state.iterations() * int64_t(target.GetWidth()) * target.GetHeight());
}
BENCHMARK(BM_FullSizeGrainOfAShape)->Args({2, 40000})->Args({40000, 2})->Unit(benchmark::kMillisecond);

void BM_FullSizeGrainPerPixelFallback(benchmark::State& state)
{
    BenchFilter filter;
    gImageGray<unsigned char> target;
    target.Create(6000, 4482);
    wxRect crop(0, 0, 5354, 3465);
    for (auto _ : state)
        target.ResizeFrom(&filter.Sample(), &crop);
    state.SetItemsProcessed(state.iterations() * int64_t(target.GetWidth()) * target.GetHeight());
}
BENCHMARK(BM_FullSizeGrainPerPixelFallback)->Unit(benchmark::kMillisecond);

void BM_FullSizeGrainLinearKernel(benchmark::State& state)
{
    BenchFilter filter;
    gImageGray<unsigned char> target;
    target.Create(6000, 4482);
    const gImageGray<unsigned char>& sample = filter.Sample();
    const gResizeRect crop = {0, 0, 5354, 3465};
    for (auto _ : state)
        gResizeGray8(sample.GetData(), {sample.GetWidth(), sample.GetHeight()}, sample.GetStride(), &crop,
                     target.GetData(), target.GetStride(), {target.GetWidth(), target.GetHeight()}, 6000.0 / 5354.0,
                     4482.0 / 3465.0, ResizeLinear);
    state.SetItemsProcessed(state.iterations() * int64_t(target.GetWidth()) * target.GetHeight());
}
BENCHMARK(BM_FullSizeGrainLinearKernel)->Unit(benchmark::kMillisecond);

// Reading a film's grain file into a new sample, as choosing the film does:
// the largest sample of the film pack, 7874 x 7874 (62 MB), from a file the
// system holds in its cache.
void BM_ReadGrainFile(benchmark::State& state)
{
    const int side = 7874;
    char path[] = "/tmp/mz_bench_grain_XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
    {
        state.SkipWithError("no temporary file");
        return;
    }
    {
        std::vector<unsigned char> rows(size_t(side) * side + 1);
        uint64_t seed = 12345;
        for (unsigned char& value : rows)
        {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            value = (unsigned char)(96 + (seed >> 58));
        }
        rows.back() = 'g';
        FILE* file = fdopen(descriptor, "wb");
        const bool written = file && std::fwrite(rows.data(), 1, rows.size(), file) == rows.size();
        if (file)
            std::fclose(file);
        if (!written)
        {
            std::remove(path);
            state.SkipWithError("the grain file could not be written");
            return;
        }
    }
    for (auto _ : state)
    {
        gImageGray<unsigned char> sample;
        sample.Create(side, side);
        if (gReadGrainFile(path, sample) != gGrainRead::Complete)
        {
            state.SkipWithError("the grain file did not read back");
            break;
        }
    }
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_ReadGrainFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
