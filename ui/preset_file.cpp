/*
 * Turns presets into XML files and back, and maps preset names to paths. Reading goes from the
 * limited XML load through the Spectral, Dynamic and Grain readers into a local gPreset, which
 * reaches the caller only when every check has passed. The readers share one Refusal: the first to
 * fail stores its reason there and returns false, which stops the rest. Writing builds the whole
 * document in memory before saving it. Coordinates pass through FormatCoordinate in both
 * directions, so that what is read equals what would be written.
 */
#include "ui/preset_file.h"

#include "app/main_window_rules.h"
#include "app/settings.h"
#include "ktl/src/file.h"
#include "ktl/src/ktl_dir.h"
#include "ktl/src/numeric_locale.h"
#include "ktl/src/xml.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope is otherwise private to its file. It is constructed during static initialization, so
// initializers in other files must not rely on it.
const wxString kPresetExtension = ".mzpreset";

namespace
{
const char* const kRootName = "MezzotonePreset";
// Written to each file, but gReadPresetFile does not look at it, so a changed number alone does
// not get a file refused.
const unsigned kFormatVersion = 133;
const char* const kComment = " Mezzotone preset: film, spectral response, tone curve and grain settings ";

// A preset the program writes is about a kilobyte (two curves of at most
// kPresetMaxPoints points and a few values) and nests three deep; one edited
// by hand with comments and spacing gets a wide margin beyond that.
const gXmlLimits kPresetLimits = {256 * 1024, 16};

// Why a file was refused before it was read as XML.
wxString RefusalText(gXmlRefusal refusal, const wxString& path)
{
    switch (refusal)
    {
    case gXmlRefusal::Empty:
        return wxString::Format("The file %s is empty.", path);
    case gXmlRefusal::TooLarge:
        return wxString::Format("The file %s holds more than %zu KB, more than any preset.", path,
                                kPresetLimits.maxBytes / 1024);
    case gXmlRefusal::TooDeep:
        return wxString::Format("The file %s nests its elements more than %d deep, deeper than any preset.", path,
                                kPresetLimits.maxDepth);
    // Catches every value not named above, so that each refusal has some message to show.
    default:
        return wxString::Format("The file %s cannot be read.", path);
    }
}

// ---------------------------------------------------------------- numbers --

std::string FormatCoordinate(double value)
{
    // The C library prints and parses the decimal point of the current locale, which can be a
    // comma, so this object has to live until the conversion is done.
    gNumericLocale numbers;
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text with blanks around it removed.
std::string Trimmed(const char* text)
{
    // Text of blanks only leaves begin on the terminator and end equal to it, which gives an empty
    // string; the second loop cannot run past begin.
    const char* begin = text;
    while (*begin && IsBlank(*begin))
        ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && IsBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

// One finite decimal number, nothing else; "." is the decimal point.
bool ParseReal(const char* text, double* value)
{
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return false;
    gNumericLocale numbers;
    char* end = nullptr;
    // strtod sets errno only on failure, so an older error has to be cleared first or it would be
    // taken for this one.
    errno = 0;
    const double parsed = std::strtod(trimmed.c_str(), &end);
    // Each test stops something different: the end pointer refuses "0.5x", ERANGE refuses "1e999",
    // and isfinite refuses "inf" and "nan", which strtod accepts as numbers. On refusal the
    // caller's value stays as it was.
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

// One decimal integer with an optional sign, nothing else.
bool ParseInteger(const char* text, int* value)
{
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(trimmed.c_str(), &end, 10);
    // The bounds of a million keep the cast to int free of overflow even where long is wider.
    // "12.5" is refused because strtol stops at the point.
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE || parsed < -1000000 || parsed > 1000000)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

// ----------------------------------------------------------------- errors --

// Collects the first reason a file is refused.
class Refusal
{
public:
    // The result is always false, so that a reader can refuse and return in a single statement.
    // Later reasons are dropped, since the first one names the place where reading stopped.
    bool Refuse(const wxString& reason)
    {
        if (text.empty())
            text = reason;
        return false;
    }
    wxString Message() const
    {
        wxString message = "Invalid preset file.";
        if (!text.empty())
            message << "\n\n" << text;
        return message;
    }

private:
    wxString text;
};

// ---------------------------------------------------------------- reading --

const char* NonEmptyAttribute(const TiXmlElement* element, const char* name)
{
    // A missing attribute and an empty one both give null. The pointer refers to text inside the
    // element and is valid only while the document lives and the attribute is unchanged.
    const char* value = element->Attribute(name);
    return value && *value ? value : nullptr;
}

// Only the exact text "1" enables a section. A missing attribute, "true" or " 1" leaves it
// disabled without refusing the file.
bool ReadEnabled(const TiXmlElement* section)
{
    const char* value = section->Attribute("Enabled");
    return value && std::strcmp(value, "1") == 0;
}

// A missing or empty attribute is accepted and leaves *has and *value untouched, so the defaults
// in the struct stay. For Attenuation, with bounds 0 and 100, "20" is stored, while "120" refuses
// the file.
bool ReadBoundedInteger(const TiXmlElement* section, const char* attribute, int low, int high, bool* has, int* value,
                        Refusal& refusal)
{
    const char* text = NonEmptyAttribute(section, attribute);
    if (!text)
        return true;
    int parsed = 0;
    if (!ParseInteger(text, &parsed) || parsed < low || parsed > high)
        return refusal.Refuse(wxString::Format("%s %s=\"%s\" is not a whole number from %d to %d.", section->Value(),
                                               attribute, wxString::FromUTF8(text), low, high));
    *has = true;
    *value = parsed;
    return true;
}

// The range is checked before rounding: "0.12345678" is formatted as "0.123457" and read back as
// that, but "1.0000001" is refused although it would round to 1. After a refusal *value may
// already have been overwritten.
bool ReadCoordinate(const TiXmlElement* section, const char* text, double* value, Refusal& refusal)
{
    // Kept to the six decimals the file is written with, so that a preset
    // read and saved again reads back as the same curve.
    if (ParseReal(text, value) && *value >= 0.0 && *value <= 1.0 && ParseReal(FormatCoordinate(*value).c_str(), value))
        return true;
    return refusal.Refuse(wxString::Format("%s holds the coordinate \"%s\"; points lie from 0 to 1.", section->Value(),
                                           wxString::FromUTF8(text)));
}

// At least three different x, and no
// two closer along x than a pixel of the widest editor: the curve's spline
// through points closer than that swings to enormous values (or overflows)
// between them. Points at the very same x are one point of the curve, as a
// film's own curve can have.
bool CheckSpacing(const TiXmlElement* section, std::vector<gPresetPoint> points, Refusal& refusal)
{
    // The vector is taken by value so that sorting leaves the caller's points in the order of the
    // file.
    std::sort(points.begin(), points.end(), [](const gPresetPoint& a, const gPresetPoint& b) { return a.x < b.x; });
    // The coordinates have six decimals: half of the last one absorbs the
    // rounding of their difference.
    const double smallestGap = kPresetMinPointGap - 5e-7;
    // Starts at 1 for the first point, which relies on ReadPoints having refused short lists
    // before. The x values 0, 0.5, 0.5 and 1 have the gaps 0.5, 0 and 0.5, which makes three
    // places and passes.
    int distinct = 1;
    for (size_t i = 1; i < points.size(); ++i)
    {
        // The limit is 0.0001 - 0.0000005 = 0.0000995: points at 0.2 and 0.2001 pass even if their
        // difference comes out a little below 0.0001, while 0.2 and 0.200099 are refused.
        const double gap = points[i].x - points[i - 1].x;
        if (gap > 0.0 && gap < smallestGap)
            return refusal.Refuse(
                wxString::Format("%s holds points closer than %g apart.", section->Value(), kPresetMinPointGap));
        distinct += gap > 0.0 ? 1 : 0;
    }
    if (distinct < kPresetMinPoints)
        return refusal.Refuse(
            wxString::Format("%s holds points at fewer than %d places.", section->Value(), kPresetMinPoints));
    return true;
}

// The points run from the first "Point" through every following element; a
// point without x or y ends them. A curve holds no more points than the
// editors: beyond that the points are only counted, for the message.
bool ReadPoints(const TiXmlElement* section, std::vector<gPresetPoint>& points, Refusal& refusal)
{
    points.clear();
    long count = 0;
    for (const TiXmlElement* point = section->FirstChildElement("Point"); point; point = point->NextSiblingElement())
    {
        const char* x = NonEmptyAttribute(point, "x");
        if (!x)
            break;
        const char* y = NonEmptyAttribute(point, "y");
        if (!y)
            break;
        // Points beyond the limit are neither parsed nor stored, so the vector never grows past
        // kPresetMaxPoints, while count goes on for the message below.
        if (++count > kPresetMaxPoints)
            continue;
        gPresetPoint read;
        if (!ReadCoordinate(section, x, &read.x, refusal) || !ReadCoordinate(section, y, &read.y, refusal))
            return false;
        points.push_back(read);
    }
    if (count > kPresetMaxPoints)
        return refusal.Refuse(wxString::Format("%s holds %ld points; a curve has at most %d.", section->Value(), count,
                                               kPresetMaxPoints));
    if (count < kPresetMinPoints)
        return refusal.Refuse(wxString::Format("%s holds %ld points; a curve needs at least %d.", section->Value(),
                                               count, kPresetMinPoints));
    // Past both count checks the vector holds every counted point and at least three of them, as
    // CheckSpacing needs.
    return CheckSpacing(section, points, refusal);
}

bool ReadSpectral(const TiXmlElement* root, gPresetCurveSection& spectral, Refusal& refusal)
{
    const TiXmlElement* section = root->FirstChildElement("Spectral");
    // A section that is absent is no error: present stays false and the caller can tell that the
    // preset says nothing about it.
    if (!section)
        return true;
    spectral.present = true;
    spectral.enabled = ReadEnabled(section);
    return ReadPoints(section, spectral.points, refusal);
}

bool ReadDynamic(const TiXmlElement* root, gPresetDynamicSection& dynamic, Refusal& refusal)
{
    const TiXmlElement* section = root->FirstChildElement("Dynamic");
    if (!section)
        return true;
    dynamic.present = true;
    dynamic.enabled = ReadEnabled(section);
    // The attenuation is checked first, and the points are not read if it is refused.
    // hasAttenuation tells a stored 0 from an attribute that was not there.
    return ReadBoundedInteger(section, "Attenuation", kPresetMinAttenuation, kPresetMaxAttenuation,
                              &dynamic.hasAttenuation, &dynamic.attenuation, refusal) &&
           ReadPoints(section, dynamic.points, refusal);
}

bool ReadGrain(const TiXmlElement* root, gPresetGrainSection& grain, Refusal& refusal)
{
    const TiXmlElement* section = root->FirstChildElement("Grain");
    if (!section)
        return true;
    grain.present = true;
    grain.enabled = ReadEnabled(section);
    if (!ReadBoundedInteger(section, "ImageRes", kPresetMinImageResolution, kPresetMaxImageResolution,
                            &grain.hasImageResolution, &grain.imageResolution, refusal) ||
        !ReadBoundedInteger(section, "Intensity", kPresetMinIntensity, kPresetMaxIntensity, &grain.hasIntensity,
                            &grain.intensity, refusal))
        return false;
    if (const char* factor = NonEmptyAttribute(section, "FilmFactor"))
    {
        const wxString text = wxString::FromUTF8(factor);
        // The main window's own rule, so that no factor passes here that the
        // film-size field would then silently refuse.
        float parsed = 0.0f;
        if (!gParseFilmFactor(text, &parsed))
            return refusal.Refuse(
                wxString::Format("Grain FilmFactor=\"%s\" is not a film-size factor above 0 and up to 100.", text));
        // The text is kept rather than the parsed number, so the field can show the factor just as
        // it was stored.
        grain.filmFactor = text;
    }
    return true;
}

// ---------------------------------------------------------------- writing --

void WriteEnabled(TiXmlElement* section, bool enabled)
{
    // Must match ReadEnabled, which takes nothing but "1" as enabled.
    section->SetAttribute("Enabled", enabled ? "1" : "0");
}

void WritePoints(TiXmlElement* section, const std::vector<gPresetPoint>& points)
{
    for (const gPresetPoint& point : points)
    {
        // The element is given its parent here and not deleted: a TinyXML node owns the children
        // linked to it and frees them with itself.
        TiXmlElement* element = new gXmlElement("Point", section);
        element->SetAttribute("x", FormatCoordinate(point.x).c_str());
        element->SetAttribute("y", FormatCoordinate(point.y).c_str());
    }
}
} // namespace

// Checks none of the kPreset limits, so the caller must pass values that keep to them;
// gReadPresetFile refuses a file that does not.
bool gWritePresetFile(const gPreset& preset, const wxString& path)
{
    gXml document;
    TiXmlElement* root = document.CreateDocument(kRootName, nullptr);
    if (!root)
        return false;
    TiXmlComment comment(kComment);
    // InsertEndChild stores a copy, which is why the comment can be a local object, unlike the
    // elements made with new.
    root->InsertEndChild(comment);

    TiXmlElement* general = new gXmlElement("General", root);
    gXmlAddUInt(general, kFormatVersion, "version");
    if (preset.hasFilm)
        gXmlAddString(general, preset.film, "film");

    if (preset.spectral.present)
    {
        TiXmlElement* section = new gXmlElement("Spectral", root);
        WriteEnabled(section, preset.spectral.enabled);
        WritePoints(section, preset.spectral.points);
    }
    if (preset.dynamic.present)
    {
        TiXmlElement* section = new gXmlElement("Dynamic", root);
        WriteEnabled(section, preset.dynamic.enabled);
        // Written whenever the section is present, without looking at hasAttenuation, so the value
        // must be set. The same holds for the resolution and intensity of the grain section.
        section->SetAttribute("Attenuation", preset.dynamic.attenuation);
        WritePoints(section, preset.dynamic.points);
    }
    if (preset.grain.present)
    {
        TiXmlElement* section = new gXmlElement("Grain", root);
        WriteEnabled(section, preset.grain.enabled);
        section->SetAttribute("ImageRes", preset.grain.imageResolution);
        // An empty factor is written as an empty attribute, which NonEmptyAttribute treats as
        // absent on reading.
        section->SetAttribute("FilmFactor", preset.grain.filmFactor.utf8_string().c_str());
        section->SetAttribute("Intensity", preset.grain.intensity);
    }
    return document.SaveFile(path);
}

gPresetReadStatus gReadPresetFile(const wxString& path, gPreset& preset, wxString* error)
{
    Refusal refusal;
    gXml document;
    if (!document.LoadFile(path, kPresetLimits))
    {
        // Loading fails in two ways: with Error set, the parser met bad XML and knows the line;
        // otherwise the file was refused earlier and Refusal tells why.
        if (document.Error())
            refusal.Refuse(wxString::Format("The file is not readable XML (line %d: %s).", document.ErrorRow(),
                                            wxString::FromUTF8(document.ErrorDesc())));
        else
            refusal.Refuse(RefusalText(document.Refusal(), path));
        // The caller may pass null for error when only the status matters.
        if (error)
            *error = refusal.Message();
        return gPresetReadStatus::Unreadable;
    }
    const TiXmlElement* root = document.FirstChildElement(kRootName);
    if (!root)
    {
        refusal.Refuse(wxString::Format("The main element %s is missing.", kRootName));
        if (error)
            *error = refusal.Message();
        return gPresetReadStatus::Unreadable;
    }

    // Filled in place of the caller's preset, so a section refused halfway leaves no trace there.
    gPreset read;
    const TiXmlElement* general = root->FirstChildElement("General");
    bool valid = general != nullptr;
    if (!valid)
        refusal.Refuse("The section General is missing.");
    if (valid)
    {
        wxString film;
        // An empty film element counts as no film, so a preset written with hasFilm set and an
        // empty id comes back with hasFilm false.
        if (gXmlGetString(&film, "film", general) && !film.empty())
        {
            read.hasFilm = true;
            read.film = film;
        }
        // The && chain stops at the first bad section: with faulty Spectral points, Dynamic and
        // Grain are not read, and the message is about Spectral.
        valid = ReadSpectral(root, read.spectral, refusal) && ReadDynamic(root, read.dynamic, refusal) &&
                ReadGrain(root, read.grain, refusal);
    }
    if (!valid)
    {
        if (error)
            *error = refusal.Message();
        return gPresetReadStatus::Invalid;
    }
    preset = read;
    return gPresetReadStatus::Loaded;
}

// "a/b: c" becomes "ab c". Blanks stay, and a name made only of removed characters comes out
// empty, so the result still has to pass gIsValidPresetName.
wxString gCleanPresetName(const wxString& typed)
{
    wxString name;
    for (wxUniChar c : typed)
    {
        if (c != ':' && c != '>' && c != '<' && c != '/' && c != '\\')
            name += c;
    }
    return name;
}

bool gIsValidPresetName(const wxString& name)
{
    // The test for empty has to come first, because name[0] needs a character to look at.
    return !name.empty() && name[0] != '.';
}

// The name goes into the path unchanged, so it should have been through gCleanPresetName: a
// separator left in it would point to another folder.
wxString gPresetPathIn(const wxString& folder, const wxString& name)
{
    wxString path = folder;
    gAppendSeparator(path);
    return path + name + kPresetExtension;
}

wxString gPresetPath(const wxString& name)
{
    wxString folder;
    gGetPresetsFolder(folder);
    return gPresetPathIn(folder, name);
}

std::vector<wxString> gListPresetNames(const wxString& folder)
{
    std::vector<wxString> names;
    gDirIterator listing;
    // A folder that cannot be opened or holds no match gives an empty list, not an error.
    if (!listing.Open(folder, "*" + kPresetExtension, gDirIterator::Files))
        return names;
    // Open already stands on the first match, so the body runs before Next is asked; a while loop
    // on Next would skip that preset.
    do
    {
        wxString name;
        gSplitPath(listing.GetFullPath(), nullptr, &name, nullptr);
        names.push_back(name);
    } while (listing.Next());
    return names;
}
