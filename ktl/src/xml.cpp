#include "ktl/src/xml.h"

#include "ktl/src/file.h"
#include "ktl/src/xml_nesting.h"

#include <wx/log.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kStringBytes = 256; // 255 bytes of text and the terminator
constexpr int kNumberBytes = 64;  // 63 bytes of text and the terminator
const char kDateTimeFormat[] = "%y/%m/%d %H:%M:%S";

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the whole of a regular file of at most maxBytes. Opened without
// blocking, so that a named pipe or a device in place of the file is refused
// at once instead of waited on; its kind and size are those of the file that
// was opened. A file that grows past maxBytes while it is read is refused too.
// None once the file is read whole.
gXmlRefusal ReadRegularFile(const std::string& name, std::size_t maxBytes, std::string& data)
{
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return gXmlRefusal::Unreadable;
    struct stat status;
    bool ok = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    bool tooLarge = ok && static_cast<std::uintmax_t>(status.st_size) > maxBytes;
    ok = ok && !tooLarge;
    try
    {
        if (ok)
            data.reserve(static_cast<std::size_t>(status.st_size) + kXmlReaderPadding + 1);
        char block[65536];
        while (ok)
        {
            const ssize_t got = read(descriptor, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                ok = got == 0;
                break;
            }
            data.append(block, static_cast<std::size_t>(got));
            tooLarge = data.size() > maxBytes;
            ok = !tooLarge;
        }
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }
    close(descriptor);
    if (tooLarge)
        return gXmlRefusal::TooLarge;
    if (!ok)
        return gXmlRefusal::Unreadable;
    return data.empty() ? gXmlRefusal::Empty : gXmlRefusal::None;
}

// The length of the white space at text[i] as TinyXML's reader skips or
// condenses it: the blanks, and the byte-order mark and the two
// non-characters that it skips at the start of a text. 0 for anything else.
std::size_t CondensedSpaceAt(const std::string& text, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsBlank(static_cast<char>(c)))
        return 1;
    if (c == 0xEF && i + 2 < text.size())
    {
        const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
        const unsigned char c2 = static_cast<unsigned char>(text[i + 2]);
        if ((c1 == 0xBB && c2 == 0xBF) || (c1 == 0xBF && (c2 == 0xBE || c2 == 0xBF)))
            return 3;
    }
    return 0;
}

// Splits a text into the pieces that survive TinyXML's white-space
// condensing as they are: plain pieces start and end with other characters
// and hold single spaces only; everything else (leading, trailing and
// repeated blanks, tabs and line breaks between words, a byte-order mark) goes
// into CDATA pieces, which the reader keeps byte for byte.
struct TextPiece
{
    std::string text;
    bool cdata;
};

std::vector<TextPiece> SplitForCondensing(const std::string& text)
{
    std::vector<TextPiece> pieces;
    std::size_t i = 0;
    while (i < text.size())
    {
        std::size_t end = i;
        while (end < text.size() && CondensedSpaceAt(text, end) > 0)
            end += CondensedSpaceAt(text, end);
        if (end > i)
        {
            const bool singleInnerSpace = end == i + 1 && text[i] == ' ' && i > 0 && end < text.size();
            if (singleInnerSpace && !pieces.empty() && !pieces.back().cdata)
                pieces.back().text += ' ';
            else
                pieces.push_back({text.substr(i, end - i), true});
            i = end;
            continue;
        }
        while (end < text.size() && CondensedSpaceAt(text, end) == 0)
            ++end;
        if (!pieces.empty() && !pieces.back().cdata)
            pieces.back().text.append(text, i, end - i);
        else
            pieces.push_back({text.substr(i, end - i), false});
        i = end;
    }
    return pieces;
}

// Reads the element text into a fixed buffer; see gXmlGetText.
template <int Size> bool ReadText(char (&buffer)[Size], const char* name, const TiXmlNode* node)
{
    return gXmlGetText(buffer, name, node, Size);
}

// Unsigned decimal as described for gXmlGetUInt.
bool ParseUnsigned(const char* text, std::uint32_t& value)
{
    while (IsBlank(*text))
        ++text;
    if (*text == '+')
        ++text;
    if (!IsDigit(*text))
        return false;
    std::uint64_t result = 0;
    for (; IsDigit(*text); ++text)
    {
        result = result * 10 + static_cast<unsigned>(*text - '0');
        if (result > UINT32_MAX)
            return false;
    }
    value = static_cast<std::uint32_t>(result);
    return true;
}

// Whether a decimal integer is there and whether it is not zero.
bool ParseNonZero(const char* text, bool& nonZero)
{
    while (IsBlank(*text))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    if (!IsDigit(*text))
        return false;
    nonZero = false;
    for (; IsDigit(*text); ++text)
        nonZero = nonZero || *text != '0';
    return true;
}
} // namespace

// --- documents -----------------------------------------------------------

gXml::gXml() = default;

gXml::~gXml() = default;

TiXmlElement* gXml::CreateDocument(const char* rootName, const char* encoding)
{
    if (!rootName || !*rootName)
        return nullptr;
    if (!m_rootName.empty())
        return FirstChildElement(rootName);

    try
    {
        auto declaration = std::make_unique<TiXmlDeclaration>("1.0", encoding ? encoding : "", "");
        auto root = std::make_unique<TiXmlElement>(rootName);
        LinkEndChild(declaration.release());
        TiXmlNode* linked = LinkEndChild(root.release());
        m_rootName = rootName;
        return linked ? linked->ToElement() : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

bool gXml::SaveFile(const wxString& path) const
{
    gReplacingFile file;
    if (!file.Open(path.utf8_string()))
        return false;
    // TinyXML prints with fprintf and answers true whatever happened: the
    // stream's error flag, which Commit checks, is what tells a full disk.
    if (!TiXmlDocument::SaveFile(file.GetStream()))
        return false;
    switch (file.Commit())
    {
    case gReplacingFile::CommitResult::Failed:
        return false;
    case gReplacingFile::CommitResult::ReplacedNotSynced:
        wxLogWarning("%s", gSavedNotSyncedText(path));
        break;
    case gReplacingFile::CommitResult::Replaced:
        break;
    }
    return true;
}

bool gXml::LoadFile(const wxString& path, const gXmlLimits& limits, TiXmlEncoding encoding)
{
    ClearError();
    m_refusal = gXmlRefusal::Unreadable;
    const std::string name = path.utf8_string();
    if (name.empty())
        return false;
    // Read here and parsed from memory: TinyXML's own file reader turns every
    // carriage return into a line feed, also inside the CDATA sections that
    // carry a value's white space (see gXmlAddText).
    std::string data;
    m_refusal = ReadRegularFile(name, limits.maxBytes, data);
    if (m_refusal != gXmlRefusal::None)
        return false;
    data.append(kXmlReaderPadding, '\0');
    if (gXmlNestingDepth(data.c_str(), encoding, limits.maxDepth) > limits.maxDepth)
    {
        m_refusal = gXmlRefusal::TooDeep;
        return false;
    }
    Clear();
    SetValue(name.c_str());
    Parse(data.c_str(), nullptr, encoding);
    return !Error();
}

gXmlElement::gXmlElement(const char* name, TiXmlNode* parent) : TiXmlElement(name ? name : "")
{
    if (parent)
        parent->LinkEndChild(this);
}

gXmlElement::~gXmlElement() = default;

// --- reading -------------------------------------------------------------

bool gXmlGetText(char* buffer, const char* name, const TiXmlNode* node, int size)
{
    if (!buffer || !node || size < 1)
        return false;
    buffer[0] = '\0';

    const TiXmlElement* element = nullptr;
    if (name)
    {
        const TiXmlNode* child = node->FirstChild(name);
        element = child ? child->ToElement() : nullptr;
    }
    else
    {
        element = node->ToElement();
    }
    if (!element)
        return false;

    // The value is every text and CDATA node at the start of the element,
    // as gXmlAddText writes it.
    std::string joined;
    for (const TiXmlNode* child = element->FirstChild(); child && child->ToText(); child = child->NextSibling())
        joined += child->Value();
    const char* text = joined.c_str();

    std::size_t length = std::strlen(text);
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    if (length > room)
    {
        // Never split a multi-byte character: back up to the start of the one
        // that does not fit whole.
        length = room;
        while (length > 0 && IsUtf8Continuation(text[length]))
            --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

bool gXmlGetString(wxString* out, const char* name, const TiXmlNode* node)
{
    char text[kStringBytes];
    if (!out || !ReadText(text, name, node))
        return false;

    wxString decoded = wxString::FromUTF8(text);
    if (decoded.empty() && text[0])
        decoded = wxString(text, wxConvISO8859_1);
    *out = decoded;
    return true;
}

bool gXmlGetUInt(std::uint32_t* out, const char* name, const TiXmlNode* node)
{
    char text[kNumberBytes];
    std::uint32_t value = 0;
    if (!out || !ReadText(text, name, node) || !ParseUnsigned(text, value))
        return false;
    *out = value;
    return true;
}

bool gXmlGetBool(bool* out, const char* name, const TiXmlNode* node)
{
    char text[kNumberBytes];
    bool nonZero = false;
    if (!out || !ReadText(text, name, node) || !ParseNonZero(text, nonZero))
        return false;
    *out = nonZero;
    return true;
}

bool gXmlGetDateTime(wxDateTime* out, const char* name, const TiXmlNode* node)
{
    char text[kStringBytes];
    if (!out || !ReadText(text, name, node))
        return false;
    if (!text[0])
        return true;

    const wxString input = wxString::FromUTF8(text);
    wxDateTime parsed;
    wxString::const_iterator end;
    const bool ok = IsDigit(text[0]) ? parsed.ParseFormat(input, kDateTimeFormat, wxInvalidDateTime, &end)
                                     : parsed.ParseDateTime(input, &end);
    if (ok && parsed.IsValid())
        *out = parsed;
    return true;
}

// --- writing -------------------------------------------------------------

bool gXmlAddText(TiXmlNode* parent, const char* text, const char* name)
{
    if (!parent || !name || !*name)
        return false;
    try
    {
        auto element = std::make_unique<TiXmlElement>(name);
        const std::string value = text ? text : "";
        if (value.empty() && !element->LinkEndChild(new TiXmlText("")))
            return false;
        for (const TextPiece& piece : SplitForCondensing(value))
        {
            TiXmlText* node = new TiXmlText(piece.text.c_str());
            node->SetCDATA(piece.cdata);
            if (!element->LinkEndChild(node))
                return false;
        }
        if (!parent->LinkEndChild(element.get()))
            return false;
        element.release(); // the tree owns it now
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool gXmlAddString(TiXmlNode* parent, const wxString& text, const char* name)
{
    return gXmlAddText(parent, text.utf8_string().c_str(), name);
}

bool gXmlAddUInt(TiXmlNode* parent, std::uint32_t value, const char* name)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return gXmlAddText(parent, text, name);
}

bool gXmlAddBool(TiXmlNode* parent, bool value, const char* name)
{
    return gXmlAddText(parent, value ? "1" : "0", name);
}

bool gXmlAddDateTime(TiXmlNode* parent, const wxDateTime& value, const char* name)
{
    const wxString text = value.IsValid() ? value.Format(kDateTimeFormat, wxDateTime::Local) : wxString();
    return gXmlAddString(parent, text, name);
}
