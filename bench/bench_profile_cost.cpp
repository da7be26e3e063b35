// What a photograph's colour profile costs beside its bytes: a 64 x 48 TIFF
// loaded through the decoding program, then converted to Lab as the save
// converts it (the transform is made from the photograph's profile). The
// profiles are crafted to make LittleCMS read one table many times:
//   Pipeline10k:  90 KB, a pipeline whose 10,000 steps all name one matrix;
//   Pipeline100k: 810 KB, the same with 100,000 steps;
//   SharedTable:  1.5 MB, 300 steps naming one 1.5 MB colour table;
// beside Ordinary, the plain sRGB profile, and LargeTable, a sound 12 MB
// profile whose colour table is read once. Goal: each crafted one costs no
// more than an ordinary profile. Peak memory is the process's own so far;
// run one case alone (--benchmark_filter=SharedTable) for its own peak.
#include "built_decoder.h"
#include "engine/colour_transforms.h"
#include "image/image.h"
#include "tests/image/crafted_profiles.h"

#include "best_time_reporter.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string Tiff(const char* name, const gProfileBytes& profile)
{
    const std::string path = std::string("/tmp/mz-bench-profile-") + std::to_string(getpid()) + "-" + name + ".tif";
    FIBITMAP* bitmap = FreeImage_Allocate(64, 48, 24);
    for (int y = 0; y < 48; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < 64 * 3; ++x)
            row[x] = static_cast<BYTE>(x * 5 + y * 11);
    }
    FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(profile.data()), static_cast<long>(profile.size()));
    FreeImage_Save(FIF_TIFF, bitmap, path.c_str(), 0);
    FreeImage_Unload(bitmap);
    return path;
}

gProfileBytes WithPipeline(const gProfileBytes& pipeline)
{
    return gSrgbProfileWith({{gSignature("D2B0"), 0}, {gSignature("D2B1"), 0}, {gSignature("D2B2"), 0}}, {pipeline});
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void LoadAndConvert(benchmark::State& state, const gProfileBytes& profile, const char* name)
{
    const std::string path = Tiff(name, profile);
    wxLogNull quiet; // the warning that the profile was left out
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
        if (!image)
        {
            state.SkipWithError("the photograph did not load");
            break;
        }
        const cmsUInt32Number format = gInputFormatFor(image->GetBytesPerPixel());
        cmsHPROFILE lab = gCreateLabProfile();
        cmsHTRANSFORM transform = gCreateInputTransform(image.get(), format, lab);
        std::vector<unsigned short> row(static_cast<size_t>(image->GetWidth()) * 3);
        for (int y = 0; transform && y < image->GetHeight(); ++y)
            cmsDoTransform(transform, image->GetPixelPtr(y, 0), row.data(),
                           static_cast<cmsUInt32Number>(image->GetWidth()));
        if (transform)
            cmsDeleteTransform(transform);
        cmsCloseProfile(lab);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["kept_profile"] = image->GetProfileName().empty() ? 0 : 1;
    }
    state.counters["peak_MB"] = PeakMegabytes();
    std::remove(path.c_str());
}

void Ordinary(benchmark::State& state)
{
    LoadAndConvert(state, gSrgbProfileWith({}, {}), "ordinary");
}

void LargeTable(benchmark::State& state)
{
    LoadAndConvert(state, gSrgbProfileWith({{gSignature("A2B0"), 0}}, {gLutAtoB(128, false)}), "large-table");
}

void Pipeline10k(benchmark::State& state)
{
    LoadAndConvert(state, WithPipeline(gPipelineNamingOneStep(10000, gMatrixStep())), "pipeline10k");
}

void Pipeline100k(benchmark::State& state)
{
    LoadAndConvert(state, WithPipeline(gPipelineNamingOneStep(100000, gMatrixStep())), "pipeline100k");
}

void SharedTable(benchmark::State& state)
{
    LoadAndConvert(state, WithPipeline(gPipelineNamingOneStep(300, gColourTableStep(50))), "shared-table");
}

BENCHMARK(Ordinary)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeTable)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Pipeline10k)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SharedTable)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Pipeline100k)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    gSilenceColourErrors();
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    FreeImage_DeInitialise();
    return 0;
}
