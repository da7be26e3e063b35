// Not a benchmark: loads each photograph named through the decoding program
// and saves its grey picture as a 16-bit TIFF, as the program does, so that
// the camera data of a source and its save can be compared outside the
// tests (scripts of one's own, exiftool, exiv2). Usage:
//   resave_photograph <source> <saved.tif> [<source> <saved.tif> ...]
// The save's warnings are printed, one line each, after "warning: ".

#include "built_decoder.h"
#include "image/image.h"

#include <wx/init.h>
#include <wx/log.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <cstdio>
#include <memory>

namespace
{

class gPrintedLog : public wxLog
{
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override
    {
        std::printf("%s: %s\n", level == wxLOG_Warning ? "warning" : "log", message.utf8_str().data());
    }
};

bool Resave(const char* source, const char* saved)
{
    std::unique_ptr<gImage> photograph(gImage::Load(source));
    if (!photograph)
    {
        std::printf("not loaded: %s\n", gImage::GetLoadError().utf8_str().data());
        return false;
    }
    gImageGray<unsigned short> grey;
    grey.Create(photograph->GetWidth(), photograph->GetHeight());
    for (int y = 0; y < photograph->GetHeight(); ++y)
        for (int x = 0; x < photograph->GetWidth(); ++x)
            grey.GetRow(y)[x] = static_cast<unsigned short>(257 * ((x + y) & 0xFF));
    return photograph->SaveTiff16(&grey, saved, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    delete wxLog::SetActiveTarget(new gPrintedLog);
    int failed = 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::printf("source: %s\n", argv[i]);
        if (!Resave(argv[i], argv[i + 1]))
        {
            std::printf("not saved: %s\n", argv[i + 1]);
            ++failed;
        }
    }
    FreeImage_DeInitialise();
    return failed == 0 ? 0 : 1;
}
