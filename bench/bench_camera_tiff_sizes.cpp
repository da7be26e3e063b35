// What a 20 MP camera TIFF's camera data cost a save: the photograph as the
// TIFF library lays it out (its strips from byte 8, its directories after
// them) in 8-bit RGB, 16-bit RGB and 16-bit grey, with about 36 KB of
// camera data (a make and model, an EXIF directory of 20 tags with a
// makers' note of 32 KB, a GPS directory), side by side with the same
// picture without them. Each is loaded through the decoding program and
// saved as the program saves (through the first film, to a 16-bit grey
// TIFF), in a process of its own.
//
// Goal, for each layout: every camera value is kept (read back by value with
// Exiv2); the save is no larger than the larger of the source and the save
// without camera data, plus the camera data's own size (what they add to
// the source); the save's peak memory (from the loaded photograph on) is
// that save's plus at most twice the camera data's own size. The peak is
// that of every allocation the process makes while it saves (counted as
// they are made, whoever makes them: the resident peak is shown beside
// it, too coarse for the bound), the least of three alternating runs.
//
// Not a Google Benchmark table: the figures are sizes and peaks against
// their bounds.
#include "built_decoder.h"
#include "process_figures.h"
#include "engine/memory_tuning.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "engine/platform_paths.h"
#include "engine/process_and_save.h"
#include "image/image.h"
#include "image/load/decode_process.h"

#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Every allocation of the process counted, whoever makes it (the program,
// the toolkit, FreeImage, LittleCMS, the TIFF library): the bytes in use
// and their peak since it was last set back.
extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* block);
}

namespace
{

std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

void Took(void* block)
{
    if (!block)
        return;
    const int64_t now = gInUse.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                        static_cast<int64_t>(malloc_usable_size(block));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now))
    {
    }
}

void Gave(void* block)
{
    if (block)
        gInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
}

} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        void* block = __libc_malloc(size);
        Took(block);
        return block;
    }
    void* calloc(size_t count, size_t size)
    {
        void* block = __libc_calloc(count, size);
        Took(block);
        return block;
    }
    void* realloc(void* block, size_t size)
    {
        const size_t before = block ? malloc_usable_size(block) : 0;
        void* moved = __libc_realloc(block, size);
        if (moved || size == 0)
            gInUse.fetch_sub(static_cast<int64_t>(before));
        Took(moved);
        return moved;
    }
    void free(void* block)
    {
        Gave(block);
        __libc_free(block);
    }
    void* memalign(size_t alignment, size_t size)
    {
        void* block = __libc_memalign(alignment, size);
        Took(block);
        return block;
    }
    void* aligned_alloc(size_t alignment, size_t size)
    {
        return memalign(alignment, size);
    }
    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        void* block = memalign(alignment, size);
        if (!block)
            return ENOMEM;
        *out = block;
        return 0;
    }
    void* valloc(size_t size)
    {
        return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
    }
}

namespace
{

constexpr uint32_t kWidth = 5472;
constexpr uint32_t kHeight = 3648;
constexpr uint32_t kNoteBytes = 32768;

struct gLayout
{
    const char* name;
    uint16_t samples;
    uint16_t bits;
};

const gLayout kLayouts[] = {{"8-bit RGB", 3, 8}, {"16-bit RGB", 3, 16}, {"16-bit grey", 1, 16}};

std::string Folder()
{
    return std::string("/tmp/mz-bench-camera-tiff-") + std::to_string(getpid()) + "-";
}

uint64_t FileBytes(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The photograph as the TIFF library writes it, with camera data or without.
bool WritePhotograph(const std::string& path, const gLayout& layout, bool camera)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (camera)
    {
        TIFFSetField(tiff, TIFFTAG_MAKE, "Maker");
        TIFFSetField(tiff, TIFFTAG_MODEL, "Model 20");
        TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Firmware 1.02");
        TIFFSetField(tiff, TIFFTAG_DATETIME, "2026:06:05 14:03:22");
        TIFFSetField(tiff, TIFFTAG_ARTIST, "A photographer");
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, uint64_t(0));
        TIFFSetField(tiff, TIFFTAG_GPSIFD, uint64_t(0));
    }
    const size_t rowBytes = size_t(kWidth) * layout.samples * layout.bits / 8;
    std::vector<unsigned char> row(rowBytes);
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<unsigned char>(i * 7 + y * 3);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0)
        {
            TIFFClose(tiff);
            return false;
        }
    }
    if (!camera)
    {
        TIFFClose(tiff);
        return true;
    }
    bool written = TIFFWriteDirectory(tiff) != 0;
    // The EXIF directory, its makers' note among its 20 tags.
    written = written && TIFFCreateEXIFDirectory(tiff) == 0;
    TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 0.005);
    TIFFSetField(tiff, EXIFTAG_FNUMBER, 5.6);
    TIFFSetField(tiff, EXIFTAG_EXPOSUREPROGRAM, 3);
    uint16_t iso[] = {400};
    TIFFSetField(tiff, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
    TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2026:06:05 14:03:22");
    TIFFSetField(tiff, EXIFTAG_DATETIMEDIGITIZED, "2026:06:05 14:03:22");
    TIFFSetField(tiff, EXIFTAG_SHUTTERSPEEDVALUE, 7.64);
    TIFFSetField(tiff, EXIFTAG_APERTUREVALUE, 4.97);
    TIFFSetField(tiff, EXIFTAG_EXPOSUREBIASVALUE, -0.33);
    TIFFSetField(tiff, EXIFTAG_MAXAPERTUREVALUE, 3.0);
    TIFFSetField(tiff, EXIFTAG_METERINGMODE, 5);
    TIFFSetField(tiff, EXIFTAG_FLASH, 16);
    TIFFSetField(tiff, EXIFTAG_FOCALLENGTH, 35.0);
    std::vector<unsigned char> note(kNoteBytes);
    for (size_t i = 0; i < note.size(); ++i)
        note[i] = static_cast<unsigned char>(i * 13 + 1);
    TIFFSetField(tiff, EXIFTAG_MAKERNOTE, static_cast<uint32_t>(note.size()), note.data());
    static const char comment[] = "ASCII\0\0\0a comment of the camera's";
    TIFFSetField(tiff, EXIFTAG_USERCOMMENT, static_cast<uint32_t>(sizeof comment - 1), comment);
    TIFFSetField(tiff, EXIFTAG_SUBJECTDISTANCERANGE, 2);
    TIFFSetField(tiff, EXIFTAG_WHITEBALANCE, 0);
    TIFFSetField(tiff, EXIFTAG_FOCALLENGTHIN35MMFILM, 35);
    TIFFSetField(tiff, EXIFTAG_SCENECAPTURETYPE, 0);
    TIFFSetField(tiff, EXIFTAG_CONTRAST, 0);
    uint64_t exifAt = 0;
    written = written && TIFFWriteCustomDirectory(tiff, &exifAt) != 0;
    // The GPS directory.
    written = written && TIFFCreateGPSDirectory(tiff) == 0;
    TIFFSetField(tiff, GPSTAG_LATITUDEREF, "N");
    const double latitude[] = {51, 28, 38.5};
    TIFFSetField(tiff, GPSTAG_LATITUDE, latitude);
    TIFFSetField(tiff, GPSTAG_LONGITUDEREF, "W");
    const double longitude[] = {0, 0, 5.3};
    TIFFSetField(tiff, GPSTAG_LONGITUDE, longitude);
    TIFFSetField(tiff, GPSTAG_ALTITUDE, 24.0);
    uint64_t gpsAt = 0;
    written = written && TIFFWriteCustomDirectory(tiff, &gpsAt) != 0;
    written = written && TIFFSetDirectory(tiff, 0) != 0;
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifAt);
    TIFFSetField(tiff, TIFFTAG_GPSIFD, gpsAt);
    written = written && TIFFRewriteDirectory(tiff) != 0;
    TIFFClose(tiff);
    return written;
}

// The file's EXIF values, by key, as Exiv2 reads them.
std::vector<std::pair<std::string, std::string>> ExifValues(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> values;
    try
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        for (const Exiv2::Exifdatum& datum : image->exifData())
            values.emplace_back(datum.key(), datum.toString());
    }
    catch (const Exiv2::AnyError&)
    {
    }
    return values;
}

// Whether a key describes the picture, which the save gives its own values.
bool PictureKey(const std::string& key)
{
    static const char* const keys[] = {"ImageWidth",
                                       "ImageLength",
                                       "BitsPerSample",
                                       "SamplesPerPixel",
                                       "PhotometricInterpretation",
                                       "StripOffsets",
                                       "StripByteCounts",
                                       "RowsPerStrip",
                                       "PlanarConfiguration",
                                       "Compression",
                                       "XResolution",
                                       "YResolution",
                                       "ResolutionUnit",
                                       "ExifTag",
                                       "GPSTag",
                                       "Orientation",
                                       "InterColorProfile",
                                       "ExtraSamples",
                                       "SampleFormat"};
    for (const char* picture : keys)
        if (key == std::string("Exif.Image.") + picture)
            return true;
    return false;
}

struct gSaved
{
    bool done = false;
    uint64_t bytes = 0;
    int64_t peakBytes = 0; // allocated, from the loaded photograph on
    double residentMB = 0; // the resident peak, from the loaded photograph on
};

// In a process of its own: the load of `path`, then its save as `saved`.
gSaved LoadAndSave(const std::string& path, const std::string& saved)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        close(ends[0]);
        wxLogNull quiet;
        gSaved figures;
        wxEvtHandler owner;
        gPipeLine pipeLine(&owner);
        gSetPipeLine(&pipeLine);
        gMonoline* film = new gMonoline(&owner);
        pipeLine.AddFilter(film);
        film->films.Load(gSampleFilmPack());
        film->SetFilm(0, false);
        film->Prepare();
        gImage* image = gImage::Load(path.c_str());
        if (image)
        {
            malloc_trim(0);
            gResetResidentPeak();
            gPeak.store(gInUse.load());
            pipeLine.SetSourceImage(image);
            figures.done = gProcessAndSave(gProcessJob(wxString::FromUTF8(saved.c_str()), nullptr));
            figures.peakBytes = gPeak.load();
            figures.residentMB = gResidentPeakMB();
            figures.bytes = FileBytes(saved);
        }
        if (write(ends[1], &figures, sizeof figures) != sizeof figures)
            _exit(1);
        _exit(0);
    }
    close(ends[1]);
    gSaved figures;
    if (read(ends[0], &figures, sizeof figures) != sizeof figures)
        figures = gSaved{};
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return figures;
}

} // namespace

int main()
{
    std::printf("Sizes and peaks in KB; the peak is of all the save's allocations, the resident peak the "
                "kernel's.\n");
    // As the program starts.
    gTuneMemoryForLargePictures();
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    constexpr int kRuns = 3;

    std::printf("%-11s | %9s %9s %8s | %9s %9s %9s %3s | %10s %10s %10s %3s | %9s %9s | %s\n", "layout", "source",
                "plain", "camera", "save", "plain", "bound", "ok", "peak", "plain", "bound", "ok", "resident", "plain",
                "values kept");
    bool all = true;
    for (const gLayout& layout : kLayouts)
    {
        const std::string camera = Folder() + "camera.tif";
        const std::string plain = Folder() + "plain.tif";
        if (!WritePhotograph(camera, layout, true) || !WritePhotograph(plain, layout, false))
        {
            std::printf("%-11s | (the photographs could not be written in %s)\n", layout.name, Folder().c_str());
            return 1;
        }
        const uint64_t sourceBytes = FileBytes(camera);
        const uint64_t cameraBytes = sourceBytes - FileBytes(plain);
        gSaved withCamera, without;
        for (int run = 0; run < kRuns; ++run)
        {
            const gSaved a = LoadAndSave(camera, camera + ".saved.tif");
            const gSaved b = LoadAndSave(plain, plain + ".saved.tif");
            if (run == 0 || a.peakBytes < withCamera.peakBytes)
                withCamera = a;
            if (run == 0 || b.peakBytes < without.peakBytes)
                without = b;
        }
        // Every camera value of the source, but those the save gives its
        // own picture, read back equal.
        const auto source = ExifValues(camera);
        const auto saved = ExifValues(camera + ".saved.tif");
        size_t total = 0, kept = 0;
        for (const auto& value : source)
        {
            if (PictureKey(value.first))
                continue;
            ++total;
            if (std::find(saved.begin(), saved.end(), value) != saved.end())
                ++kept;
            else
                std::printf("  lost or changed: %s = %s\n", value.first.c_str(), value.second.substr(0, 40).c_str());
        }
        const uint64_t sizeBound = std::max(sourceBytes, without.bytes) + cameraBytes;
        const int64_t peakBound = without.peakBytes + 2 * static_cast<int64_t>(cameraBytes);
        const bool sizeOk = withCamera.done && withCamera.bytes <= sizeBound;
        const bool peakOk = withCamera.done && withCamera.peakBytes <= peakBound;
        all = all && sizeOk && peakOk && kept == total && without.done;
        const auto kb = [](int64_t bytes) { return static_cast<double>(bytes) / 1024.0; };
        std::printf("%-11s | %9.0f %9.0f %8.1f | %9.0f %9.0f %9.0f %3s | %10.1f %10.1f %10.1f %3s | %9.0f %9.0f | "
                    "%zu of %zu\n",
                    layout.name, kb(sourceBytes), kb(FileBytes(plain)), kb(cameraBytes), kb(withCamera.bytes),
                    kb(without.bytes), kb(sizeBound), sizeOk ? "yes" : "NO", kb(withCamera.peakBytes),
                    kb(without.peakBytes), kb(peakBound), peakOk ? "yes" : "NO", withCamera.residentMB * 1024,
                    without.residentMB * 1024, kept, total);
        std::fflush(stdout);
        for (const std::string& path : {camera, plain, camera + ".saved.tif", plain + ".saved.tif"})
            std::remove(path.c_str());
    }
    FreeImage_DeInitialise();
    return all ? 0 : 1;
}
