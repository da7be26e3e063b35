// The save's camera data over a folder of real photographs: each file is
// loaded through the decoding program and saved as the program saves a
// render (a 16-bit grey TIFF of the photograph's size), and the warnings the
// save gave are written beside it. scripts/camera_sweep.sh then compares
// every tag of the source and the save by value.
//
// Usage: sweep_camera_data OUTPUT-FOLDER PHOTOGRAPH...
// For each PHOTOGRAPH: OUTPUT-FOLDER/<name>.tif and <name>.txt, whose first
// line is "saved", "not loaded" or "not saved", then one warning a line.

#include "built_decoder.h"
#include "image/image.h"

#include <wx/init.h>
#include <wx/log.h>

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
        outcome = photograph->SaveTiff16(&grey, saved.c_str(), nullptr) ? "saved" : "not saved";
    }
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    *warnings = recorder.lines;
    return outcome;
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
        const std::string outcome = Sweep(argv[i], folder + "/" + name + ".tif", &warnings);
        std::ofstream report(folder + "/" + name + ".txt");
        report << outcome << '\n';
        for (const std::string& warning : warnings)
            report << warning << '\n';
    }
    return 0;
}
