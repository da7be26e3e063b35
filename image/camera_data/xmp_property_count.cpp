#include "image/camera_data/xmp_property_count.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

const char kRdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// A code unit of `width` bytes at `at`.
uint32_t Unit(const unsigned char* at, int width, bool bigEndian)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint32_t(at[bigEndian ? width - 1 - i : i]) << (8 * i);
    return value;
}

// The packet with one byte for each character: the markup is ASCII in every
// encoding, and any other character (a name's or a value's) reads as 'x'.
std::string OneBytePerCharacter(const std::string& packet)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(packet.data());
    const size_t n = packet.size();
    int width = 1;
    bool bigEndian = false;
    size_t start = 0;
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
        width = 4, bigEndian = true, start = 4;
    else if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
        width = 4, start = 4;
    else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        width = 2, bigEndian = true, start = 2;
    else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        width = 2, start = 2;
    else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0)
        width = 4, bigEndian = true;
    else if (n >= 4 && b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
        width = 4;
    else if (n >= 2 && b[0] == 0 && b[1] != 0)
        width = 2, bigEndian = true;
    else if (n >= 2 && b[0] != 0 && b[1] == 0)
        width = 2;
    if (width == 1)
        return packet;
    std::string text;
    text.reserve(n / static_cast<size_t>(width));
    for (size_t at = start; at + static_cast<size_t>(width) <= n; at += static_cast<size_t>(width))
    {
        const uint32_t unit = Unit(b + at, width, bigEndian);
        // The second half of a surrogate pair adds no character.
        if (width == 2 && unit >= 0xDC00 && unit <= 0xDFFF)
            continue;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : 'x');
    }
    return text;
}

constexpr size_t kNone = ~size_t(0);

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One open element.
struct gElement
{
    bool property = false; // a property element or an array item: what it holds is counted under it
    bool rdfRoot = false;
    size_t propertyAt = kNone;                   // the innermost property element or item open at it, itself included
    size_t together = 0;                         // properties counted under it
    size_t pathLookups = 0;                      // the steps that find it by its path
    std::vector<std::string_view> boundPrefixes; // namespace bindings it made
};

// A schema: its place among the schemas, which are found one by one, and
// the properties counted under it.
struct gSchema
{
    size_t at = 0;
    size_t together = 0;
};

class gCounter
{
public:
    explicit gCounter(const std::string& text) : m_text(text)
    {
        m_rdf = Intern(m_uris, kRdfNamespace);
        m_xml = Intern(m_uris, kXmlNamespace);
        m_noNamespace = Intern(m_uris, std::string_view());
    }

    gXmpPropertyCount Count()
    {
        size_t at = 0;
        const size_t n = m_text.size();
        while (at < n)
        {
            const size_t open = m_text.find('<', at);
            if (open == std::string::npos || open + 1 >= n)
                break;
            const char next = m_text[open + 1];
            if (m_text.compare(open, 4, "<!--") == 0)
                at = After(open + 4, "-->");
            else if (m_text.compare(open, 9, "<![CDATA[") == 0)
                at = After(open + 9, "]]>");
            else if (next == '?')
                at = After(open + 2, "?>");
            else if (next == '!')
            {
                m_count.declaration = true;
                at = AfterDeclaration(open + 2);
            }
            else if (next == '/')
            {
                EndElement();
                at = After(open + 2, ">");
            }
            else
                at = StartElement(open + 1);
        }
        m_count.namespaces = m_namespaces.size();
        return m_count;
    }

private:
    size_t After(size_t from, const char* end) const
    {
        const size_t found = m_text.find(end, from);
        return found == std::string::npos ? m_text.size() : found + std::strlen(end);
    }

    // Past a declaration's '>', over a document type's internal subset.
    size_t AfterDeclaration(size_t at) const
    {
        int depth = 0;
        char quote = 0;
        for (; at < m_text.size(); ++at)
        {
            const char c = m_text[at];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[')
                ++depth;
            else if (c == ']')
                --depth;
            else if (c == '>' && depth <= 0)
                return at + 1;
        }
        return at;
    }

    // Each namespace is known by a number, given when its name is first
    // seen: the name is read once where it is bound, never copied or
    // compared again for each property named in it. Names are views of the
    // text (or of constants), which outlives the counter.
    size_t Intern(std::unordered_map<std::string_view, size_t>& names, std::string_view name)
    {
        const auto found = names.emplace(name, m_nextNamespace);
        if (found.second)
        {
            ++m_nextNamespace;
            m_namespaceBytes.push_back(name.size());
        }
        return found.first->second;
    }

    size_t Namespace(std::string_view name, bool attribute)
    {
        const size_t colon = name.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        if (prefix == "xml")
            return m_xml;
        // An attribute without a prefix is in no namespace.
        if (prefix.empty() && attribute)
            return m_noNamespace;
        const auto bound = m_bindings.find(prefix);
        if (bound != m_bindings.end() && !bound->second.empty())
            return bound->second.back();
        // Unbound: told apart by its prefix all the same.
        return Intern(m_unboundPrefixes, prefix);
    }

    static std::string_view LocalName(std::string_view name)
    {
        const size_t colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    // The attributes by which RDF tells a node or a property's kind, which
    // the XMP toolkit files as no property.
    static bool IsRdfSyntax(std::string_view local)
    {
        return local == "about" || local == "ID" || local == "nodeID" || local == "parseType" || local == "resource" ||
               local == "datatype";
    }

    // What a property written inside the innermost open element joins: the
    // innermost property element or item; null at the top, where it joins
    // its schema.
    gElement* Parent()
    {
        if (m_open.empty() || m_open.back().propertyAt == kNone)
            return nullptr;
        return &m_open[m_open.back().propertyAt];
    }

    // A property named in `ns` under `parent`: the steps that find it, each
    // property its parent already holds and those that find the parent.
    size_t CountProperty(size_t ns, gElement* parent)
    {
        m_count.namespaceBytes += m_namespaceBytes[ns];
        m_namespaces.insert(ns);
        size_t lookups;
        if (parent)
            lookups = parent->pathLookups + parent->together++;
        else
        {
            const auto schema = m_schemas.emplace(ns, gSchema{m_schemas.size(), 0}).first;
            lookups = schema->second.at + schema->second.together++;
        }
        m_count.lookups += lookups;
        return lookups;
    }

    size_t StartElement(size_t at)
    {
        const size_t n = m_text.size();
        size_t end = at;
        while (end < n && !IsSpace(m_text[end]) && m_text[end] != '/' && m_text[end] != '>')
            ++end;
        const std::string_view name = View(at, end);
        at = end;
        ++m_count.nodes;

        // The attributes first: they may bind the element's own prefix.
        std::vector<std::string_view> attributes;
        gElement element;
        bool empty = false;
        for (;;)
        {
            while (at < n && IsSpace(m_text[at]))
                ++at;
            if (at >= n)
                return n;
            if (m_text[at] == '>')
            {
                ++at;
                break;
            }
            if (m_text[at] == '/')
            {
                empty = true;
                at = After(at, ">");
                break;
            }
            size_t nameEnd = at;
            while (nameEnd < n && !IsSpace(m_text[nameEnd]) && m_text[nameEnd] != '=' && m_text[nameEnd] != '>' &&
                   m_text[nameEnd] != '/')
                ++nameEnd;
            const std::string_view attribute = View(at, nameEnd);
            at = nameEnd;
            while (at < n && IsSpace(m_text[at]))
                ++at;
            if (at >= n || m_text[at] != '=')
                return at; // no XML: nothing more is counted
            ++at;
            while (at < n && IsSpace(m_text[at]))
                ++at;
            if (at >= n || (m_text[at] != '"' && m_text[at] != '\''))
                return at;
            const size_t close = m_text.find(m_text[at], at + 1);
            if (close == std::string::npos)
                return n;
            ++m_count.nodes;
            if (attribute == "xmlns" || attribute.substr(0, 6) == "xmlns:")
            {
                const std::string_view prefix = attribute.size() > 6 ? attribute.substr(6) : std::string_view();
                m_bindings[prefix].push_back(Intern(m_uris, View(at + 1, close)));
                element.boundPrefixes.push_back(prefix);
            }
            else
                attributes.push_back(attribute);
            at = close + 1;
        }

        const size_t ns = Namespace(name, false);
        const std::string_view local = LocalName(name);
        const bool rdf = ns == m_rdf;
        const bool insideRdf = m_rdfDepth != kOutside;
        m_count.declarations += element.boundPrefixes.size();
        if (!insideRdf)
        {
            m_count.outside += 1 + element.boundPrefixes.size() + attributes.size();
            element.rdfRoot = rdf && local == "RDF";
        }
        else if (rdf &&
                 (local == "Description" || local == "Bag" || local == "Seq" || local == "Alt" || local == "RDF"))
        {
            // Transparent: what they hold belongs to the element around them.
        }
        else if (rdf && local == "li")
        {
            // Found by its number in its array, whose path is found again
            // for it.
            const gElement* array = Parent();
            element.pathLookups = array ? array->pathLookups : 0;
            m_count.lookups += element.pathLookups;
            element.property = true;
        }
        else
        {
            element.pathLookups = CountProperty(ns, Parent());
            element.property = true;
        }
        element.propertyAt = element.property ? m_open.size() : m_open.empty() ? kNone : m_open.back().propertyAt;
        m_open.push_back(std::move(element));
        if (insideRdf)
        {
            // Every other attribute is a property, a field or a qualifier
            // (one RDF does not name itself among them): one of a property
            // or an item is under it, one of a description or an array under
            // the element around it.
            gElement* parent = Parent();
            for (const std::string_view attribute : attributes)
            {
                const size_t attributeNs = Namespace(attribute, true);
                if (attributeNs != m_rdf || !IsRdfSyntax(LocalName(attribute)))
                    CountProperty(attributeNs, parent);
            }
        }
        else if (m_open.back().rdfRoot)
            m_rdfDepth = m_open.size();
        m_count.depth = std::max(m_count.depth, m_open.size());
        if (empty)
            EndElement();
        return at;
    }

    void EndElement()
    {
        if (m_open.empty())
            return;
        for (const std::string_view prefix : m_open.back().boundPrefixes)
            m_bindings[prefix].pop_back();
        if (m_open.back().rdfRoot && m_rdfDepth == m_open.size())
            m_rdfDepth = kOutside;
        m_open.pop_back();
    }

    std::string_view View(size_t from, size_t to) const
    {
        return std::string_view(m_text).substr(from, to - from);
    }

    static constexpr size_t kOutside = kNone;

    const std::string& m_text;
    gXmpPropertyCount m_count;
    std::vector<gElement> m_open;
    size_t m_rdfDepth = kOutside; // elements open down to and with rdf:RDF
    // Namespace numbers: of the names bound, and of prefixes used unbound.
    std::unordered_map<std::string_view, size_t> m_uris;
    std::unordered_map<std::string_view, size_t> m_unboundPrefixes;
    size_t m_nextNamespace = 0;
    std::vector<size_t> m_namespaceBytes; // the length of each namespace's name, by its number
    size_t m_rdf = 0;
    size_t m_xml = 0;
    size_t m_noNamespace = 0;
    std::unordered_map<std::string_view, std::vector<size_t>>
        m_bindings;                                // the namespaces a prefix is bound to, innermost last
    std::unordered_map<size_t, gSchema> m_schemas; // by namespace
    std::unordered_set<size_t> m_namespaces;
};

} // namespace

gXmpPropertyCount gCountXmpProperties(const std::string& packet)
{
    const std::string text = OneBytePerCharacter(packet);
    return gCounter(text).Count();
}
