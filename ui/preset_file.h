#pragma once

// Preset files: a chosen part of the film settings under a name, one XML file
// "<name>.mzpreset" in the presets folder.
//
//   <MezzotonePreset>
//     <!-- comment -->
//     <General><version>133</version><film>id</film></General>
//     <Spectral Enabled="1"><Point x="0.000000" y="0.500000"/>...</Spectral>
//     <Dynamic Enabled="1" Attenuation="20"><Point .../>...</Dynamic>
//     <Grain Enabled="1" ImageRes="100" FilmFactor="35.00" Intensity="100"/>
//   </MezzotonePreset>
//
// Every section but General is optional; "film" only when the film was
// stored. Numbers are written and read with "." as decimal point whatever the
// user's locale. A file is read and checked whole before anything of it is
// applied, so a broken preset changes nothing.

#include "ui/editor_curve_model.h"

#include <wx/string.h>

#include <vector>

struct gPresetPoint
{
    double x = 0.0;
    double y = 0.0;
};

struct gPresetCurveSection
{
    bool present = false;
    bool enabled = false;
    std::vector<gPresetPoint> points;
};

struct gPresetDynamicSection : gPresetCurveSection
{
    bool hasAttenuation = false;
    int attenuation = 0; // percent, 0 to 100
};

struct gPresetGrainSection
{
    bool present = false;
    bool enabled = false;
    bool hasImageResolution = false;
    int imageResolution = 100; // percent
    wxString filmFactor;       // as typed in the film-size factor field; empty: absent
    bool hasIntensity = false;
    int intensity = 100; // percent, 0 to 200
};

struct gPreset
{
    // Written: "Save Film Type" was checked (film may then be empty). Read: the
    // preset names a film (film is not empty).
    bool hasFilm = false;
    wxString film; // the film record's id
    gPresetCurveSection spectral;
    gPresetDynamicSection dynamic;
    gPresetGrainSection grain;
};

// Limits a preset must keep to; the editors and sliders have the same.
constexpr int kPresetMinPoints = 3;
constexpr int kPresetMaxPoints = CCurveEditModel::MaxNodes; // the editors add nodes up to this many
// Nodes that the editors place lie a pixel or more apart; closer ones come
// only from an edited file. Equal x is allowed: the curve takes such points
// as one. Coordinates are read to the six decimals they are written with.
constexpr double kPresetMinPointGap = 1e-4;
constexpr int kPresetMinAttenuation = 0;
constexpr int kPresetMaxAttenuation = 100;
constexpr int kPresetMinImageResolution = 25;
constexpr int kPresetMaxImageResolution = 104;
constexpr int kPresetMinIntensity = 0;
constexpr int kPresetMaxIntensity = 200;

enum class gPresetReadStatus
{
    Loaded,     // read and checked
    Unreadable, // no file, not XML, or no MezzotonePreset root: refused too
    Invalid     // refused; the reason is in the error text
};

// The file extension, dot included.
extern const wxString kPresetExtension;

// Writes the sections that are present (and "film" when hasFilm). False when
// the file cannot be written; a file that was there stays as it was then.
bool gWritePresetFile(const gPreset& preset, const wxString& path);

// Reads and checks a preset file. Unless Loaded, error holds the message to
// show (the first line is "Invalid preset file."): a preset that cannot be
// read is never applied as an empty one. preset is filled only on Loaded.
gPresetReadStatus gReadPresetFile(const wxString& path, gPreset& preset, wxString* error);

// The name as the save dialog keeps it: every ":", ">", "<", "/" and "\"
// removed, nothing else touched.
wxString gCleanPresetName(const wxString& typed);

// A cleaned name can be stored when it is not empty and does not start with
// "." (no hidden file, and never "." or "..").
bool gIsValidPresetName(const wxString& name);

// The presets folder, a separator, the name and the extension.
wxString gPresetPath(const wxString& name);
wxString gPresetPathIn(const wxString& folder, const wxString& name);

// The names of the preset files in the folder (without extension), in the
// listing's order (sorted by name, letters without case).
std::vector<wxString> gListPresetNames(const wxString& folder);
