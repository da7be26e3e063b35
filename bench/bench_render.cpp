// The engine's speed on a 20-megapixel photograph as a camera stores it (an
// 8-bit RGB JPEG with EXIF, IPTC and XMP that the benchmark makes itself):
//   PreviewPass  a parameter change to the preview-ready event, 1280 x 800 view
//   ZoomAfterSave  a zoom change right after a full save, to the preview-ready
//                event
//   FullSave     loading the JPEG, the full-resolution render (the sample
//                pack's first film with its grain) and the TIFF save
//   Floor        FreeImage loading the same JPEG and saving a 16-bit grey TIFF
//                of the same size, with no processing
//   Load         opening the JPEG as the program does (gImage::Load), alone
//   TiffWrite    the save's write alone (gSaveGreyTiff16): 20-megapixel
//                16-bit grey rows, kept bottom-up as the render keeps them,
//                with the photograph's camera data and the output profile,
//                into a TIFF on disk, synced and renamed into place
//   SaveAgainstFloor  the floor (FreeImage in the process itself, as Floor)
//                and FullSave in turn, each run in a fresh process: medians of
//                wall, user and system time and of the peak resident memory,
//                each process's own: the program's (own_) and the image
//                decoder's (decoder_: the decoding process of the
//                photograph, as its service collected it with wait4).
//                The save's wall and user time as multiples of the floor's
//                (wall_x, user_x: medians of the pairs' ratios; user_x counts
//                both processes' user time). MZ_BENCH_PAIRS=n sets the pairs
//                (7). Each child starts after a sync, with no file of the
//                one before still being written. Under each save's row, its
//                steps as its status messages start them (load, set-up,
//                render, write): each step's time and the peak resident
//                memory by its end.
//   PngLoad      a 0.1-megapixel RGB PNG opened by gImage::Load against
//                FreeImage loading it in the process itself, in turn
//                (MZ_BENCH_PNG_PAIRS=n pairs, 21): medians of the wall times,
//                the budget (2 x FreeImage's time + 40 ms), the user and
//                system time of the program's own process and the decoder's,
//                and the decoder's resident peak.
// FullSave and Floor also report the process's peak memory (peak_MB) while
// they run; PreviewPass and FullSave the process's CPU time per iteration
// (cpu_ms, all threads). Run on fewer cores with taskset (the engine uses the
// processors the process may run on), for example:
// taskset -c 0,1 bench/bench_render;
// MZ_BENCH_THREADS=n sets the engine's thread count directly, and
// MZ_BENCH_BAND_ROWS=n the full-resolution render's rows per band.
// PreviewPass, FullSave and SaveAgainstFloor are labelled with a checksum of
// the last preview's pixels or of the saved file's, so that runs of two
// builds can be compared.
//
// A resident-memory peak of a process started by posix_spawn (which shares
// its parent's memory until it starts the new program) counts the parent's
// peak too, in ru_maxrss: the program's own peak is read from its
// /proc/self/status (VmHWM, the new program's memory only). The decoder's
// figures are those of the process the decoding service forks for the file
// (gLastDecoderUsage): its processor time, and its ru_maxrss, which counts
// from the fork on the service's private pages that the fork shares with it
// (its heap and the libraries' data, about 1 MB), then the library code it
// runs and the decode's own memory (the result, written to a shared file
// without being mapped, is not counted).

#include "built_decoder.h"
#include "process_figures.h"
#include "engine/colour_transforms.h"
#include "engine/memory_tuning.h"
#include "engine/monoline.h"
#include "engine/parallel_rows.h"
#include "engine/pipeline.h"
#include "engine/pipeline_events.h"
#include "engine/platform_paths.h"
#include "engine/process_and_save.h"
#include "engine/render_bands.h"
#include "image/load/decode_process.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/save_grey.h"

#include <wx/image.h>
#include <wx/init.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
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

// The JPEG as FreeImage writes it, in memory.
std::vector<unsigned char> JpegBytes(FIBITMAP* bitmap, int flags)
{
    std::vector<unsigned char> bytes;
    FIMEMORY* memory = FreeImage_OpenMemory();
    BYTE* data = nullptr;
    DWORD size = 0;
    if (FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, flags) && FreeImage_AcquireMemory(memory, &data, &size))
        bytes.assign(data, data + size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

// What a camera and a cataloguing program leave in a photograph: camera and
// exposure tags, a maker note, a thumbnail, IPTC keywords and caption, XMP.
void AddCameraData(const std::string& path, FIBITMAP* pixels)
{
    FIBITMAP* small = FreeImage_Rescale(pixels, 160, 107, FILTER_BILINEAR);
    const std::vector<unsigned char> thumbnail = JpegBytes(small, JPEG_QUALITYNORMAL);
    FreeImage_Unload(small);

    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Image.Software"] = "Firmware 1.2.0";
    exif["Exif.Image.Artist"] = "A. Photographer";
    exif["Exif.Image.Copyright"] = "(c) A. Photographer";
    exif["Exif.Image.ImageDescription"] = "Harbour at dusk";
    exif["Exif.Image.DateTime"] = "2021:06:05 14:03:22";
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Photo.LensModel"] = "50mm f/1.8";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    exif["Exif.Photo.DateTimeDigitized"] = "2021:06:05 14:03:22";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(kWidth);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(kHeight);
    exif["Exif.Photo.ColorSpace"] = uint16_t(1);
    // Cameras write tens of kilobytes of their own settings.
    std::vector<unsigned char> note(32768);
    std::mt19937 random(11);
    for (unsigned char& byte : note)
        byte = static_cast<unsigned char>(random());
    Exiv2::DataValue makerNote(Exiv2::undefined);
    makerNote.read(note.data(), static_cast<long>(note.size()));
    exif["Exif.Photo.MakerNote"] = makerNote;
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "51/1 30/1 0/1";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
    exif["Exif.GPSInfo.GPSLongitude"] = "3/1 10/1 0/1";
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    image->setExifData(exif);
    Exiv2::IptcData iptc;
    for (const char* word : {"harbour", "dusk", "boats", "sea"})
    {
        Exiv2::Iptcdatum keyword(Exiv2::IptcKey("Iptc.Application2.Keywords"));
        keyword.setValue(word);
        iptc.add(keyword);
    }
    iptc["Iptc.Application2.Caption"] = "Fishing boats in the harbour at dusk";
    iptc["Iptc.Application2.Byline"] = "A. Photographer";
    iptc["Iptc.Application2.City"] = "Harbourtown";
    image->setIptcData(iptc);
    Exiv2::XmpData xmp;
    xmp["Xmp.xmp.Rating"] = "4";
    xmp["Xmp.xmp.CreatorTool"] = "Firmware 1.2.0";
    xmp["Xmp.dc.source"] = "roll 12";
    xmp["Xmp.dc.subject"] = "harbour";
    xmp["Xmp.photoshop.City"] = "Harbourtown";
    xmp["Xmp.exif.PixelXDimension"] = std::to_string(kWidth);
    xmp["Xmp.exif.PixelYDimension"] = std::to_string(kHeight);
    image->setXmpData(xmp);
    image->writeMetadata();
}

// Smooth colour gradients with some texture, so that a picture has realistic
// content to decode.
FIBITMAP* PhotographPixels(int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width; ++x)
        {
            const int noise = static_cast<int>(random() % 24);
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>((x * 255 / width + noise) & 255);
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>((y * 255 / height + noise) & 255);
            row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(((x + y) * 128 / width + noise) & 255);
        }
    }
    return bitmap;
}

// The photograph as a camera stores it.
const std::string& Photograph()
{
    static const std::string path = [] {
        const std::string file = TempPath("photo.jpg");
        FIBITMAP* bitmap = PhotographPixels(kWidth, kHeight);
        FreeImage_Save(FIF_JPEG, bitmap, file.c_str(), JPEG_QUALITYGOOD);
        AddCameraData(file, bitmap);
        FreeImage_Unload(bitmap);
        return file;
    }();
    return path;
}

// A 0.1-megapixel PNG, as a small picture from the web.
constexpr int kSmallWidth = 400;
constexpr int kSmallHeight = 250;

const std::string& SmallPng()
{
    static const std::string path = [] {
        const std::string file = TempPath("small.png");
        FIBITMAP* bitmap = PhotographPixels(kSmallWidth, kSmallHeight);
        FreeImage_Save(FIF_PNG, bitmap, file.c_str(), PNG_DEFAULT);
        FreeImage_Unload(bitmap);
        return file;
    }();
    return path;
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

// Over the saved file's pixels: the file's own bytes hold the time of the
// save. Read through the TIFF library (FreeImage hands back a freed profile
// for a TIFF with an EXIF directory), the bottom row first, as FreeImage
// keeps them, so that the figures match those of earlier runs.
std::string PixelChecksum(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return "unreadable";
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    std::vector<unsigned char> pixels(static_cast<size_t>(rowBytes) * height);
    bool read = rowBytes > 0;
    for (uint32_t y = 0; y < height && read; ++y)
        read = TIFFReadScanline(tiff, pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes, y, 0) == 1;
    TIFFClose(tiff);
    return read ? Checksum(pixels.data(), pixels.size()) : "unreadable";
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
        filmCount = filter->films.Load(gSampleFilmPack());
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
        gResetResidentPeak();
        const auto start = std::chrono::steady_clock::now();
        engine.pipeLine->SetSourceImage(gImage::Load(Photograph().c_str()));
        gProcessAndSave(gProcessJob(wxString::FromUTF8(output.c_str()), nullptr));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, gResidentPeakMB());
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
        gResetResidentPeak();
        const auto start = std::chrono::steady_clock::now();
        FIBITMAP* photo = FreeImage_Load(FIF_JPEG, Photograph().c_str(), 0);
        FIBITMAP* grey = FreeImage_AllocateT(FIT_UINT16, FreeImage_GetWidth(photo), FreeImage_GetHeight(photo), 16);
        FreeImage_Save(FIF_TIFF, grey, output.c_str(), TIFF_NONE);
        FreeImage_Unload(grey);
        FreeImage_Unload(photo);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, gResidentPeakMB());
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

void TiffWrite(benchmark::State& state)
{
    std::unique_ptr<gImage> photograph(gImage::Load(Photograph().c_str()));
    if (!photograph)
    {
        state.SkipWithError("the photograph did not load");
        return;
    }
    const int width = photograph->GetWidth();
    const int height = photograph->GetHeight();
    gImageGray<unsigned short> rows;
    rows.Create(width, height);
    gImageGray<unsigned short> grey;
    if (rows.IsValid())
        grey.Create(width, height, rows.GetPixelPtr(height - 1, 0), -rows.GetStride());
    if (!grey.IsValid())
    {
        state.SkipWithError("no memory for the grey rows");
        return;
    }
    for (int y = 0; y < height; ++y)
    {
        unsigned short* row = grey.GetRow(y);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<unsigned short>((x * 11 + y * 7) & 0xFFFF);
    }
    const std::string output = TempPath("write.tif");
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool saved = SaveGrey16(*photograph, &grey, output.c_str(), nullptr);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!saved)
        {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetLabel("pixels " + PixelChecksum(output));
    std::remove(output.c_str());
}

// The full save against the floor, each run in a fresh process of its own
// (this program started again with kChildRun): every run starts from the
// memory a newly started program has, as a save from the program does. Floor
// and save alternate, so that a change in the machine's load touches both
// alike.
constexpr const char* kChildRun = "--mz-child-run";
constexpr const char* kFiguresMark = "mz-figures";
constexpr const char* kStepMark = "mz-step";

// The save's steps as its status messages start them: when each began (ms
// from the start of the load) and the process's peak resident memory by
// then, so that the step after which the peak first rose is the one that
// made it.
class StepRecorder : public gPipeLineCallBack
{
public:
    explicit StepRecorder(std::chrono::steady_clock::time_point start) : start(start)
    {
    }
    void Message(const char* text) override
    {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double peak = gResidentPeakMB();
        std::lock_guard<std::mutex> guard(mutex);
        steps.push_back(Step{text ? text : "", ms, peak});
    }
    // One line per step on standard output, for the parent.
    void Print(double endMs, double endPeakMB)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const double end = i + 1 < steps.size() ? steps[i + 1].ms : endMs;
            const double peak = i + 1 < steps.size() ? steps[i + 1].peakMB : endPeakMB;
            std::printf("%s %f %f %s\n", kStepMark, end - steps[i].ms, peak, steps[i].text.c_str());
        }
    }

private:
    struct Step
    {
        std::string text;
        double ms;
        double peakMB;
    };
    std::chrono::steady_clock::time_point start;
    std::mutex mutex;
    std::vector<Step> steps;
};

// One process's share of a run.
struct ProcessFigures
{
    double userMs = 0.0;
    double systemMs = 0.0;
    double peakMB = 0.0;
};

// One step of a save: its time and the peak resident memory at its end.
struct StepFigures
{
    std::string text;
    double ms = 0.0;
    double peakMB = 0.0;
};

struct ChildFigures
{
    std::vector<StepFigures> steps; // the save's, in order (none for the floor)
    double wallMs = 0.0;
    ProcessFigures own;     // the program's own process
    ProcessFigures decoder; // the image decoder's (none for the floor)
    bool ok = false;
};

double Milliseconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// User and system time so far of this process (RUSAGE_SELF).
ProcessFigures CpuTimesSoFar(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    ProcessFigures times;
    times.userMs = Milliseconds(usage.ru_utime);
    times.systemMs = Milliseconds(usage.ru_stime);
    return times;
}

ProcessFigures CpuTimesSince(int who, const ProcessFigures& before)
{
    ProcessFigures times = CpuTimesSoFar(who);
    times.userMs -= before.userMs;
    times.systemMs -= before.systemMs;
    return times;
}

// The last decoding process's figures, as the loader received them.
ProcessFigures DecoderFigures()
{
    const gDecoderUsage usage = gLastDecoderUsage();
    ProcessFigures figures;
    figures.userMs = static_cast<double>(usage.userMicroseconds) / 1e3;
    figures.systemMs = static_cast<double>(usage.systemMicroseconds) / 1e3;
    figures.peakMB = static_cast<double>(usage.peakBytes) / (1024.0 * 1024.0);
    return figures;
}

// The decoding program beside the application.
// In the child: one floor (FreeImage loading the photograph in this process
// and writing a 16-bit grey TIFF of its size, with no processing) or one save
// of photo into output, then its figures on standard output.
int RunChild(const std::string& what, const std::string& photo, const std::string& output)
{
    wxEvtHandler owner;
    std::unique_ptr<Engine> engine;
    if (what == "save")
    {
        // As the program does at start.
        gTuneMemoryForLargePictures();
        gPrepareCommonTransforms();
        engine = std::make_unique<Engine>(&owner);
        if (engine->filmCount <= 0)
            return 2;
        // The film is chosen and its grain read before the photograph comes,
        // as in the program.
        engine->filter->Prepare();
    }
    const ProcessFigures ownBefore = CpuTimesSoFar(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    bool ok;
    ProcessFigures decoder;
    StepRecorder steps(start);
    if (engine)
    {
        gPipeLineCallBackScope recording(&steps);
        gImage* source = gImage::Load(photo.c_str());
        decoder = DecoderFigures();
        engine->pipeLine->SetSourceImage(source);
        ok = gProcessAndSave(gProcessJob(wxString::FromUTF8(output.c_str()), nullptr));
    }
    else
    {
        FIBITMAP* picture = FreeImage_Load(FIF_JPEG, photo.c_str(), 0);
        FIBITMAP* grey =
            picture ? FreeImage_AllocateT(FIT_UINT16, FreeImage_GetWidth(picture), FreeImage_GetHeight(picture), 16)
                    : nullptr;
        ok = grey && FreeImage_Save(FIF_TIFF, grey, output.c_str(), TIFF_NONE);
        FreeImage_Unload(grey);
        FreeImage_Unload(picture);
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const ProcessFigures own = CpuTimesSince(RUSAGE_SELF, ownBefore);
    steps.Print(wall, gResidentPeakMB());
    std::printf("%s %f %f %f %f %f %f %f\n", kFiguresMark, wall, own.userMs, own.systemMs, gResidentPeakMB(),
                decoder.userMs, decoder.systemMs, decoder.peakMB);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

ChildFigures MeasureInChild(const char* what, const std::string& output)
{
    ChildFigures figures;
    // The floor leaves its file to the kernel's write-back, which otherwise
    // runs during the next child and takes its time from that one: every
    // child starts with nothing left to write (untimed).
    sync();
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
    if (waitpid(child, &status, 0) != child)
        return figures;
    for (size_t at = text.find(kStepMark); at != std::string::npos; at = text.find(kStepMark, at + 1))
    {
        StepFigures step;
        int used = 0;
        if (std::sscanf(text.c_str() + at + std::strlen(kStepMark), " %lf %lf %n", &step.ms, &step.peakMB, &used) < 2)
            continue;
        const size_t from = at + std::strlen(kStepMark) + static_cast<size_t>(used);
        step.text = text.substr(from, text.find('\n', from) - from);
        figures.steps.push_back(step);
    }
    const size_t mark = text.find(kFiguresMark);
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && mark != std::string::npos &&
                 std::sscanf(text.c_str() + mark + std::strlen(kFiguresMark), "%lf %lf %lf %lf %lf %lf %lf",
                             &figures.wallMs, &figures.own.userMs, &figures.own.systemMs, &figures.own.peakMB,
                             &figures.decoder.userMs, &figures.decoder.systemMs, &figures.decoder.peakMB) == 7;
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

template <typename Run, typename Field> double MedianOf(const std::vector<Run>& runs, Field field)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(field(run));
    return Median(values);
}

int PairsFromEnvironment(const char* name, int unset)
{
    const char* set = std::getenv(name);
    return set ? std::max(1, std::atoi(set)) : unset;
}

// MZ_BENCH_PAIRS=n sets the number of floor and save pairs (7 unless set).
void SaveAgainstFloor(benchmark::State& state)
{
    const int pairs = PairsFromEnvironment("MZ_BENCH_PAIRS", 7);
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
        state.SetIterationTime(MedianOf(saves, [](const ChildFigures& run) { return run.wallMs / 1e3; }));
    }
    if (failed)
        return;
    std::vector<double> wallRatios, userRatios;
    for (size_t i = 0; i < saves.size(); ++i)
    {
        wallRatios.push_back(saves[i].wallMs / floors[i].wallMs);
        userRatios.push_back((saves[i].own.userMs + saves[i].decoder.userMs) / floors[i].own.userMs);
    }
    state.counters["save_ms"] = MedianOf(saves, [](const ChildFigures& run) { return run.wallMs; });
    state.counters["floor_ms"] = MedianOf(floors, [](const ChildFigures& run) { return run.wallMs; });
    state.counters["wall_x"] = Median(wallRatios);
    state.counters["best_wall_x"] = *std::min_element(wallRatios.begin(), wallRatios.end());
    state.counters["user_x"] = Median(userRatios);
    state.counters["save_own_user_ms"] = MedianOf(saves, [](const ChildFigures& run) { return run.own.userMs; });
    state.counters["save_own_sys_ms"] = MedianOf(saves, [](const ChildFigures& run) { return run.own.systemMs; });
    state.counters["save_own_peak_MB"] = MedianOf(saves, [](const ChildFigures& run) { return run.own.peakMB; });
    state.counters["save_decoder_user_ms"] =
        MedianOf(saves, [](const ChildFigures& run) { return run.decoder.userMs; });
    state.counters["save_decoder_sys_ms"] =
        MedianOf(saves, [](const ChildFigures& run) { return run.decoder.systemMs; });
    state.counters["save_decoder_peak_MB"] =
        MedianOf(saves, [](const ChildFigures& run) { return run.decoder.peakMB; });
    state.counters["floor_user_ms"] = MedianOf(floors, [](const ChildFigures& run) { return run.own.userMs; });
    state.counters["floor_sys_ms"] = MedianOf(floors, [](const ChildFigures& run) { return run.own.systemMs; });
    state.counters["floor_peak_MB"] = MedianOf(floors, [](const ChildFigures& run) { return run.own.peakMB; });
    std::fprintf(stderr, "%-6s %9s %9s %9s %9s %9s %9s %9s\n", "run", "wall_ms", "own_user", "own_sys", "own_MB",
                 "dec_user", "dec_sys", "dec_MB");
    for (size_t i = 0; i < saves.size(); ++i)
        for (const auto& [name, run] : {std::make_pair("floor", floors[i]), std::make_pair("save", saves[i])})
        {
            std::fprintf(stderr, "%-6s %9.0f %9.0f %9.0f %9.1f %9.0f %9.0f %9.1f\n", name, run.wallMs, run.own.userMs,
                         run.own.systemMs, run.own.peakMB, run.decoder.userMs, run.decoder.systemMs,
                         run.decoder.peakMB);
            for (const StepFigures& step : run.steps)
                std::fprintf(stderr, "         %7.0f ms, peak %6.1f MB by its end: %s\n", step.ms, step.peakMB,
                             step.text.c_str());
        }
    state.SetLabel("pixels " + PixelChecksum(saveOutput));
    std::remove(floorOutput.c_str());
    std::remove(saveOutput.c_str());
}

// One load of the small PNG: wall time, and the user and system time of this
// process and the decoder's figures.
struct PngLoadFigures
{
    double wallMs = 0.0;
    ProcessFigures own;
    ProcessFigures decoder;
};

// MZ_BENCH_PNG_PAIRS=n sets the number of pairs (21 unless set); one pair
// before them warms the caches and is not counted.
void PngLoad(benchmark::State& state)
{
    const int pairs = PairsFromEnvironment("MZ_BENCH_PNG_PAIRS", 21);
    const std::string& path = SmallPng();
    std::vector<PngLoadFigures> loads;
    std::vector<double> freeImageMs;
    bool failed = false;
    for (auto _ : state)
    {
        for (int i = -1; i < pairs && !failed; ++i)
        {
            auto start = std::chrono::steady_clock::now();
            FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, path.c_str(), 0);
            const double inProcess =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            FreeImage_Unload(bitmap);

            PngLoadFigures load;
            const ProcessFigures ownBefore = CpuTimesSoFar(RUSAGE_SELF);
            start = std::chrono::steady_clock::now();
            std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
            load.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            load.own = CpuTimesSince(RUSAGE_SELF, ownBefore);
            load.decoder = DecoderFigures();
            failed = !bitmap || !image;
            if (i >= 0)
            {
                freeImageMs.push_back(inProcess);
                loads.push_back(load);
            }
        }
        if (failed)
        {
            state.SkipWithError("the PNG did not load");
            break;
        }
        state.SetIterationTime(MedianOf(loads, [](const PngLoadFigures& run) { return run.wallMs / 1e3; }));
    }
    if (failed)
        return;
    const double freeImage = Median(freeImageMs);
    state.counters["load_ms"] = MedianOf(loads, [](const PngLoadFigures& run) { return run.wallMs; });
    state.counters["freeimage_ms"] = freeImage;
    state.counters["budget_ms"] = 2.0 * freeImage + 40.0;
    state.counters["own_user_ms"] = MedianOf(loads, [](const PngLoadFigures& run) { return run.own.userMs; });
    state.counters["own_sys_ms"] = MedianOf(loads, [](const PngLoadFigures& run) { return run.own.systemMs; });
    state.counters["decoder_user_ms"] = MedianOf(loads, [](const PngLoadFigures& run) { return run.decoder.userMs; });
    state.counters["decoder_sys_ms"] = MedianOf(loads, [](const PngLoadFigures& run) { return run.decoder.systemMs; });
    state.counters["decoder_peak_MB"] = MedianOf(loads, [](const PngLoadFigures& run) { return run.decoder.peakMB; });
}

BENCHMARK(PreviewPass)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomAfterSave)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FullSave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveAgainstFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(TiffWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(PngLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    gUseBuiltDecoder();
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
    std::remove(SmallPng().c_str());
    return 0;
}
