/*
 * Routes the TIFF library's messages into the wxWidgets log. Both handlers build their text with
 * Formatted; the error handler also looks at a per-thread count that living
 * gTiffErrorsReportedByCaller objects raise and lower. That count matters only once the handlers
 * are installed.
 */
#include "image/save/tiff_messages.h"

#include "image/tiff/tiff_unknown_tag_query.h"

#include <tiffio.h>
#include <wx/log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
// A count, not a flag, so that these objects may nest: errors reach the error log again when the
// outermost one ends.
thread_local int t_errorsReportedByCaller = 0;

wxString Formatted(const char* module, const char* format, va_list arguments)
{
    // Longer messages are cut to 1023 bytes and the terminator.
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    const wxString message = wxString::FromUTF8(text);
    return module && *module ? wxString::FromUTF8(module) + ": " + message : message;
}

void OnTiffError(const char* module, const char* format, va_list arguments)
{
    if (gIsUnknownTagQuery(module, format))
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
