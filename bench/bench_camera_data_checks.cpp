// The processor time the program spends checking a photograph's camera data
// from the decoding process before Exiv2 reads them (on the load, and again
// on the save), for hostile blobs as large as the carried bounds allow, and
// the save of the most IPTC datasets that fit within their bound:
//
//   - the EXIF walker on blocks whose SubIFDs entries name 512 directories
//     each (1.5 MB, 3.9 MB, and the 4 MB bound);
//   - the XMP counter on packets whose properties are named in one long
//     namespace (1 MB of name with 49 x 1000 fields, about 1.5 MB; and the
//     2 MB bound);
//   - the IPTC check, and the whole save of the metadata into a TIFF (Exiv2
//     reading and writing the datasets), on 1 MB of datasets: 100 of 10 KB,
//     400 of 2.5 KB, 10000 (the most carried) of 100 bytes, and 200000
//     empty ones (more datasets than are carried: the loader's check leaves
//     them out, so that the save's Exiv2 never reads them);
//   - the walker on a sound block of 4 MB: 65535 entries, each with a value
//     of its own.
//
// Goal: each check within a few tens of milliseconds for the largest blob,
// and the save of the most IPTC datasets carried within a tenth of a second.
//
// Measured on an 8-core 2.1 GHz machine (processor time, best of three),
// before the walker counted directories as they were named, the counter
// knew namespaces by number and the IPTC datasets were bounded, and after:
//   EXIF walk, 1.5 MB     7.7 s (805 MB held)    0.01 ms
//   EXIF walk, 3.9 MB    25.9 s (3.2 GB held)    0.01 ms
//   EXIF walk, 4 MB      35.7 s                  0.01 ms
//   EXIF walk, sound 4 MB 0.5 ms                 0.7 ms
//   XMP count, 1.4 MB     2.1 s                  3.8 ms
//   XMP count, 2 MB       4.2 s                  3.9 ms
//   IPTC save, 10000      49 ms                  57 ms
//   IPTC save, 200000     1.0 s                  3.6 ms (left out)
// The EXIF walk measured is the one the loader's check runs (gWalkTiff),
// which also lists every directory and entry it read for the census and
// the plan; on an 8-core machine at a load of 12-19 (best of three): 0.8 ms
// for each of the first three blocks, 20.4 ms for the sound one (65,535
// entries, each with a value of its own).

#include "image/camera_data/iptc_structure_check.h"
#include "image/save/camera_data_write.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/tiff/tiff_walk.h"
#include "image/camera_data/xmp_property_count.h"
#include "tests/image/hostile_camera_data.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

double ProcessorSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <class Work> void Timed(benchmark::State& state, const Work& work)
{
    for (auto _ : state)
    {
        const double start = ProcessorSeconds();
        work();
        state.SetIterationTime(ProcessorSeconds() - start);
    }
}

constexpr size_t kMegabyte = size_t(1) << 20;

void ExifWalk(benchmark::State& state)
{
    const gCameraBytes exif = AmplifyingExif(static_cast<size_t>(state.range(0)) * kMegabyte / 10);
    state.counters["bytes"] = double(exif.size());
    Timed(state, [&] { benchmark::DoNotOptimize(gWalkTiff(exif.data(), exif.size()).outcome); });
}

// 65535 entries of the first directory, each with a 48-byte value of its own.
gCameraBytes SoundExif()
{
    const uint32_t entries = 65535;
    gCameraBytes bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(entries, 2);
    const uint32_t values = 8 + 2 + 12 * entries + 4;
    for (uint32_t i = 0; i < entries; ++i)
    {
        put(0x8000 + (i % 0x7000), 2);
        put(7, 2);
        put(48, 4);
        put(values + 48 * i, 4);
    }
    put(0, 4);
    bytes.resize(bytes.size() + 48 * size_t(entries), 'v');
    return bytes;
}

void ExifWalkSound(benchmark::State& state)
{
    const gCameraBytes exif = SoundExif();
    state.counters["bytes"] = double(exif.size());
    bool sound = false;
    Timed(state, [&] { sound = gWalkTiff(exif.data(), exif.size()).Sound(); });
    state.counters["sound"] = sound ? 1 : 0;
}

void XmpCount(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) * kMegabyte / 10;
    // The fields take about 480 KB; the name the rest.
    const std::string packet = XmpWithLongNamespace(bytes > 600 * 1024 ? bytes - 530 * 1024 : 1024, 49, 1000);
    state.counters["bytes"] = double(packet.size());
    Timed(state, [&] { benchmark::DoNotOptimize(gCountXmpProperties(packet).nodes); });
}

// 1 MB of IPTC datasets in `records` datasets.
gCameraBytes IptcOfOneMegabyte(size_t records)
{
    const size_t header = 5;
    return ManyIptcRecords(records, kMaxCarriedIptcBytes / records - header - (records > 4096 ? 0 : 6));
}

void IptcCheck(benchmark::State& state)
{
    const gCameraBytes iptc = IptcOfOneMegabyte(static_cast<size_t>(state.range(0)));
    state.counters["bytes"] = double(iptc.size());
    Timed(state, [&] { benchmark::DoNotOptimize(gIptcStructureSound(iptc.data(), iptc.size())); });
}

// A 30 x 40 picture in one strip, as the save describes it.
gSavedPicture GreyPicture()
{
    gSavedPicture picture;
    picture.width = 30;
    picture.height = 40;
    picture.rowsPerStrip = 40;
    return picture;
}

void IptcSave(benchmark::State& state)
{
    gPhotoMetadata sent;
    sent.iptc = IptcOfOneMegabyte(static_cast<size_t>(state.range(0)));
    // The save takes only what the loader's check left.
    const std::vector<unsigned char> blob = gSerialisePhotoMetadata(sent);
    const std::unique_ptr<gCheckedPhotoMetadata> checked =
        gDeserialisePhotoMetadata(blob.data(), blob.size(), sent.iptc.size());
    if (!checked)
    {
        state.SkipWithError("the check refused the datasets");
        return;
    }
    state.counters["carried"] = checked->Metadata().iptc.empty() ? 0 : 1;
    const gSavedPicture picture = GreyPicture();
    for (auto _ : state)
    {
        const double start = ProcessorSeconds();
        const gPhotoMetadataWrite written =
            gWritePhotoMetadata(picture, *checked, [](const gLaidOutTiff&) { return true; });
        state.SetIterationTime(ProcessorSeconds() - start);
        state.counters["written"] = written == gPhotoMetadataWrite::Written ? 1 : 0;
    }
}

// Sizes in tenths of a megabyte; datasets by number.
BENCHMARK(ExifWalk)->Arg(15)->Arg(39)->Arg(40)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(ExifWalkSound)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(XmpCount)->Arg(14)->Arg(20)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(IptcCheck)->Arg(100)->Arg(400)->Arg(200000)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(IptcSave)->Arg(100)->Arg(400)->Arg(10000)->Arg(200000)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(
    benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
