#include "engine/film_database.h"

#include "engine/auto_delete.h"
#include "engine/xml_attributes.h"
#include "ktl/src/file.h"
#include "ktl/src/ktl_dir.h"
#include "ktl/src/numeric_locale.h"
#include "ktl/src/xml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

struct FilmSize
{
    const char* name;
    int width;
    int height;
};

// Smallest first; each size is offered only when the sample also serves the
// one before it.
const FilmSize kFilmSizes[] = {
    {"110 17mm x 13mm", 2362, 1732},         {"135 36mm x 24mm", 5354, 3465},
    {"120 56mm x 45mm (6x4.5)", 7874, 6250}, {"120 56mm x 56mm (6x6)", 7874, 7874},
    {"120 56mm x 70mm (6x7)", 10700, 7874},  {"120 56mm x 75mm (6x8)", 11340, 7874},
    {"120 56mm x 84mm (6x9)", 12750, 7874},
};

// What a film and its chart can have. A description beyond these is left
// out like any other unusable one: the film filter divides by, indexes with
// and draws from these values, and a list grown to millions of entries costs
// seconds to read.
constexpr double kMaxChroma = 1.82; // hypot(1.28, 1.28) and a little: a and b lie within +-1.28
constexpr double kMaxOpponent = 1.28;
constexpr int kMaxIntensity = 200;         // percent, as far as the grain slider reaches
constexpr uint32_t kMaxSampleSide = 32768; // pixels; the largest film size is 12750 wide
constexpr int kMaxSamples = 1024;          // chart patches, measured values, flags, values per filter
constexpr int kMaxFilters = 64;

// A description at the limits above (a chart, measured values, flags and
// every filter with kMaxSamples values each) is about 2 MB; the sample
// pack's largest is under 50 KB. Its elements nest four deep.
const gXmlLimits kDescriptionLimits = {8 * 1024 * 1024, 16};

bool InRange(double value, double low, double high)
{
    return value >= low && value <= high;
}

// A lightness-like value of a description: 0 (black) to 1 (white).
bool IsFraction(double value)
{
    return InRange(value, 0.0, 1.0);
}

// A display name: blanks around it removed; nothing left, or a control
// character inside, makes it unusable.
bool TrimName(wxString& name)
{
    name.Trim(true).Trim(false);
    if (name.empty())
        return false;
    for (wxUniChar c : name)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    return true;
}

enum class Outcome
{
    Loaded,
    Skipped,     // this description is left out
    EndOfFolder, // left out, and so is every description after it in its folder
};

// A required child element: missing answers false. A present element whose
// text is no number leaves `value` as it was.
bool ReadRequiredUInt(const TiXmlElement* general, const char* name, uint32_t* value)
{
    if (!general->FirstChildElement(name))
        return false;
    gXmlGetUInt(value, name, general);
    return true;
}

bool ReadGeneral(const TiXmlElement* general, gFilmRecord& film)
{
    uint32_t version = uint32_t(film.version);
    if (!ReadRequiredUInt(general, "version", &version) || version > 100)
        return false;
    film.version = int(version);
    if (!gXmlGetString(&film.film, "film", general) || !gXmlGetString(&film.description, "description", general) ||
        !gXmlGetString(&film.iso, "iso", general) || !gXmlGetString(&film.development, "development", general) ||
        !gXmlGetString(&film.date, "date", general))
        return false;
    if (!ReadRequiredUInt(general, "density", &film.density) ||
        !ReadRequiredUInt(general, "sampleWidth", &film.sampleWidth) ||
        !ReadRequiredUInt(general, "sampleHeight", &film.sampleHeight))
        return false;
    if (!TrimName(film.film))
        return false;
    uint32_t intensity = uint32_t(film.intensity);
    if (gXmlGetUInt(&intensity, "intensity", general))
    {
        if (intensity > uint32_t(kMaxIntensity))
            return false;
        film.intensity = int(intensity);
    }

    // Older samples were stored 5 pixels wider and 7 rows shorter than they are.
    if (general->FirstChildElement("gamma"))
    {
        if (film.sampleWidth < 5 || film.sampleHeight > std::numeric_limits<uint32_t>::max() - 7)
            return false;
        film.sampleWidth -= 5;
        film.sampleHeight += 7;
    }
    return film.sampleWidth <= kMaxSampleSide && film.sampleHeight <= kMaxSampleSide;
}

Outcome ReadChart(const TiXmlElement* chart, gFilmRecord& film)
{
    film.chartType = std::strcmp(chart->Attribute("type") ? chart->Attribute("type") : "", "IT8") == 0 ? 1 : 2;
    // A value out of range leaves this description out; a sample further on
    // that lacks a value still ends the folder.
    bool usable = true;
    for (const TiXmlElement* sample = chart->FirstChildElement("cSample"); sample;
         sample = sample->NextSiblingElement())
    {
        gIT8Target patch;
        if (!gXmlGetAttrDouble(sample, "L", &patch.L) || !gXmlGetAttrDouble(sample, "a", &patch.a) ||
            !gXmlGetAttrDouble(sample, "b", &patch.b) || !gXmlGetAttrDouble(sample, "c", &patch.C) ||
            !gXmlGetAttrDouble(sample, "h", &patch.h))
            return Outcome::EndOfFolder;
        patch.labL = patch.L;
        usable = usable && IsFraction(patch.L) && InRange(patch.C, 0.0, kMaxChroma) && IsFraction(patch.h) &&
                 InRange(patch.a, -kMaxOpponent, kMaxOpponent) && InRange(patch.b, -kMaxOpponent, kMaxOpponent) &&
                 film.chart.GetCount() < kMaxSamples;
        if (usable)
            film.chart.Append(&patch, 1);
    }
    return usable ? Outcome::Loaded : Outcome::Skipped;
}

// False when a sample lies outside what a grey step can measure: lightness
// and both grain bounds 0 to 1, the lower bound not above the upper.
bool ReadMeasured(const TiXmlElement* measured, gFilmRecord& film)
{
    for (const TiXmlElement* sample = measured->FirstChildElement("dSample"); sample;
         sample = sample->NextSiblingElement())
    {
        GrainDelta step = {0.0, 0.0, false, false};
        if (!gXmlGetAttrDouble(sample, "L", &step.L))
            break;
        double mx = 1.0, mn = 0.0;
        gXmlGetAttrDouble(sample, "mx", &mx);
        gXmlGetAttrDouble(sample, "mn", &mn);
        if (!IsFraction(step.L) || !IsFraction(mx) || !IsFraction(mn) || mn > mx ||
            film.measured.GetCount() >= kMaxSamples)
            return false;
        step.delta = mx - mn;
        film.measured.Append(&step.L, 1);
        film.grainSteps.Append(&step, 1);
    }
    return true;
}

// The "Dynamic" flags go to grey steps 18 to 23; any after the sixth are
// ignored. False when fewer than six flag pairs or 24 grey steps exist.
bool ApplyStepFlags(const TiXmlElement* dynamic, gFilmRecord& film)
{
    std::vector<bool> zero, drop;
    for (const TiXmlElement* sample = dynamic ? dynamic->FirstChildElement("dSample") : nullptr; sample;
         sample = sample->NextSiblingElement())
    {
        bool z = false, d = false;
        gXmlGetAttrBool(sample, "zero", &z);
        gXmlGetAttrBool(sample, "drop", &d);
        if (zero.size() >= size_t(kMaxSamples))
            return false;
        zero.push_back(z);
        drop.push_back(d);
    }
    if (zero.size() < gGreyStepCount || film.grainSteps.GetCount() < gStandardChartValues)
        return false;
    for (int i = 0; i < gGreyStepCount; ++i)
    {
        GrainDelta* step = film.grainSteps.Item(gFirstGreyStep + i);
        step->zero = zero[i];
        step->drop = drop[i];
    }
    return true;
}

// A filter without a name, with a value out of range or beyond the limits
// leaves the description out; a filter sample further on that lacks its
// value still ends the folder.
Outcome ReadFilters(const TiXmlElement* filters, gFilmRecord& film)
{
    bool allUsable = true;
    for (const TiXmlElement* element = filters ? filters->FirstChildElement("Filter") : nullptr; element;
         element = element->NextSiblingElement())
    {
        gAutoDelete<gFilterRecord> filter(new gFilterRecord);
        gXmlGetAttrString(element, "name", &filter->name);
        bool usable = allUsable && TrimName(filter->name) && film.filters.GetCount() < kMaxFilters;
        for (const TiXmlElement* sample = element->FirstChildElement("dSample"); sample;
             sample = sample->NextSiblingElement())
        {
            double value;
            if (!gXmlGetAttrDouble(sample, "L", &value))
                return Outcome::EndOfFolder;
            usable = usable && IsFraction(value) && filter->values.GetCount() < kMaxSamples;
            if (usable)
                filter->values.Append(&value, 1);
        }
        allUsable = usable;
        if (!usable)
            continue;
        gFilterRecord* complete = filter.Release();
        if (film.filters.Append(&complete, 1) < 0)
            delete complete;
    }
    return allUsable ? Outcome::Loaded : Outcome::Skipped;
}

// Every index the film filter reads must exist.
bool HasEveryIndex(gFilmRecord& film)
{
    const int values = film.chartType == 1 ? gIT8ChartValues : gStandardChartValues;
    const int patches = film.chartType == 1 ? gIT8ChartValues : 6;
    if (film.chart.GetCount() < patches || film.measured.GetCount() < values)
        return false;
    for (int i = 0; i < film.filters.GetCount(); ++i)
        if ((*film.filters.Item(i))->values.GetCount() < values)
            return false;
    return true;
}

void AddFilmSizes(gFilmRecord& film)
{
    for (const FilmSize& size : kFilmSizes)
    {
        bool first = film.sizes.GetCount() == 0;
        if (!first && (film.sampleWidth < uint32_t(size.width) || film.sampleHeight < uint32_t(size.height)))
            break;
        gFilmSizeRecord* record = new gFilmSizeRecord(size.name, size.width, size.height);
        if (film.sizes.Append(&record, 1) < 0)
        {
            delete record;
            break;
        }
    }
    const int count = film.sizes.GetCount();
    if (count == 0)
        return;
    const float largest = float((*film.sizes.Item(count - 1))->width);
    for (int i = 0; i + 1 < count; ++i)
    {
        gFilmSizeRecord* size = *film.sizes.Item(i);
        size->factor = float(size->width) / largest;
    }
}

Outcome ReadDescription(const wxString& path, gFilmCollection& films)
{
    gXml document;
    if (!document.LoadFile(path, kDescriptionLimits))
        return Outcome::Skipped;

    gAutoDelete<gFilmRecord> film(new gFilmRecord);
    film->density = 4000;
    const TiXmlElement* root = document.FirstChildElement("FilmData");
    const TiXmlElement* general = root ? root->FirstChildElement("General") : nullptr;
    if (!general || !ReadGeneral(general, *film.Get()))
        return Outcome::Skipped;

    const TiXmlElement* chart = root->FirstChildElement("SpectralChart");
    if (!chart)
        return Outcome::Skipped;
    const Outcome chartRead = ReadChart(chart, *film.Get());
    if (chartRead != Outcome::Loaded)
        return chartRead;

    const TiXmlElement* measured = root->FirstChildElement("Measured");
    if (!measured)
        return Outcome::EndOfFolder;
    if (!ReadMeasured(measured, *film.Get()))
        return Outcome::Skipped;
    if (!ApplyStepFlags(root->FirstChildElement("Dynamic"), *film.Get()))
        return Outcome::Skipped;

    const Outcome filtersRead = ReadFilters(root->FirstChildElement("Filters"), *film.Get());
    if (filtersRead != Outcome::Loaded)
        return filtersRead;
    if (!HasEveryIndex(*film.Get()))
        return Outcome::Skipped;
    if (film->sampleWidth < uint32_t(kFilmSizes[0].width) || film->sampleHeight < uint32_t(kFilmSizes[0].height))
        return Outcome::Skipped;
    AddFilmSizes(*film.Get());

    wxString folder, name;
    gSplitPath(path, &folder, &name, nullptr);
    gAppendSeparator(folder);
    film->grainPath = folder + name + ".grain";
    film->id = name;
    if (!gFileExists(film->grainPath))
        return Outcome::Skipped;

    gFilmRecord* loaded = film.Release();
    if (films.Append(&loaded, 1) < 0)
    {
        delete loaded;
        return Outcome::Skipped;
    }
    return Outcome::Loaded;
}

void ReadFilmFolder(const wxString& folder, gFilmCollection& films)
{
    gDirIterator files;
    for (bool found = files.Open(folder, "*.info", gDirIterator::Files); found; found = files.Next())
        if (ReadDescription(files.GetFullPath(), films) == Outcome::EndOfFolder)
            return;
}

} // namespace

void gFilmRecord::Reset()
{
    chartType = 0;
    version = 100;
    id.clear();
    film.clear();
    description.clear();
    iso.clear();
    development.clear();
    grainPath.clear();
    sampleWidth = 0;
    sampleHeight = 0;
    intensity = 100;
    chart.Clear();
    measured.Clear();
    grainSteps.Clear();
}

int gFilmCollection::Load(const wxString& folder)
{
    gNumericLocale numericLocale; // descriptions use a full stop in every locale
    Clear();
    wxString root = folder;
    gStripSeparator(root);

    // The listings come sorted by name, so the same pack always loads the same
    // way; films in different folders never affect each other.
    gDirIterator folders;
    for (bool found = folders.Open(root, "*.*", gDirIterator::Folders); found; found = folders.Next())
        ReadFilmFolder(folders.GetFullPath(), *this);

    // A stable sort: films whose names compare equal keep the listing's order.
    std::vector<gFilmRecord*> sorted(GetData(), GetData() + GetCount());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](gFilmRecord* a, gFilmRecord* b) { return gCompareFilmNames(&a, &b) < 0; });
    std::copy(sorted.begin(), sorted.end(), GetData());
    return GetCount();
}

int gFilmCollection::FindByName(const char* id) const
{
    if (!id)
        return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (std::strcmp((*Item(i))->id.utf8_str(), id) == 0)
            return i;
    return -1;
}

int gCompareFilmNames(gFilmRecord* const* a, gFilmRecord* const* b)
{
    return (*a)->film.CmpNoCase((*b)->film);
}
