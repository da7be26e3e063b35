#include "ktl/src/xml_nesting.h"

#include <algorithm>

namespace
{
// Derived only to reach the reader's protected routines; never made.
class NestingMeasure : public TiXmlBase
{
public:
    static int Deepest(const char* p, TiXmlEncoding encoding, int limit);

private:
    enum class Markup
    {
        Declaration,
        Comment,
        Cdata,
        Unknown,
        Element,
    };

    static Markup Identify(const char* p, TiXmlEncoding encoding);
    static const char* SkipLeaf(Markup markup, const char* p, TiXmlEncoding encoding);
    static const char* SkipStartTag(const char* p, TiXmlEncoding encoding, bool* opened);
    static const char* SkipEndTag(const char* p, TiXmlEncoding encoding);
    static TiXmlEncoding DeclaredEncoding(const char* name);
};

// What the reader makes of the markup at p (a '<'), in its order of tests.
NestingMeasure::Markup NestingMeasure::Identify(const char* p, TiXmlEncoding encoding)
{
    if (StringEqual(p, "<?xml", true, encoding))
        return Markup::Declaration;
    if (StringEqual(p, "<!--", false, encoding))
        return Markup::Comment;
    if (StringEqual(p, "<![CDATA[", false, encoding))
        return Markup::Cdata;
    if (StringEqual(p, "<!", false, encoding))
        return Markup::Unknown;
    if (IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_')
        return Markup::Element;
    return Markup::Unknown;
}

// Markup that holds no elements is read by the reader's own node, which ends
// where the reader ends.
const char* NestingMeasure::SkipLeaf(Markup markup, const char* p, TiXmlEncoding encoding)
{
    switch (markup)
    {
    case Markup::Comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, encoding);
    }
    case Markup::Cdata: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, encoding);
    }
    default: {
        TiXmlUnknown unknown;
        return unknown.Parse(p, nullptr, encoding);
    }
    }
}

// The start tag at p, its attributes read by the reader's own attribute; null
// where the reader fails. *opened tells a tag with content from "/>".
const char* NestingMeasure::SkipStartTag(const char* p, TiXmlEncoding encoding, bool* opened)
{
    p = SkipWhiteSpace(p + 1, encoding);
    TIXML_STRING name;
    p = p ? ReadName(p, &name, encoding) : nullptr;
    while (p && *p)
    {
        p = SkipWhiteSpace(p, encoding);
        if (!p || !*p)
            return nullptr;
        if (*p == '/')
        {
            *opened = false;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        if (*p == '>')
        {
            *opened = true;
            return p + 1;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, encoding);
    }
    return nullptr;
}

// The end tag at p ("</"). The reader also wants the name of the element it
// closes; any name is taken here, which can only count on where the reader
// stops.
const char* NestingMeasure::SkipEndTag(const char* p, TiXmlEncoding encoding)
{
    TIXML_STRING name;
    p = ReadName(p + 2, &name, encoding);
    p = p ? SkipWhiteSpace(p, encoding) : nullptr;
    return p && *p == '>' ? p + 1 : nullptr;
}

// The encoding the reader goes on with after the document's declaration.
TiXmlEncoding NestingMeasure::DeclaredEncoding(const char* name)
{
    if (!*name || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
        StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN))
        return TIXML_ENCODING_UTF8;
    return TIXML_ENCODING_LEGACY;
}

// The reader's document loop and its element loop in one, with a count in
// place of the recursion: depth 0 is the document level.
int NestingMeasure::Deepest(const char* p, TiXmlEncoding encoding, int limit)
{
    if (!p || !*p)
        return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
    if (encoding == TIXML_ENCODING_UNKNOWN && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        encoding = TIXML_ENCODING_UTF8;

    int depth = 0;
    int deepest = 0;
    const char* withWhiteSpace = p;
    p = SkipWhiteSpace(p, encoding);
    while (p && *p)
    {
        if (depth > 0 && *p != '<')
        {
            TiXmlText text("");
            p = text.Parse(IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
        }
        else if (depth > 0 && StringEqual(p, "</", false, encoding))
        {
            p = SkipEndTag(p, encoding);
            --depth;
        }
        else if (*p != '<')
        {
            break; // the reader ends the document at text outside the root
        }
        else
        {
            const Markup markup = Identify(p, encoding);
            if (markup == Markup::Element)
            {
                // A level for every element the reader enters, whether it
                // holds content, ends in "/>" or is broken.
                deepest = std::max(deepest, depth + 1);
                if (deepest > limit)
                    return deepest;
                bool opened = false;
                p = SkipStartTag(p, encoding, &opened);
                if (p && opened)
                    ++depth;
            }
            else if (markup == Markup::Declaration)
            {
                TiXmlDeclaration declaration;
                p = declaration.Parse(p, nullptr, encoding);
                if (depth == 0 && encoding == TIXML_ENCODING_UNKNOWN)
                    encoding = DeclaredEncoding(declaration.Encoding());
            }
            else
            {
                p = SkipLeaf(markup, p, encoding);
            }
        }
        withWhiteSpace = p;
        p = SkipWhiteSpace(p, encoding);
    }
    return deepest;
}
} // namespace

int gXmlNestingDepth(const char* text, TiXmlEncoding encoding, int limit)
{
    return NestingMeasure::Deepest(text, encoding, limit);
}
