#pragma once
// The film database: every film of the installed film pack, read from the
// ".info" descriptions below "Data/Films" and kept sorted by display name.
//
// Film pack layout: one level of sub-folders, each holding descriptions
// "<id>.info" (XML, root "FilmData") with a grain sample "<id>.grain" beside
// each. Grain format: sampleHeight rows of sampleWidth 8-bit grey bytes, first
// row first, then the end byte 'g'.
//
// Units: chart lightness and chroma, measured values and filter values are
// fractions (Lab value / 100, 1 = white); hue is a fraction of a full turn.
//
// The collection is filled once at start-up and read-only afterwards, so both
// threads read the records without a lock.

#include "ktl/src/list.h"

#include <wx/string.h>

#include <cstdint>

// A colour-chart patch.
struct gIT8Target
{
    double L;    // lightness ("L")
    double C;    // chroma ("c")
    double h;    // hue, 0 to 1 ("h")
    double labL; // lightness again ("L")
    double a;
    double b;
};

// A grey-step record, one per measured value.
struct GrainDelta
{
    double L;     // the measured value
    double delta; // grain spread: "mx" - "mn"
    bool zero;    // no grain at this step ("Dynamic" flag, steps 18 to 23)
    bool drop;    // step left out of the default tone curve
};

// A colour filter: the film's measured values photographed through it, index
// for index with gFilmRecord::measured.
class gFilterRecord
{
public:
    wxString name;
    gList<double> values;
};

// A film size the grain sample can serve, in grain-sample pixels.
class gFilmSizeRecord
{
public:
    gFilmSizeRecord(const wxString& name, int width, int height) : name(name), width(width), height(height)
    {
    }

    wxString name;
    int width;
    int height;
    float factor = 1.0f; // width relative to the largest size the sample serves
};

// Indexes the film filter reads, which every loaded record holds.
enum : int
{
    gFirstGreyStep = 18, // grey steps 18 (lightest) to 23
    gGreyStepCount = 6,
    gStandardChartValues = 24,
    gIT8ChartValues = 228,
};

class gFilmRecord
{
public:
    gFilmRecord()
    {
        Reset();
    }

    gFilmRecord(const gFilmRecord&) = delete;
    gFilmRecord& operator=(const gFilmRecord&) = delete;

    void Reset();

    int chartType; // 1: "IT8", 2: any other chart, 0 before loading
    int version;
    wxString id;   // the description's file name without folder and extension
    wxString film; // display name
    wxString description;
    wxString iso;
    wxString date;
    wxString development;
    wxString grainPath;
    uint32_t sampleWidth;
    uint32_t sampleHeight;
    uint32_t density = 4000;
    int intensity; // the film's own grain intensity, percent
    gList<gIT8Target> chart;
    gList<double> measured;
    gList<GrainDelta> grainSteps;
    gObjectList<gFilterRecord*> filters;
    gObjectList<gFilmSizeRecord*> sizes; // smallest first; the last is the largest
};

class gFilmCollection : public gObjectList<gFilmRecord*>
{
public:
    // Clears the collection, reads every acceptable description one folder
    // level below `folder`, sorts by display name and answers the film count.
    // Unreadable, incomplete or too small descriptions, descriptions holding a
    // value or a count no film and chart can have (lightness, hue and grain
    // bounds outside 0 to 1, a film intensity above 200 %, a sample side above
    // 32768 pixels, more than 1024 samples or 64 filters), a display or filter
    // name that is blank once trimmed, and films without their grain file, are
    // left out silently. Names are kept trimmed.
    int Load(const wxString& folder);

    // Index of the first film whose id equals `id` (UTF-8) exactly; -1 if none.
    int FindByName(const char* id) const;

    gFilmRecord* Film(int index) const
    {
        return index >= 0 && index < GetCount() ? *Item(index) : nullptr;
    }
};

// Case-insensitive order of the display names.
int gCompareFilmNames(gFilmRecord* const* a, gFilmRecord* const* b);
