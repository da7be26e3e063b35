// Loading large photographs through the decoding process against FreeImage
// in this process: a progressive JPEG of 20 megapixels (whose scans the
// decoder must not decode twice) and a float OpenEXR of 20 megapixels (whose
// floats are tone-mapped to 8 bits after decoding). Each load is timed with
// one read of every pixel, so that a buffer whose pages come in on first use
// is not counted as free.
//
//   bench_large_photographs [--jpeg file] [--exr file] [benchmark options]
//
// loads the given files instead of the ones it writes itself.

#include "built_decoder.h"
#include "image/image.h"

#include "best_time_reporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/init.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include "timed_load.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kWidth = 5472, kHeight = 3648;

std::string jpegPath, exrPath;
// The files this program wrote, removed when it ends (never one it was given).
std::vector<std::string> written;

// A photograph-like picture: smooth gradients with a fine texture, which
// codes to about the bytes a camera's picture takes.
float Sample(int x, int y, int channel)
{
    const float smooth = 0.5f + 0.35f * std::sin(x * 0.0021f + channel) * std::cos(y * 0.0017f - channel);
    const float texture = 0.04f * static_cast<float>((x * 131 + y * 197 + channel * 71) % 23) / 23.0f;
    return smooth + texture;
}

void WriteFixtures()
{
    const std::string base = std::string("/tmp/mz-bench-large-") + std::to_string(getpid());
    jpegPath = base + ".jpg";
    exrPath = base + ".exr";
    FIBITMAP* colour = FreeImage_Allocate(kWidth, kHeight, 24);
    FIBITMAP* floats = FreeImage_AllocateT(FIT_RGBF, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(colour, y);
        FIRGBF* floatRow = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(floats, y));
        for (int x = 0; x < kWidth; ++x)
        {
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(255.0f * std::min(1.0f, Sample(x, y, 0)));
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(255.0f * std::min(1.0f, Sample(x, y, 1)));
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(255.0f * std::min(1.0f, Sample(x, y, 2)));
            floatRow[x] = {4.0f * Sample(x, y, 0), 4.0f * Sample(x, y, 1), 4.0f * Sample(x, y, 2)};
        }
    }
    FreeImage_Save(FIF_JPEG, colour, jpegPath.c_str(), JPEG_PROGRESSIVE | JPEG_QUALITYGOOD);
    FreeImage_Save(FIF_EXR, floats, exrPath.c_str(), EXR_FLOAT | EXR_PIZ);
    FreeImage_Unload(colour);
    FreeImage_Unload(floats);
    written = {jpegPath, exrPath};
}

void ProgressiveJpegInProcess(benchmark::State& state)
{
    TimedLoad(state, jpegPath, false, false);
}
void ProgressiveJpegThroughDecoderAndRead(benchmark::State& state)
{
    TimedLoad(state, jpegPath, true, true);
}
void FloatExrInProcess(benchmark::State& state)
{
    TimedLoad(state, exrPath, false, false);
}
void FloatExrThroughDecoderAndRead(benchmark::State& state)
{
    TimedLoad(state, exrPath, true, true);
}

BENCHMARK(ProgressiveJpegInProcess)->UseManualTime()->Iterations(2)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgressiveJpegThroughDecoderAndRead)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FloatExrInProcess)->UseManualTime()->Iterations(2)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FloatExrThroughDecoderAndRead)->UseManualTime()->Iterations(2)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i)
    {
        if (i + 1 < argc && std::strcmp(argv[i], "--jpeg") == 0)
            jpegPath = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--exr") == 0)
            exrPath = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (jpegPath.empty() || exrPath.empty())
    {
        const std::string jpeg = jpegPath, exr = exrPath;
        WriteFixtures();
        jpegPath = jpeg.empty() ? jpegPath : jpeg;
        exrPath = exr.empty() ? exrPath : exr;
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ratio = [&](const char* program, const char* freeImage) {
        return reporter.seconds[program] / reporter.seconds[freeImage];
    };
    std::printf("progressive JPEG: FreeImage %.0f ms, through the decoder with one read of every pixel %.0f ms "
                "(%.2f times)\n",
                reporter.seconds["ProgressiveJpegInProcess"] * 1000.0,
                reporter.seconds["ProgressiveJpegThroughDecoderAndRead"] * 1000.0,
                ratio("ProgressiveJpegThroughDecoderAndRead", "ProgressiveJpegInProcess"));
    std::printf("float OpenEXR: FreeImage %.0f ms, through the decoder with one read of every pixel %.0f ms "
                "(%.2f times)\n",
                reporter.seconds["FloatExrInProcess"] * 1000.0,
                reporter.seconds["FloatExrThroughDecoderAndRead"] * 1000.0,
                ratio("FloatExrThroughDecoderAndRead", "FloatExrInProcess"));
    for (const std::string& path : written)
        std::remove(path.c_str());
    FreeImage_DeInitialise();
    return 0;
}
