// The save's camera data over a folder of real photographs: each file is
// loaded through the decoding program and saved as the program saves a
// render (a 16-bit grey TIFF of the photograph's size), and the warnings the
// save gave are written beside it. Each save is then read back through the
// TIFF library as its readers read it: every directory with its strips, and
// the first directory's EXIF and GPS directories. scripts/camera_sweep.sh
// then compares every tag of the source and the save by value.
//
// Usage: sweep_camera_data OUTPUT-FOLDER PHOTOGRAPH...
// For each PHOTOGRAPH (<name> its file name with its extension):
//   OUTPUT-FOLDER/<name>.tif, the save;
//   <name>.txt: "saved", "not loaded" or "not saved", then one warning a line
//     (of a file not loaded, first why);
//   <name>.libtiff.txt: the save as the TIFF library read it: "opens" or
//     "fails", "directories <n>", then one "error: " or "warning: " line for
//     each of its messages;
//   <name>.source-libtiff.txt: the same of a TIFF photograph itself, so that
//     a save's errors can be told apart from the source's.

#include "built_decoder.h"
#include "image/image.h"
#include "tests/image/save_grey.h"

#include <tiffio.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

class WarningRecorder : public wxLog
{
public:
    std::vector<std::string> lines;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            lines.push_back(text.utf8_string());
    }
};

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Sweep(const std::string& source, const std::string& saved, std::vector<std::string>* warnings)
{
    WarningRecorder recorder;
    wxLog* previous = wxLog::SetActiveTarget(&recorder);
    std::string outcome = "not loaded";
    std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
    if (photograph)
    {
        gImageGray<unsigned short> grey;
        grey.Create(photograph->GetWidth(), photograph->GetHeight());
        outcome = SaveGrey16(*photograph, &grey, saved.c_str(), nullptr) ? "saved" : "not saved";
    }
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    *warnings = recorder.lines;
    // Why it did not load, where the warnings of a save would stand.
    if (!photograph)
        warnings->insert(warnings->begin(), gImage::GetLoadError().utf8_string());
    return outcome;
}

// What the TIFF library said while reading one file.
struct TiffReading
{
    bool opened = false;
    int directories = 0;
    int errors = 0;
    std::vector<std::string> messages;
    std::vector<std::string> failures; // calls that failed
};

int OnTiffMessage(const char* kind, TiffReading* reading, const char* module, const char* format, va_list values)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, values);
    reading->messages.push_back(std::string(kind) + (module ? module : "") + ": " + text);
    return 1; // handled: the program's own handlers stay silent
}

int OnTiffError(TIFF*, void* reading, const char* module, const char* format, va_list values)
{
    ++static_cast<TiffReading*>(reading)->errors;
    return OnTiffMessage("error: ", static_cast<TiffReading*>(reading), module, format, values);
}

int OnTiffWarning(TIFF*, void* reading, const char* module, const char* format, va_list values)
{
    return OnTiffMessage("warning: ", static_cast<TiffReading*>(reading), module, format, values);
}

// Every strip of the current directory, decoded.
void ReadStrips(TIFF* tiff)
{
    const tmsize_t size = TIFFStripSize(tiff);
    if (size <= 0)
        return;
    std::vector<unsigned char> strip(static_cast<size_t>(size));
    for (uint32_t i = 0; i < TIFFNumberOfStrips(tiff); ++i)
        if (TIFFReadEncodedStrip(tiff, i, strip.data(), size) < 0)
            break;
}

// The file as a TIFF reader reads it: each directory and its strips, then
// the first directory's EXIF and GPS directories.
TiffReading ReadWithTiffLibrary(const std::string& path)
{
    TiffReading reading;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &reading);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &reading);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return reading;
    do
    {
        ++reading.directories;
        ReadStrips(tiff);
    } while (TIFFReadDirectory(tiff));
    uint64_t exif = 0;
    uint64_t gps = 0;
    if (TIFFSetDirectory(tiff, 0))
    {
        TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif);
        TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps);
    }
    // A reader that fails may say nothing of why.
    if (exif && !TIFFReadEXIFDirectory(tiff, exif))
        reading.failures.push_back("TIFFReadEXIFDirectory failed");
    if (gps && !TIFFReadGPSDirectory(tiff, gps))
        reading.failures.push_back("TIFFReadGPSDirectory failed");
    TIFFClose(tiff);
    reading.opened = reading.errors == 0 && reading.failures.empty();
    return reading;
}

void WriteTiffReading(const std::string& path, const TiffReading& reading)
{
    std::ofstream report(path);
    report << (reading.opened ? "opens" : "fails") << "\ndirectories " << reading.directories << '\n';
    for (const std::string& message : reading.messages)
        report << message << '\n';
    for (const std::string& failure : reading.failures)
        report << "error: " << failure << '\n';
}

bool IsTiff(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return std::string(magic, 4) == std::string("II*\0", 4) || std::string(magic, 4) == std::string("MM\0*", 4);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER PHOTOGRAPH...\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    gUseBuiltDecoder();
    const std::string folder = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        const std::string name = BaseName(argv[i]);
        std::vector<std::string> warnings;
        const std::string saved = folder + "/" + name + ".tif";
        const std::string outcome = Sweep(argv[i], saved, &warnings);
        std::ofstream report(folder + "/" + name + ".txt");
        report << outcome << '\n';
        for (const std::string& warning : warnings)
            report << warning << '\n';
        if (outcome == "saved")
            WriteTiffReading(folder + "/" + name + ".libtiff.txt", ReadWithTiffLibrary(saved));
        if (IsTiff(argv[i]))
            WriteTiffReading(folder + "/" + name + ".source-libtiff.txt", ReadWithTiffLibrary(argv[i]));
    }
    return 0;
}
