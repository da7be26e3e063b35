/*
 * Gathers the TIFF library's errors into one record shared by the whole process, bounded in lines
 * and bytes, and gives them back as text. Errors raised before gCollectTiffErrors has run do not
 * reach it.
 */
#include "image/decoder/tiff_errors.h"

#include "image/answer/decoder_messages.h"
#include "image/tiff/tiff_unknown_tag_query.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

// What the loader logs (image/answer/decoder_messages.h), with room for the note
// that says how many were left out.
constexpr size_t kMostBytes = kMaxMessageBytes - 200;
constexpr size_t kMostLines = kMaxMessageLines - 1;

struct gKept
{
    std::string lines;
    size_t count = 0;
    size_t leftOut = 0;
    std::string reported;
};

gKept& Kept()
{
    static gKept kept;
    return kept;
}

void OnTiffError(const char* module, const char* format, va_list arguments)
{
    if (gIsUnknownTagQuery(module, format))
        return;
    gKept& kept = Kept();
    // Tested before formatting, against a full-length line, so even a short error is left out once
    // that much room is gone.
    if (kept.count >= kMostLines || kept.lines.size() + kMaxMessageLineBytes + 1 > kMostBytes)
    {
        ++kept.leftOut;
        return;
    }
    char text[kMaxMessageLineBytes / 2];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    // A line break inside a message would spread one error over several lines while count rises by
    // one.
    for (char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    std::string line;
    if (module && *module)
        line.append(module, strnlen(module, sizeof text)).append(": ");
    line.append(text);
    kept.lines.append(line).append("\n");
    ++kept.count;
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
    gKept& kept = Kept();
    // Built afresh from lines, so repeated calls don't pile up the note; the next call overwrites
    // the string returned earlier.
    kept.reported = kept.lines;
    if (kept.leftOut > 0)
        kept.reported += std::to_string(kept.leftOut) + " more errors of the TIFF library were left out.\n";
    return kept.reported;
}
