// The engine's speed on a 20-megapixel photograph (an 8-bit RGB JPEG that the
// benchmark makes itself):
//   PreviewPass  a parameter change to the preview-ready event, 1280 x 800 view
//   ZoomAfterSave  a zoom change right after a full save, to the preview-ready
//                event
//   FullSave     loading the JPEG, the full-resolution render (the sample
//                pack's first film with its grain) and the TIFF save
//   Floor        FreeImage loading the same JPEG and saving a 16-bit grey TIFF
//                of the same size, with no processing
//   Load         opening the JPEG as the program does (gImage::Load), alone
//   SaveAgainstFloor  a floor that loads through gImage::Load, as the save
//                does, and FullSave in turn, each run in a fresh process:
//                the medians of wall, user and system time and of the peak
//                resident memory of each (peak_MB: the larger of the
//                program's own process, own_peak_MB, and the decoder's
//                process, decoder_peak_MB), and the save's wall and user time
//                as multiples of the floor's (wall_x, user_x: medians of the
//                pairs' ratios). MZ_BENCH_PAIRS=n sets the pairs (7).
// FullSave and Floor also report the process's peak memory (peak_MB) while
// they run; PreviewPass and FullSave the process's CPU time per iteration
// (cpu_ms, all threads). Run on fewer cores with taskset (the engine uses the
// processors the process may run on), for example:
// taskset -c 0,1 bench/bench_render;
// MZ_BENCH_THREADS=n sets the engine's thread count directly, and
// MZ_BENCH_BAND_ROWS=n the full-resolution render's rows per band.
// PreviewPass and FullSave are labelled with a checksum of the last preview's
// pixels and of the saved file's, so that runs of two builds can be compared.

#include "engine/monoline.h"
#include "engine/parallel_rows.h"
#include "engine/pipeline.h"
#include "engine/pipeline_events.h"
#include "engine/platform_paths.h"
#include "engine/process_and_save.h"
#include "engine/render_bands.h"
#include "image/image.h"

#include <wx/image.h>
#include <wx/init.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 5472; // 5472 x 3648: 19.96 megapixels, 3:2
constexpr int kHeight = 3648;

std::string TempPath(const char* name)
{
    return "/tmp/mz_bench_" + std::to_string(getpid()) + "_" + name;
}

// A photograph-like picture: smooth colour gradients with some texture, so
// that the JPEG has realistic content to decode.
const std::string& Photograph()
{
    static const std::string path = [] {
        const std::string file = TempPath("photo.jpg");
        FIBITMAP* bitmap = FreeImage_Allocate(kWidth, kHeight, 24);
        std::mt19937 random(7);
        for (int y = 0; y < kHeight; ++y)
        {
            BYTE* row = FreeImage_GetScanLine(bitmap, y);
            for (int x = 0; x < kWidth; ++x)
            {
                const int noise = static_cast<int>(random() % 24);
                row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>((x * 255 / kWidth + noise) & 255);
                row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>((y * 255 / kHeight + noise) & 255);
                row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(((x + y) * 128 / kWidth + noise) & 255);
            }
        }
        FreeImage_Save(FIF_JPEG, bitmap, file.c_str(), JPEG_QUALITYGOOD);
        FreeImage_Unload(bitmap);
        return file;
    }();
    return path;
}

wxString FilmPack()
{
    wxString folder;
    gGetProgramFolder(&folder);
    return folder + "../app/Data/Films";
}

// The highest resident memory since the last reset, in megabytes.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// CPU time of the whole process (every thread) in milliseconds: on a busy
// machine it tells the work apart from the waiting.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// FNV-1a over bytes, as 16 hexadecimal digits.
std::string Checksum(const unsigned char* bytes, size_t count)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Over the saved file's pixels: the file's own bytes hold the time of the save.
std::string PixelChecksum(const std::string& path)
{
    FIBITMAP* bitmap = FreeImage_Load(FIF_TIFF, path.c_str(), 0);
    if (!bitmap)
        return "unreadable";
    std::vector<unsigned char> pixels;
    const unsigned rowBytes = FreeImage_GetLine(bitmap);
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y)
    {
        const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    FreeImage_Unload(bitmap);
    return Checksum(pixels.data(), pixels.size());
}

// The main window's part: waits for the preview-ready event.
class PreviewWaiter : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        if (event->GetEventType() == gEVT_PREVIEW_READY)
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++previews;
            arrived.notify_all();
        }
        delete event;
    }
    int Previews()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return previews;
    }
    bool WaitBeyond(int count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return arrived.wait_for(guard, std::chrono::seconds(60), [&] { return previews > count; });
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    int previews = 0;
};

// Without the sample pack the film filter has no grain to resample and apply,
// and the figures would flatter the render.
const char* const kNoFilms = "no sample film pack beside the program: build the film_pack target";

// A pipeline with the film filter on the first film of the sample pack.
struct Engine
{
    explicit Engine(wxEvtHandler* owner)
    {
        pipeLine = new gPipeLine(owner);
        gSetPipeLine(pipeLine);
        filter = new gMonoline(owner);
        pipeLine->AddFilter(filter);
        filmCount = filter->films.Load(FilmPack());
        filter->SetFilm(0, false);
        filter->SetGrainIntensity(100);
    }
    ~Engine()
    {
        if (running)
            pipeLine->Delete();
        delete pipeLine;
    }
    gPipeLine* pipeLine;
    gMonoline* filter;
    int filmCount = 0;
    bool running = false;
};

// The photograph in the pipeline, its worker running and its first preview
// made (a 1280 x 800 view); false, with the reason on `state`, otherwise.
bool StartPreviews(Engine& engine, PreviewWaiter& waiter, benchmark::State& state)
{
    if (engine.filmCount <= 0)
    {
        state.SkipWithError(kNoFilms);
        return false;
    }
    engine.pipeLine->SetSourceImage(gImage::Load(Photograph().c_str()));
    engine.pipeLine->SetView(0.0f, wxSize(1280, 800), true);
    engine.pipeLine->Create();
    engine.pipeLine->Run();
    engine.running = true;
    if (!waiter.WaitBeyond(0))
    {
        state.SkipWithError("no first preview");
        return false;
    }
    return true;
}

void PreviewPass(benchmark::State& state)
{
    PreviewWaiter waiter;
    Engine engine(&waiter);
    if (!StartPreviews(engine, waiter, state))
        return;
    double attenuation = 0.1;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state)
    {
        const int seen = waiter.Previews();
        const auto start = std::chrono::steady_clock::now();
        engine.filter->SetAttenuation(attenuation);
        waiter.WaitBeyond(seen);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        attenuation = attenuation > 0.15 ? 0.1 : 0.2;
    }
    state.counters["cpu_ms"] = (ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
    if (wxImage* preview = engine.pipeLine->LockPreviewImage())
        state.SetLabel("preview " + Checksum(preview->GetData(), static_cast<size_t>(preview->GetWidth()) *
                                                                     static_cast<size_t>(preview->GetHeight()) * 3));
    engine.pipeLine->UnlockPreviewImage();
}

// A zoom change right after a full save, to the preview-ready event (the save
// itself is not timed): the first pass after a save resamples the preview
// grain, and reads the film's grain sample again where the render gave it
// back.
void ZoomAfterSave(benchmark::State& state)
{
    PreviewWaiter waiter;
    Engine engine(&waiter);
    if (!StartPreviews(engine, waiter, state))
        return;
    const std::string output = TempPath("zoom.tif");
    float zoom = 0.25f;
    for (auto _ : state)
    {
        if (!gProcessAndSave(gProcessJob(wxString::FromUTF8(output.c_str()), nullptr)))
        {
            state.SkipWithError("the save failed");
            break;
        }
        const int seen = waiter.Previews();
        const auto start = std::chrono::steady_clock::now();
        engine.pipeLine->SetView(zoom, wxSize(1280, 800), true);
        waiter.WaitBeyond(seen);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        zoom = zoom == 0.25f ? 0.3f : 0.25f;
    }
    std::remove(output.c_str());
}

void FullSave(benchmark::State& state)
{
    wxEvtHandler owner;
    Engine engine(&owner);
    if (engine.filmCount <= 0)
    {
        state.SkipWithError(kNoFilms);
        return;
    }
    const std::string output = TempPath("render.tif");
    double peak = 0.0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state)
    {
        ResetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        engine.pipeLine->SetSourceImage(gImage::Load(Photograph().c_str()));
        gProcessAndSave(gProcessJob(wxString::FromUTF8(output.c_str()), nullptr));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, PeakMemoryMB());
        engine.pipeLine->SetSourceImage(nullptr);
    }
    state.counters["cpu_ms"] = (ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
    state.SetLabel("pixels " + PixelChecksum(output));
    std::remove(output.c_str());
    state.counters["peak_MB"] = peak;
}

void Floor(benchmark::State& state)
{
    const std::string output = TempPath("floor.tif");
    double peak = 0.0;
    for (auto _ : state)
    {
        ResetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        FIBITMAP* photo = FreeImage_Load(FIF_JPEG, Photograph().c_str(), 0);
        FIBITMAP* grey = FreeImage_AllocateT(FIT_UINT16, FreeImage_GetWidth(photo), FreeImage_GetHeight(photo), 16);
        FreeImage_Save(FIF_TIFF, grey, output.c_str(), TIFF_NONE);
        FreeImage_Unload(grey);
        FreeImage_Unload(photo);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, PeakMemoryMB());
    }
    std::remove(output.c_str());
    state.counters["peak_MB"] = peak;
}

void Load(benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        gImage* image = gImage::Load(Photograph().c_str());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!image)
        {
            state.SkipWithError("the photograph did not load");
            break;
        }
        delete image;
    }
}

// The full save against the floor, each run in a fresh process of its own
// (this program started again with kChildRun): the child's peak resident
// memory is then the run's own, and every run starts from the memory a newly
// started program has, as a save from the program does. Floor and save
// alternate, so that a change in the machine's load touches both alike.
constexpr const char* kChildRun = "--mz-child-run";
constexpr const char* kFiguresMark = "mz-figures";

struct ChildFigures
{
    double wallMs = 0.0;
    double userMs = 0.0;
    double systemMs = 0.0;
    double peakMB = 0.0;        // the larger of the two below
    double ownPeakMB = 0.0;     // the program's own process
    double decoderPeakMB = 0.0; // the image decoder's process
    bool ok = false;
};

double Milliseconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// User and system time of this process and of the processes it has waited
// for: the image decoder runs in a process of its own, and its work counts.
struct CpuTimes
{
    double userMs = 0.0;
    double systemMs = 0.0;
};

CpuTimes CpuTimesSoFar()
{
    CpuTimes times;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN})
    {
        rusage usage{};
        getrusage(who, &usage);
        times.userMs += Milliseconds(usage.ru_utime);
        times.systemMs += Milliseconds(usage.ru_stime);
    }
    return times;
}

// In the child: one floor (the photograph loaded as the program loads it and
// a 16-bit grey TIFF of its size written, with no processing) or one save of
// photo into output, then its wall, user and system time in milliseconds on
// standard output.
int RunChild(const std::string& what, const std::string& photo, const std::string& output)
{
    wxEvtHandler owner;
    std::unique_ptr<Engine> engine;
    if (what == "save")
    {
        engine = std::make_unique<Engine>(&owner);
        if (engine->filmCount <= 0)
            return 2;
        // The film is chosen and its grain read before the photograph comes,
        // as in the program.
        engine->filter->Prepare();
    }
    const CpuTimes before = CpuTimesSoFar();
    const auto start = std::chrono::steady_clock::now();
    bool ok;
    if (engine)
    {
        engine->pipeLine->SetSourceImage(gImage::Load(photo.c_str()));
        ok = gProcessAndSave(gProcessJob(wxString::FromUTF8(output.c_str()), nullptr));
    }
    else
    {
        // Loaded as the program loads it, so that the way of loading costs
        // both alike.
        std::unique_ptr<gImage> image(gImage::Load(photo.c_str()));
        FIBITMAP* grey = image ? FreeImage_AllocateT(FIT_UINT16, static_cast<unsigned>(image->GetWidth()),
                                                     static_cast<unsigned>(image->GetHeight()), 16)
                               : nullptr;
        ok = grey && FreeImage_Save(FIF_TIFF, grey, output.c_str(), TIFF_NONE);
        FreeImage_Unload(grey);
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const CpuTimes after = CpuTimesSoFar();
    rusage own{}, decoder{};
    getrusage(RUSAGE_SELF, &own);
    getrusage(RUSAGE_CHILDREN, &decoder);
    std::printf("%s %f %f %f %f %f\n", kFiguresMark, wall, after.userMs - before.userMs,
                after.systemMs - before.systemMs, static_cast<double>(own.ru_maxrss) / 1024.0,
                static_cast<double>(decoder.ru_maxrss) / 1024.0);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

ChildFigures MeasureInChild(const char* what, const std::string& output)
{
    ChildFigures figures;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return figures;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string self(kChildRun);
    std::string kind(what);
    std::string photo = Photograph();
    std::string target = output;
    char* argv[] = {const_cast<char*>("bench_render"), self.data(), kind.data(), photo.data(), target.data(), nullptr};
    pid_t child = 0;
    const bool started = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    while (started && (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    close(pipeEnds[0]);
    if (!started)
        return figures;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return figures;
    figures.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const size_t mark = text.find(kFiguresMark);
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && mark != std::string::npos &&
                 std::sscanf(text.c_str() + mark + std::strlen(kFiguresMark), "%lf %lf %lf %lf %lf", &figures.wallMs,
                             &figures.userMs, &figures.systemMs, &figures.ownPeakMB, &figures.decoderPeakMB) == 5;
    return figures;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// MZ_BENCH_PAIRS=n sets the number of floor and save pairs (7 unless set).
void SaveAgainstFloor(benchmark::State& state)
{
    int pairs = 7;
    if (const char* set = std::getenv("MZ_BENCH_PAIRS"))
        pairs = std::max(1, std::atoi(set));
    const std::string floorOutput = TempPath("child_floor.tif");
    const std::string saveOutput = TempPath("child_save.tif");
    std::vector<ChildFigures> floors, saves;
    bool failed = false;
    for (auto _ : state)
    {
        for (int i = 0; i < pairs && !failed; ++i)
        {
            floors.push_back(MeasureInChild("floor", floorOutput));
            saves.push_back(MeasureInChild("save", saveOutput));
            failed = !floors.back().ok || !saves.back().ok;
        }
        if (failed)
        {
            state.SkipWithError("a child run failed");
            break;
        }
        std::vector<double> walls;
        for (const ChildFigures& save : saves)
            walls.push_back(save.wallMs / 1e3);
        state.SetIterationTime(Median(walls));
    }
    if (failed)
        return;
    auto medianOf = [](const std::vector<ChildFigures>& runs, double ChildFigures::*field) {
        std::vector<double> values;
        for (const ChildFigures& run : runs)
            values.push_back(run.*field);
        return Median(values);
    };
    std::vector<double> wallRatios, userRatios;
    for (size_t i = 0; i < saves.size(); ++i)
    {
        wallRatios.push_back(saves[i].wallMs / floors[i].wallMs);
        userRatios.push_back(saves[i].userMs / floors[i].userMs);
    }
    state.counters["save_ms"] = medianOf(saves, &ChildFigures::wallMs);
    state.counters["floor_ms"] = medianOf(floors, &ChildFigures::wallMs);
    state.counters["wall_x"] = Median(wallRatios);
    state.counters["best_wall_x"] = *std::min_element(wallRatios.begin(), wallRatios.end());
    state.counters["save_user_ms"] = medianOf(saves, &ChildFigures::userMs);
    state.counters["save_sys_ms"] = medianOf(saves, &ChildFigures::systemMs);
    state.counters["floor_user_ms"] = medianOf(floors, &ChildFigures::userMs);
    state.counters["floor_sys_ms"] = medianOf(floors, &ChildFigures::systemMs);
    state.counters["user_x"] = Median(userRatios);
    state.counters["save_peak_MB"] = medianOf(saves, &ChildFigures::peakMB);
    state.counters["save_own_peak_MB"] = medianOf(saves, &ChildFigures::ownPeakMB);
    state.counters["floor_peak_MB"] = medianOf(floors, &ChildFigures::peakMB);
    state.counters["floor_own_peak_MB"] = medianOf(floors, &ChildFigures::ownPeakMB);
    state.counters["decoder_peak_MB"] = medianOf(saves, &ChildFigures::decoderPeakMB);
    std::fprintf(stderr, "%-6s %10s %10s %10s %10s %10s %10s\n", "run", "wall_ms", "user_ms", "sys_ms", "peak_MB",
                 "own_MB", "decoder_MB");
    for (size_t i = 0; i < saves.size(); ++i)
        for (const auto& [name, run] : {std::make_pair("floor", floors[i]), std::make_pair("save", saves[i])})
            std::fprintf(stderr, "%-6s %10.0f %10.0f %10.0f %10.1f %10.1f %10.1f\n", name, run.wallMs, run.userMs,
                         run.systemMs, run.peakMB, run.ownPeakMB, run.decoderPeakMB);
    state.SetLabel("pixels " + PixelChecksum(saveOutput));
    std::remove(floorOutput.c_str());
    std::remove(saveOutput.c_str());
}

BENCHMARK(PreviewPass)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomAfterSave)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FullSave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveAgainstFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    // The decoding program is built beside the application.
    wxString programFolder;
    gGetProgramFolder(&programFolder);
    gImage::SetDecoderPath((programFolder + "../app/mezzotone-decode").utf8_str());
    if (const char* threads = std::getenv("MZ_BENCH_THREADS"))
        gSetRowThreadCount(std::atoi(threads));
    if (const char* rows = std::getenv("MZ_BENCH_BAND_ROWS"))
        gSetRenderBandRows(std::atoi(rows));
    if (argc == 5 && std::strcmp(argv[1], kChildRun) == 0)
        return RunChild(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    Photograph();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(Photograph().c_str());
    return 0;
}
