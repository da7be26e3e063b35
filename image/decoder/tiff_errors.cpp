#include "image/decoder/tiff_errors.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr size_t kMostBytes = 16384;

std::string& Kept()
{
    static std::string kept;
    return kept;
}

bool IsUnknownTagQuery(const char* module, const char* format)
{
    return module && format && std::strcmp(module, "TIFFFieldWithTag") == 0 &&
           std::strncmp(format, "Internal error, unknown tag", 27) == 0;
}

void OnTiffError(const char* module, const char* format, va_list arguments)
{
    if (IsUnknownTagQuery(module, format) || Kept().size() >= kMostBytes)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    for (char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    if (module && *module)
        Kept().append(module).append(": ");
    Kept().append(text).append("\n");
}

void OnTiffWarning(const char*, const char*, va_list)
{
}

} // namespace

void gCollectTiffErrors()
{
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);
}

const std::string& gTiffErrors()
{
    return Kept();
}
