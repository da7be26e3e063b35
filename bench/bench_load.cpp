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

#include "timed_load.h"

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

void SmallInProcess(benchmark::State& state)
{
    TimedLoad(state, SmallPng(), false, false);
}
void SmallThroughDecoder(benchmark::State& state)
{
    TimedLoad(state, SmallPng(), true, false);
}
void LargeInProcess(benchmark::State& state)
{
    TimedLoad(state, LargeTiff(), false, false);
}
void LargeThroughDecoderAndRead(benchmark::State& state)
{
    TimedLoad(state, LargeTiff(), true, true);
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
