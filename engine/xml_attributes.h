#pragma once
// Attribute readers of the film descriptions. Each answers false, leaving its
// output as it was, when the element is null or the attribute is missing.

#include <tinyxml.h>

#include <wx/string.h>

// False also for an empty text and for a text that is no finite number
// ("nan", "inf"); otherwise out := the number, read with the C library under
// the numeric locale in force (the film loader holds the "C" one).
bool gXmlGetAttrDouble(const TiXmlElement* element, const char* name, double* out);

// The attribute text decoded as UTF-8.
bool gXmlGetAttrString(const TiXmlElement* element, const char* name, wxString* out);

// out := true for exactly "yes" or "1", false for any other text.
bool gXmlGetAttrBool(const TiXmlElement* element, const char* name, bool* out);
