// The processor time a save spends in the program's own process on a
// photograph's camera data: a small PNG with EXIF and an XMP packet of 25000
// properties side by side (about 450 KB), against the same PNG with a packet
// of 20 properties. The load runs the decoding program, whose processor time
// is shown beside. Goal: the large packet's save costs at most a tenth of a
// second more than the small one's.

#include "built_decoder.h"
#include "image/load/decode_process.h"
#include "image/image.h"

#include "best_time_reporter.h"
#include "tests/image/save_grey.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string Folder()
{
    return std::string("/tmp/mz-bench-camera-data-") + std::to_string(getpid()) + "-";
}

// A 40 x 30 PNG with camera tags and an XMP packet of `properties` properties.
std::string CameraPng(int properties)
{
    const std::string path = Folder() + std::to_string(properties) + ".png";
    FIBITMAP* bitmap = FreeImage_Allocate(40, 30, 24);
    FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0);
    FreeImage_Unload(bitmap);
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                         "xmlns:ns=\"http://example.com/ns/1.0/\"";
    for (int i = 0; i < properties; ++i)
        packet += " ns:p" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    packet += "/></rdf:RDF></x:xmpmeta>";
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    image->setExifData(exif);
    image->setXmpPacket(packet);
    image->writeXmpFromPacket(true);
    image->writeMetadata();
    return path;
}

double ProcessorSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct gLoaded
{
    std::unique_ptr<gImage> photograph;
    double decoderSeconds = 0;
};

// Loaded once, before the benchmarks run.
gLoaded Load(int properties)
{
    gLoaded loaded;
    const std::string source = CameraPng(properties);
    loaded.photograph.reset(gImage::Load(source.c_str()));
    const gDecoderUsage usage = gLastDecoderUsage();
    loaded.decoderSeconds = double(usage.userMicroseconds + usage.systemMicroseconds) * 1e-6;
    std::remove(source.c_str());
    return loaded;
}

std::map<int, gLoaded> loaded;

void Save(benchmark::State& state, int properties)
{
    const gImage* photograph = loaded[properties].photograph.get();
    if (!photograph)
    {
        state.SkipWithError("the photograph did not load");
        return;
    }
    gImageGray<unsigned short> grey;
    grey.Create(photograph->GetWidth(), photograph->GetHeight());
    const std::string target = Folder() + "saved.tif";
    wxLogNull quiet; // the warning that part of the camera data was left out
    for (auto _ : state)
    {
        const double start = ProcessorSeconds();
        const bool saved = SaveGrey16(*photograph, &grey, target.c_str(), nullptr);
        state.SetIterationTime(ProcessorSeconds() - start);
        if (!saved)
        {
            state.SkipWithError("the save failed");
            break;
        }
    }
    std::remove(target.c_str());
}

void SmallPacket(benchmark::State& state)
{
    Save(state, 20);
}
void LargePacket(benchmark::State& state)
{
    Save(state, 25000);
}

BENCHMARK(SmallPacket)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LargePacket)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    // The large packet may take the decoding program longer than a picture
    // of its size is given.
    gImage::SetLoadTimeLimit(300);
    for (int properties : {20, 25000})
        loaded[properties] = Load(properties);
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double small = reporter.seconds["SmallPacket"] * 1000.0;
    const double large = reporter.seconds["LargePacket"] * 1000.0;
    std::printf("save, processor time in this process: 20 properties %.1f ms, 25000 properties %.1f ms "
                "(goal at most %.1f ms)\n",
                small, large, small + 100.0);
    std::printf("load, processor time of the decoding program: 20 properties %.0f ms, 25000 properties %.0f ms\n",
                loaded[20].decoderSeconds * 1000.0, loaded[25000].decoderSeconds * 1000.0);
    loaded.clear();
    FreeImage_DeInitialise();
    return 0;
}
