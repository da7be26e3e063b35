#include "engine/xml_attributes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

bool gXmlGetAttrDouble(const TiXmlElement* element, const char* name, double* out)
{
    if (!element)
        return false;
    const char* text = element->Attribute(name);
    if (!text || !*text)
        return false;
    double value = std::atof(text);
    // The film filter divides and indexes tables by these values; a NaN or an
    // infinity in a description counts as a missing value.
    if (!std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool gXmlGetAttrString(const TiXmlElement* element, const char* name, wxString* out)
{
    if (!element)
        return false;
    const char* text = element->Attribute(name);
    if (!text)
        return false;
    wxString decoded = wxString::FromUTF8(text);
    // Text that is not UTF-8 is taken as Latin-1, as the element texts are.
    *out = decoded.empty() && *text ? wxString(text, wxConvISO8859_1) : decoded;
    return true;
}

bool gXmlGetAttrBool(const TiXmlElement* element, const char* name, bool* out)
{
    if (!element)
        return false;
    const char* text = element->Attribute(name);
    if (!text)
        return false;
    *out = std::strcmp(text, "yes") == 0 || std::strcmp(text, "1") == 0;
    return true;
}
