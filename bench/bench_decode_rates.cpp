// The processor time the decoding process takes for a megapixel of each
// format, from its start to its result written, against the limit of
// processor time it is given (image/decode_time/decode_time_limits.cpp takes its rates
// from these figures, measured on photographs of 20 megapixels in each
// format's codings):
//
//   bench_decode_rates [--runs N] file...
//
// prints, for each file, its format and size, the least processor time of N
// loads (3 by default), that time for a megapixel, how many times over the
// limit covers it, and a checksum of the loaded pixels (to compare the
// pictures that two versions of the decoder hand back).

#include "built_decoder.h"
#include "image/load/decode_process.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/image.h"

#include <sys/stat.h>
#include <wx/init.h>

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// FNV-1a over every row's pixels, without the padding.
uint64_t Checksum(const gImage& image)
{
    uint64_t hash = 1469598103934665603u;
    const size_t bytes = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetBytesPerPixel());
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const unsigned char* row = static_cast<const unsigned char*>(image.GetPixelPtr(y, 0));
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ row[i]) * 1099511628211u;
    }
    return hash;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    FreeImage_Initialise(FALSE);
    gUseBuiltDecoder();
    int runs = 3;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0)
    {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    std::printf("%-28s %-6s %8s %8s %9s %9s %9s %7s %16s\n", "file", "format", "MP", "MB", "CPU s", "s/MP", "limit s",
                "cover", "checksum");
    for (int i = first; i < argc; ++i)
    {
        const char* path = argv[i];
        struct stat status;
        if (stat(path, &status) != 0)
            continue;
        const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
        double least = 0.0;
        unsigned width = 0, height = 0;
        uint64_t checksum = 0;
        std::string failure;
        for (int run = 0; run < runs && failure.empty(); ++run)
        {
            std::unique_ptr<gImage> image(gImage::Load(path));
            if (!image)
            {
                failure = gImage::GetLoadError().utf8_str().data();
                break;
            }
            width = static_cast<unsigned>(image->GetWidth());
            height = static_cast<unsigned>(image->GetHeight());
            checksum = Checksum(*image);
            const gDecoderUsage usage = gLastDecoderUsage();
            const double seconds = static_cast<double>(usage.userMicroseconds + usage.systemMicroseconds) / 1e6;
            least = run == 0 ? seconds : std::min(least, seconds);
        }
        const char* name = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
        if (!failure.empty())
        {
            std::printf("%-28s refused: %s\n", name, failure.c_str());
            continue;
        }
        const double megapixels = static_cast<double>(width) * height / 1e6;
        const double megabytes = static_cast<double>(status.st_size) / (1024.0 * 1024.0);
        const double limit =
            gDecodeProcessorLimit(format, uint64_t(width) * height, static_cast<uint64_t>(status.st_size));
        std::printf("%-28s %-6s %8.1f %8.1f %9.2f %9.3f %9.1f %7.1f %016llx\n", name,
                    FreeImage_GetFormatFromFIF(format), megapixels, megabytes, least, least / megapixels, limit,
                    limit / least, static_cast<unsigned long long>(checksum));
    }
    FreeImage_DeInitialise();
    return 0;
}
