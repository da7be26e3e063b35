#pragma once

// A thin layer over TinyXML through which every XML file of the program (film
// descriptions, presets, settings) is loaded and saved, and the text of one
// child element is read or written as a string, an unsigned number, a flag or
// a date and time.
//
// Element text is UTF-8. Numbers are written and read in plain decimal,
// whatever the user's locale. File names are UTF-8 whatever LANG says.
//
// Getters look up the first child of `node` named `name` (or take `node` itself
// when `name` is null) and answer false, leaving their output as it was, when
// the node or child is missing. The number getters also answer false, output
// untouched, when the text holds no number. Adders append a new child element
// as the parent's last child and answer false, parent unchanged, when the name
// is null or empty or the element cannot be made.
//
// Every node the layer creates belongs to the tree it is linked into.

#include <tinyxml.h>

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

// What a kind of file (settings, preset, film description) can honestly be:
// anything larger, or nested deeper, is refused before it is parsed.
struct gXmlLimits
{
    std::size_t maxBytes;
    int maxDepth; // a root element alone is 1
};

// Why LoadFile refused a file before TinyXML saw it.
enum class gXmlRefusal
{
    None,       // read; any fault is TinyXML's (Error())
    Unreadable, // missing, not a regular file, or a read failed
    Empty,
    TooLarge, // more than the limits' maxBytes
    TooDeep,  // elements nested deeper than the limits' maxDepth
};

class gXml : public TiXmlDocument
{
public:
    gXml();
    ~gXml() override;

    // The first call adds the declaration (version "1.0", the encoding when one
    // is given) and the root element named rootName, and returns that root.
    // Later calls add nothing and return the document's first child element
    // named rootName, or null.
    TiXmlElement* CreateDocument(const char* rootName, const char* encoding = nullptr);

    // Writes the document to a temporary file beside `path` and renames it over
    // `path` (gReplacingFile), so a failed save, a full disk included, answers
    // false and leaves any previous file as it was. A file that already exists
    // keeps its permissions; a symbolic link keeps pointing at the file it
    // named, which is replaced. A file that is in place but whose folder could
    // not be synced counts as saved, with a warning logged.
    bool SaveFile(const wxString& path) const;

    // Reads the file once and parses those bytes; TIXML_DEFAULT_ENCODING lets
    // TinyXML decide the encoding from the file's leading bytes or
    // declaration. Carriage returns are kept as they are in the file.
    //
    // False, with no TinyXML error set, when the path is not a regular file
    // (a named pipe or a device is never waited on), cannot be read, is empty,
    // holds more than limits.maxBytes, or nests its elements deeper than
    // limits.maxDepth; TinyXML never sees such a file, so a file nested deep
    // enough to exhaust TinyXML's recursive reader cannot crash the program;
    // Refusal() tells which. False with Error() set when TinyXML cannot parse it.
    bool LoadFile(const wxString& path, const gXmlLimits& limits, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    // Why the last LoadFile refused the file before parsing it; None when it
    // was parsed (or none was loaded).
    gXmlRefusal Refusal() const
    {
        return m_refusal;
    }

private:
    std::string m_rootName;
    gXmlRefusal m_refusal = gXmlRefusal::None;
};

class gXmlElement : public TiXmlElement
{
public:
    // Links itself as the last child of parent when one is given.
    gXmlElement(const char* name, TiXmlNode* parent);
    ~gXmlElement() override;
};

// Copies the element's text (its leading text and CDATA nodes, joined) into
// buffer (size bytes, terminator included). A longer text is cut at the last
// whole UTF-8 character that fits. An element without text gives the empty
// text. False when buffer or node is null, size is below 1, or the child is
// missing.
bool gXmlGetText(char* buffer, const char* name, const TiXmlNode* node, int size);

// Appends <name>text</name>; an empty or null text gives an element without
// content. White space that TinyXML's reader would condense or drop (leading,
// trailing or repeated blanks, tabs and line breaks, a byte-order mark) is
// written in CDATA sections, so gXmlGetText gives back the text byte for byte.
bool gXmlAddText(TiXmlNode* parent, const char* text, const char* name);

// At most 255 bytes of text. Text that is not valid UTF-8 is read as Latin-1, so
// a description saved in an older 8-bit encoding keeps its letters.
bool gXmlGetString(wxString* out, const char* name, const TiXmlNode* node);

// Decimal digits after optional blanks and "+", up to the first other character
// ("42px" gives 42). No digits, a minus sign, or a value above 2^32 - 1 make the
// text unreadable: false, out untouched. Only the first 63 bytes are seen.
bool gXmlGetUInt(std::uint32_t* out, const char* name, const TiXmlNode* node);

// A decimal integer after optional blanks and sign, up to the first other
// character; out becomes true when it is not 0 ("12ab" and "-1" are true,
// " 0" false). No digits ("yes", empty): false, out untouched.
bool gXmlGetBool(bool* out, const char* name, const TiXmlNode* node);

// "%y/%m/%d %H:%M:%S" in local time when the text starts with a digit, else the
// toolkit's free-form date parser. An empty or unparsable text leaves out as it
// was; the answer is true whenever the element is there.
bool gXmlGetDateTime(wxDateTime* out, const char* name, const TiXmlNode* node);

bool gXmlAddString(TiXmlNode* parent, const wxString& text, const char* name);
bool gXmlAddUInt(TiXmlNode* parent, std::uint32_t value, const char* name);
bool gXmlAddBool(TiXmlNode* parent, bool value, const char* name);                  // "1" or "0"
bool gXmlAddDateTime(TiXmlNode* parent, const wxDateTime& value, const char* name); // invalid date: empty text
