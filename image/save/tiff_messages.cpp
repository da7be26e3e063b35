#include "image/save/tiff_messages.h"

#include <tiffio.h>
#include <wx/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
thread_local int t_errorsReportedByCaller = 0;

wxString Formatted(const char* module, const char* format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    const wxString message = wxString::FromUTF8(text);
    return module && *module ? wxString::FromUTF8(module) + ": " + message : message;
}

bool IsUnknownTagQuery(const char* module, const char* format)
{
    return module && format && std::strcmp(module, "TIFFFieldWithTag") == 0 &&
           std::strncmp(format, "Internal error, unknown tag", 27) == 0;
}

void OnTiffError(const char* module, const char* format, va_list arguments)
{
    if (IsUnknownTagQuery(module, format))
        return;
    if (t_errorsReportedByCaller > 0)
    {
        wxLogDebug("%s", Formatted(module, format, arguments));
        return;
    }
    wxLogError("%s", Formatted(module, format, arguments));
}

void OnTiffWarning(const char* module, const char* format, va_list arguments)
{
    wxLogDebug("%s", Formatted(module, format, arguments));
}

} // namespace

void gInstallTiffMessageHandlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        TIFFSetErrorHandler(OnTiffError);
        TIFFSetWarningHandler(OnTiffWarning);
    });
}

gTiffErrorsReportedByCaller::gTiffErrorsReportedByCaller()
{
    ++t_errorsReportedByCaller;
}

gTiffErrorsReportedByCaller::~gTiffErrorsReportedByCaller()
{
    --t_errorsReportedByCaller;
}
