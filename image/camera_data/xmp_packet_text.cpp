#include "image/camera_data/xmp_packet_text.h"

#include <cstdint>
#include <string_view>

namespace
{

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The length of the UTF-8 sequence at `at` of a character XML allows, or 0.
size_t XmlCharacter(const unsigned char* at, size_t left)
{
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07u;
    else
        return 0;
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (at[i] & 0x3Fu);
    }
    // Overlong forms, surrogates, the two non-characters XML excludes, and
    // past Unicode's last.
    const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF)
        return 0;
    return length;
}

bool XmlText(std::string_view packet)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(packet.data());
    for (size_t at = 0; at < packet.size();)
    {
        const size_t length = XmlCharacter(bytes + at, packet.size() - at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// Wrapped once, as the text between the wrapper's instructions shows; no
// other markup that starts with "<?" or "<!" between them.
bool WrappedOnce(std::string_view packet)
{
    constexpr std::string_view kWrapper = "<?xpacket";
    constexpr std::string_view kBegin = "<?xpacket begin=";
    constexpr std::string_view kEnd = "<?xpacket end=";
    size_t begin = 0;
    while (begin < packet.size() && IsSpace(packet[begin]))
        ++begin;
    if (packet.compare(begin, kBegin.size(), kBegin) != 0)
        return false;
    const size_t end = packet.find(kWrapper, begin + kWrapper.size());
    const size_t begun = packet.find("?>", begin + kBegin.size());
    if (end == std::string_view::npos || packet.compare(end, kEnd.size(), kEnd) != 0 || begun > end ||
        packet.find(kWrapper, end + 1) != std::string_view::npos)
        return false;
    const std::string_view body = packet.substr(begun + 2, end - begun - 2);
    if (body.find("<?") != std::string_view::npos || body.find("<!") != std::string_view::npos)
        return false;
    size_t closed = packet.find("?>", end + kEnd.size());
    if (closed == std::string_view::npos)
        return false;
    for (closed += 2; closed < packet.size(); ++closed)
        if (!IsSpace(packet[closed]))
            return false;
    return true;
}

} // namespace

bool gXmpPacketTextSound(const std::string& packet)
{
    // A writer of C strings ends the packet with one NUL (the image library
    // does in a TIFF's XMP tag): it ends the text rather than being in it.
    std::string_view text(packet);
    if (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return XmlText(text) && WrappedOnce(text);
}
