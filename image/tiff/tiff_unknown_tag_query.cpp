/*
 * Picks out one library error by comparing its two strings.
 */
#include "image/tiff/tiff_unknown_tag_query.h"

#include <cstring>

bool gIsUnknownTagQuery(const char* module, const char* format)
{
    // Compared without its terminator, so a longer format still matches.
    static const char kAnswer[] = "Internal error, unknown tag";
    return module && format && std::strcmp(module, "TIFFFieldWithTag") == 0 &&
           std::strncmp(format, kAnswer, sizeof kAnswer - 1) == 0;
}
