// Loading through the decoding process against FreeImage in this process: a
// small PNG (0.1 megapixel), where starting the decoder weighs most, and a
// 20-megapixel TIFF, where handing the pixels over does. The large load is
// timed with one read of every pixel, so that a buffer whose pages come in
// on first use is not counted as free. Goal for the small file: at most twice
// the in-process time plus 40 ms.

#include "built_decoder.h"
#include "image/image.h"

#include "best_time_reporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/init.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

std::string Fixture(const char* name, int width, int height, FREE_IMAGE_FORMAT format)
{
    const std::string path = std::string("/tmp/mz-bench-load-") + std::to_string(getpid()) + "-" + name;
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<BYTE>((x * 7 + y * 13 + (x * y) % 17) & 255);
    }
    FreeImage_Save(format, bitmap, path.c_str(), 0);
    FreeImage_Unload(bitmap);
    return path;
}

const std::string& SmallPng()
{
    static const std::string path = Fixture("small.png", 316, 316, FIF_PNG);
    return path;
}

const std::string& LargeTiff()
{
    static const std::string path = Fixture("large.tif", 5472, 3648, FIF_TIFF);
    return path;
}

uint64_t ReadEveryPixel(const gImage& image)
{
    uint64_t sum = 0;
    const size_t words = static_cast<size_t>(image.GetStride()) / sizeof(uint64_t);
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const uint64_t* row = static_cast<const uint64_t*>(image.GetPixelPtr(y, 0));
        for (size_t i = 0; i < words; ++i)
            sum += row[i];
    }
    return sum;
}

void Timed(benchmark::State& state, const std::string& path, bool decoder, bool read)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        bool loaded = false;
        if (decoder)
        {
            gImage* image = gImage::Load(path.c_str());
            loaded = image != nullptr;
            if (image && read)
                benchmark::DoNotOptimize(ReadEveryPixel(*image));
            delete image;
        }
        else
        {
            FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
            loaded = bitmap != nullptr;
            FreeImage_Unload(bitmap);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!loaded)
        {
            state.SkipWithError("the file did not load");
            break;
        }
    }
}

void SmallInProcess(benchmark::State& state)
{
    Timed(state, SmallPng(), false, false);
}
void SmallThroughDecoder(benchmark::State& state)
{
    Timed(state, SmallPng(), true, false);
}
void LargeInProcess(benchmark::State& state)
{
    Timed(state, LargeTiff(), false, false);
}
void LargeThroughDecoderAndRead(benchmark::State& state)
{
    Timed(state, LargeTiff(), true, true);
}

BENCHMARK(SmallInProcess)->UseManualTime()->Iterations(20)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallThroughDecoder)->UseManualTime()->Iterations(20)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeInProcess)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeThroughDecoderAndRead)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double small = reporter.seconds["SmallInProcess"] * 1000.0;
    const double smallDecoder = reporter.seconds["SmallThroughDecoder"] * 1000.0;
    std::printf("small PNG: in process %.1f ms, through the decoder %.1f ms, goal at most %.1f ms\n", small,
                smallDecoder, 2.0 * small + 40.0);
    std::printf("large TIFF: in process %.0f ms, through the decoder with one read of every pixel %.0f ms\n",
                reporter.seconds["LargeInProcess"] * 1000.0, reporter.seconds["LargeThroughDecoderAndRead"] * 1000.0);
    std::remove(SmallPng().c_str());
    std::remove(LargeTiff().c_str());
    FreeImage_DeInitialise();
    return 0;
}
