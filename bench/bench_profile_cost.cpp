// What a photograph's colour profile costs beside its bytes, as the program
// spends it: a 64 x 48 picture carrying the profile, in a TIFF, a JPEG, a PNG
// and a WebP, loaded through the decoding program, then saved as the program
// saves (through the first film, to a 16-bit grey TIFF), side by side with
// the same picture carrying the sRGB profile LittleCMS makes. The profiles:
// real ones found on this machine, and ones crafted to cost LittleCMS far
// more than their bytes (curves of many segments, tables of many channels,
// one table named by many steps, a description of a million records).
//
// Goal: every profile the program keeps costs at most 3 times the ordinary
// one's time and memory, load and save; one it leaves out is read as sRGB.
// Each load and each save runs in a process of its own (its peak memory is
// its own); times are the best of three alternating runs. A run past the
// cap (MZ_BENCH_PROFILE_CAP seconds, 30 by default) is ended and shown as such.
//
// Not a Google Benchmark table: the figures are a grid of containers and
// profiles, each against the ordinary profile in its container.
#include "built_decoder.h"
#include "process_figures.h"
#include "engine/colour_transforms.h"
#include "engine/memory_tuning.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "engine/platform_paths.h"
#include "engine/process_and_save.h"
#include "image/load/decode_process.h"
#include "image/image.h"
#include "tests/image/crafted_profiles.h"

#include <lcms2.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string Folder()
{
    return std::string("/tmp/mz-bench-profile-") + std::to_string(getpid()) + "-";
}

uint32_t Word(const gProfileBytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

gProfileBytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return gProfileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

gProfileBytes Ordinary()
{
    return gSavedProfile(cmsCreate_sRGBProfile());
}

gProfileBytes WithPipeline(const gProfileBytes& pipeline)
{
    return gSrgbProfileWith({{gSignature("D2B0"), 0}}, {pipeline});
}

// A curve-set step of three channels whose position table names its first
// curve for all three, as a writer that shares one curve writes it.
gProfileBytes CurveNamedThrice(gProfileBytes step)
{
    const uint32_t first = Word(step, 12);
    const uint32_t size = Word(step, 16);
    for (size_t channel = 1; channel < 3; ++channel)
    {
        step = gWithWord(step, 12 + 8 * channel, first);
        step = gWithWord(step, 16 + 8 * channel, size);
    }
    step.resize(first + size);
    return step;
}

struct gShape
{
    std::string name;
    std::function<gProfileBytes()> make;
};

std::vector<gShape> Shapes()
{
    std::vector<gShape> shapes = {{"ordinary (sRGB)", Ordinary}};
    // Real profiles: those this machine has, and a printer's from the corpus.
    for (const char* path :
         {"/usr/share/color/icc/ghostscript/srgb.icc", "/usr/share/color/icc/ghostscript/esrgb.icc",
          "/usr/share/color/icc/ghostscript/a98.icc", "/usr/share/color/icc/ghostscript/rommrgb.icc",
          "/usr/share/color/icc/ghostscript/default_rgb.icc", "/work/corpus-src/exiv2-0.27.6/test/data/large.icc"})
    {
        if (!ReadFile(path).empty())
            shapes.push_back({std::string("real: ") + (std::strrchr(path, '/') + 1), [=] { return ReadFile(path); }});
    }
    const auto curves = [](uint32_t segments) { return gStepBytes(gSegmentedCurvesStage(3, segments, 2)); };
    shapes.push_back(
        {"3 curves of 65535 segments", [] { return gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 65535, 2)}); }});
    shapes.push_back(
        {"3 curves of 256 segments", [] { return gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 256, 2)}); }});
    shapes.push_back({"64 steps naming curves of 4096 segments",
                      [=] { return WithPipeline(gPipelineNamingOneStep(64, CurveNamedThrice(curves(4096)))); }});
    shapes.push_back({"64 steps naming curves of 65535 segments",
                      [=] { return WithPipeline(gPipelineNamingOneStep(64, CurveNamedThrice(curves(65535)))); }});
    const auto tables15 = [](uint32_t middle) {
        const gProfileBytes in = gStepBytes(gColourTableStage(3, 15, 2));
        const gProfileBytes through = gStepBytes(gColourTableStage(15, 15, 2));
        const gProfileBytes out = gStepBytes(gColourTableStage(15, 3, 2));
        std::vector<size_t> order = {0};
        order.insert(order.end(), middle, 1);
        order.push_back(2);
        return WithPipeline(gPipelineNaming(3, 3, {in, through, out}, order));
    };
    shapes.push_back({"3 -> 15 -> 15 -> 3 tables of 2 points", [=] { return tables15(1); }});
    shapes.push_back({"32 steps naming a 15 -> 15 table", [=] { return tables15(32); }});
    shapes.push_back({"3 -> 6 -> 6 -> 3 tables of 2 points", [] {
                          return gSrgbProfileWithPipeline(
                              {gColourTableStage(3, 6, 2), gColourTableStage(6, 6, 2), gColourTableStage(6, 3, 2)});
                      }});
    shapes.push_back({"62 steps naming a 1 MB table",
                      [] { return WithPipeline(gPipelineNamingOneStep(62, gColourTableStep(44))); }});
    shapes.push_back({"a description of 1.3 M records", [] { return gSrgbProfileDescribedIn(1300000); }});
    // Just under 64 MB read: one table as large as a profile may be, named by
    // four steps, in a profile of each kind LittleCMS reads it from; one
    // sampled curve named by twelve channels.
    const auto table16MbNamed4Times = [] {
        return gWithWord(WithPipeline(gPipelineNamingOneStep(4, gColourTableStep(111))), 20, gSignature("Lab "));
    };
    shapes.push_back({"a 16 MB table named 4 times", table16MbNamed4Times});
    shapes.push_back({"a 16 MB table named 4 times, XYZ",
                      [=] { return gWithWord(table16MbNamed4Times(), 20, gSignature("XYZ ")); }});
    shapes.push_back(
        {"a 16 MB table named 4 times, version 2", [=] { return gWithWord(table16MbNamed4Times(), 8, 0x02100000); }});
    shapes.push_back({"a 16 MB table named 4 times, device link",
                      [=] { return gWithWord(table16MbNamed4Times(), 12, gSignature("link")); }});
    const auto curveNamed = [](uint32_t steps) {
        const gProfileBytes step = gStepBytes(gSegmentedCurvesStage(3, 2, 1300000));
        return WithPipeline(gPipelineNamingOneStep(steps, CurveNamedThrice(step)));
    };
    shapes.push_back({"a curve of 1.3 M samples named 12 times", [=] { return curveNamed(4); }});
    // Just under the bound of bytes read (kMaxIccTouchedBytes).
    shapes.push_back({"a 16 MB table named once", [] {
                          return gWithWord(WithPipeline(gPipelineNamingOneStep(1, gColourTableStep(111))), 20,
                                           gSignature("Lab "));
                      }});
    shapes.push_back({"a curve of 1.3 M samples named 3 times", [=] { return curveNamed(1); }});
    return shapes;
}

struct gContainer
{
    const char* name;
    FREE_IMAGE_FORMAT format;
    int flags;
};

const gContainer kContainers[] = {
    {"TIFF", FIF_TIFF, 0}, {"JPEG", FIF_JPEG, JPEG_QUALITYGOOD}, {"PNG", FIF_PNG, 0}, {"WebP", FIF_WEBP, 0}};

std::string Picture(const gContainer& container, size_t shape, const gProfileBytes& profile)
{
    const std::string path = Folder() + std::to_string(shape) + "." + container.name;
    FIBITMAP* bitmap = FreeImage_Allocate(64, 48, 24);
    for (int y = 0; y < 48; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < 64 * 3; ++x)
            row[x] = static_cast<BYTE>(x * 5 + y * 11);
    }
    FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(profile.data()), static_cast<long>(profile.size()));
    const bool saved = FreeImage_Save(container.format, bitmap, path.c_str(), container.flags);
    FreeImage_Unload(bitmap);
    return saved ? path : std::string();
}

struct gFigures
{
    bool done = false;
    bool kept = false;    // the profile was kept
    double seconds = 0;   // wall time of the load or the save
    double peakMB = 0;    // this process's
    double decoderMB = 0; // the decoding program's
};

// In a process of its own: the load of `path`, or its load and then the
// save as the program saves (timed alone, from setting the photograph on).
gFigures Measure(const std::string& path, bool save, int capSeconds)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        close(ends[0]);
        alarm(static_cast<unsigned>(capSeconds));
        gResetResidentPeak();
        wxLogNull quiet; // the warning that the profile was left out
        gFigures figures;
        wxEvtHandler owner;
        std::unique_ptr<gPipeLine> pipeLine;
        gMonoline* film = nullptr;
        if (save)
        {
            pipeLine = std::make_unique<gPipeLine>(&owner);
            gSetPipeLine(pipeLine.get());
            film = new gMonoline(&owner);
            pipeLine->AddFilter(film);
            film->films.Load(gSampleFilmPack());
            film->SetFilm(0, false);
            film->Prepare();
        }
        auto start = std::chrono::steady_clock::now();
        gImage* image = gImage::Load(path.c_str());
        figures.decoderMB = static_cast<double>(gLastDecoderUsage().peakBytes) / (1 << 20);
        if (image)
        {
            figures.kept = image->GetProfile() != nullptr;
            if (save)
            {
                // Setting the photograph builds its transform from the
                // profile: that is the profile's cost in the save.
                start = std::chrono::steady_clock::now();
                pipeLine->SetSourceImage(image);
                figures.done = gProcessAndSave(gProcessJob(wxString::FromUTF8((path + ".saved.tif").c_str()), nullptr));
                std::remove((path + ".saved.tif").c_str());
            }
            else
            {
                figures.done = true;
                delete image;
            }
        }
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.peakMB = gResidentPeakMB();
        if (write(ends[1], &figures, sizeof figures) != sizeof figures)
            _exit(1);
        _exit(0);
    }
    close(ends[1]);
    gFigures figures;
    if (read(ends[0], &figures, sizeof figures) != sizeof figures)
        figures = gFigures{};
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return figures;
}

struct gRow
{
    gFigures load, save;
};

// The best of `runs` runs of each of `paths` taken in turn, so that a busy
// spell of the machine falls on all of them alike.
std::vector<gRow> MeasureAlternating(const std::vector<std::string>& paths, int runs, int capSeconds)
{
    std::vector<gRow> rows(paths.size());
    for (int run = 0; run < runs; ++run)
    {
        for (size_t i = 0; i < paths.size(); ++i)
        {
            if (paths[i].empty() || (run > 0 && (!rows[i].load.done || !rows[i].save.done)))
                continue; // a run that failed or passed the cap is not repeated
            for (const bool save : {false, true})
            {
                const gFigures figures = Measure(paths[i], save, capSeconds);
                gFigures& best = save ? rows[i].save : rows[i].load;
                if (run == 0 || (figures.done && figures.seconds < best.seconds))
                    best = figures;
                best.peakMB = std::max(best.peakMB, figures.peakMB);
            }
        }
    }
    return rows;
}

std::string Seconds(const gFigures& figures, int capSeconds)
{
    char text[32];
    if (!figures.done)
        std::snprintf(text, sizeof text, "> %d s", capSeconds);
    else
        std::snprintf(text, sizeof text, "%.3f s", figures.seconds);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    gTuneMemoryForLargePictures();
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    gSilenceColourErrors();
    const char* capText = std::getenv("MZ_BENCH_PROFILE_CAP");
    const int cap = capText ? std::max(1, std::atoi(capText)) : 30;
    const int runs = 3;
    const std::string only = argc > 1 ? argv[1] : ""; // a part of a shape's name
    std::vector<gShape> shapes;
    for (const gShape& shape : Shapes())
    {
        if (shapes.empty() || only.empty() || shape.name.find(only) != std::string::npos)
            shapes.push_back(shape);
    }

    std::vector<double> megabytes(shapes.size());
    std::vector<std::vector<std::string>> paths(std::size(kContainers), std::vector<std::string>(shapes.size()));
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        const gProfileBytes profile = shapes[s].make();
        megabytes[s] = static_cast<double>(profile.size()) / (1 << 20);
        for (size_t c = 0; c < std::size(kContainers); ++c)
            paths[c][s] = Picture(kContainers[c], s, profile);
    }
    malloc_trim(0); // the profiles made are no part of a measured process

    std::printf("%-5s %-42s %7s %5s | %10s %7s %7s | %10s %7s | %6s %6s %6s %6s\n", "file", "profile", "MB", "kept",
                "load", "peak", "decoder", "save", "peak", "load x", "mem x", "save x", "mem x");
    for (size_t c = 0; c < std::size(kContainers); ++c)
    {
        const std::vector<gRow> rows = MeasureAlternating(paths[c], runs, cap);
        const gRow& ordinary = rows[0];
        for (size_t s = 0; s < shapes.size(); ++s)
        {
            const gRow& row = rows[s];
            if (paths[c][s].empty())
            {
                std::printf("%-5s %-42s  (%s could not hold it)\n", kContainers[c].name, shapes[s].name.c_str(),
                            kContainers[c].name);
                continue;
            }
            const double loadMemory =
                std::max(row.load.peakMB, row.load.decoderMB) / std::max(ordinary.load.peakMB, ordinary.load.decoderMB);
            std::printf("%-5s %-42s %7.2f %5s | %10s %5.0f MB %5.0f MB | %10s %5.0f MB | %6.2f %6.2f %6.2f %6.2f\n",
                        kContainers[c].name, shapes[s].name.c_str(), megabytes[s], row.load.kept ? "yes" : "no",
                        Seconds(row.load, cap).c_str(), row.load.peakMB, row.load.decoderMB,
                        Seconds(row.save, cap).c_str(), row.save.peakMB, row.load.seconds / ordinary.load.seconds,
                        loadMemory, row.save.seconds / ordinary.save.seconds, row.save.peakMB / ordinary.save.peakMB);
            std::fflush(stdout);
        }
        for (const std::string& path : paths[c])
            std::remove(path.c_str());
    }
    FreeImage_DeInitialise();
    return 0;
}
