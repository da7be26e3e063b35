#include "image/decoder_messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

// The length of the well-formed UTF-8 character at the start of `text`
// (`length` bytes), its code point in `*code`; 0 when the bytes there are
// none (a stray or missing continuation byte, an overlong form, a surrogate,
// past U+10FFFF, or a character cut short).
size_t Utf8Character(const unsigned char* text, size_t length, uint32_t* code)
{
    const unsigned char lead = text[0];
    if (lead < 0x80)
    {
        *code = lead;
        return 1;
    }
    size_t bytes = 0;
    uint32_t value = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        bytes = 2;
        value = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        bytes = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        bytes = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (bytes == 0 || length < bytes || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 1; i < bytes; ++i)
    {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    *code = value;
    return bytes;
}

// Characters that would act on a terminal or a log viewer rather than be
// read: C0 and C1 controls (escape sequences, carriage return, bell,
// backspace, the single-character CSI), DEL, the line and paragraph
// separators, and the marks and overrides that turn the direction of text.
bool ActsOnDisplay(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// One line as it is shown: each character that acts on a display written
// out as its escape ("\x1b", "\u202e"), each byte that is no UTF-8 replaced
// by U+FFFD. No more than kMaxMessageLineBytes of it, ended on a whole
// character or escape, then " (cut)" when the line was longer.
std::string ShownLine(const unsigned char* text, size_t length)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string shown;
    size_t at = 0;
    while (at < length)
    {
        uint32_t code = 0;
        const size_t bytes = Utf8Character(text + at, length - at, &code);
        char piece[16];
        if (bytes == 0)
            std::strcpy(piece, kReplacement);
        else if (ActsOnDisplay(code))
            std::snprintf(piece, sizeof piece, code < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(code));
        else
        {
            std::memcpy(piece, text + at, bytes);
            piece[bytes] = '\0';
        }
        const size_t pieceBytes = std::strlen(piece);
        if (shown.size() + pieceBytes > kMaxMessageLineBytes)
            return shown + " (cut)";
        shown += piece;
        at += bytes == 0 ? 1 : bytes;
    }
    return shown;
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
        if (length > 0)
            lines.push_back(ShownLine(reinterpret_cast<const unsigned char*>(start), length));
        at += length + (stop ? 1 : 0);
    }
    if (at < size)
        lines.push_back("The image decoder's further messages were left out (" + std::to_string(size - at) +
                        " bytes).");
    return lines;
}
