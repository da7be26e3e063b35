#include "image/decoder_messages.h"

#include <algorithm>
#include <cstring>

namespace
{

// `length` bytes of UTF-8 text, shortened so that no character is cut.
size_t WholeCharacters(const char* text, size_t length)
{
    size_t end = length;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

std::vector<std::string> gBoundedMessageLines(const char* text, size_t size)
{
    std::vector<std::string> lines;
    if (!text)
        return lines;
    const size_t readable = std::min(size, kMaxMessageBytes);
    size_t at = 0;
    while (at < readable && lines.size() < kMaxMessageLines)
    {
        const char* start = text + at;
        const char* stop = static_cast<const char*>(std::memchr(start, '\n', readable - at));
        const size_t length = stop ? static_cast<size_t>(stop - start) : readable - at;
        if (length > kMaxMessageLineBytes)
            lines.emplace_back(std::string(start, WholeCharacters(start, kMaxMessageLineBytes)) + " (cut)");
        else if (length > 0)
            lines.emplace_back(start, length);
        at += length + (stop ? 1 : 0);
    }
    if (at < size)
        lines.push_back("The image decoder's further messages were left out (" + std::to_string(size - at) +
                        " bytes).");
    return lines;
}
