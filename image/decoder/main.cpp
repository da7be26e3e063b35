// mezzotone-decode: decodes one image file for gImage::Load, in a process of
// its own, so that a decoder that crashes, loops or asks for absurd amounts of
// memory on a damaged file ends only this process.
//
//   mezzotone-decode --cpu-seconds N -- NAME
//
// The image file is the standard input; the result goes into the shared file
// on descriptor 3 (image/decode_result.h). NAME is the file's name, used only
// to find the format when the content does not tell it. The exit status is 0
// when a result (a picture or the reason for none) was written.

#include "image/decoder/decode.h"
#include "image/decoder/limits.h"
#include "image/decoder/result_writer.h"
#include "image/decoder/tiff_errors.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr unsigned kDefaultCpuSeconds = 60;

struct gArguments
{
    unsigned cpuSeconds = kDefaultCpuSeconds;
    const char* name = "";
};

bool ParseArguments(int argc, char** argv, gArguments* arguments)
{
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    {
        if (std::strcmp(argv[i], "--cpu-seconds") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            const unsigned long seconds = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || seconds == 0 || seconds > 1000000)
                return false;
            arguments->cpuSeconds = static_cast<unsigned>(seconds);
        }
        else
        {
            return false;
        }
    }
    if (i < argc)
        ++i; // the "--"
    if (i < argc)
        arguments->name = argv[i++];
    return i == argc;
}

} // namespace

int main(int argc, char** argv)
{
    gArguments arguments;
    if (!ParseArguments(argc, argv, &arguments))
    {
        std::fprintf(stderr, "usage: mezzotone-decode [--cpu-seconds N] -- NAME < image 3> result\n");
        return 2;
    }
    gLimitCoreAndCpu(arguments.cpuSeconds);
    // Until the picture's size is known, no more than any picture may take.
    gLimitAddressSpace(gBudgetWithoutHeader());

    FILE* file = fdopen(0, "rb");
    if (!file)
        return 1;
    FreeImage_Initialise(FALSE);
    gCollectTiffErrors();
    gDecodeResultWriter writer(kDecodeResultDescriptor);
    unsigned width = 0, height = 0;
    const gLoadFailure failure = gDecodeImage(file, arguments.name, &writer, &width, &height);
    if (failure != gLoadFailure::None && !writer.WriteFailure(failure, width, height))
        return 1;
    // The bitmaps and FreeImage's plug-ins go with the process.
    std::fflush(nullptr);
    _Exit(0);
}
