/*
 * Builds a film's XML description in memory and writes it out in one go. WriteInfoFile emits the
 * general fields, then calls WriteChart for the listed patches, WriteMeasured for the grey-step
 * flags and the unfiltered film, and WriteFilters for the lightness through each filter. The last
 * two walk the same full chart in the same order, so a patch is matched by position, not by name.
 * Text from the source passes through Escape and real numbers through Real.
 */
#include "info_writer.h"

#include "film_response.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{

// Covers element text and attributes in double quotes, the two places it is used; an apostrophe
// needs no escape in either. Other bytes pass unchanged, so UTF-8 input stays UTF-8.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reals with a full stop whatever the locale: the tool never calls setlocale,
// so printf stays in the "C" locale.
std::string Real(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// Takes the listed samples, which may be fewer than the measured patches. A patch with L 50 and
// hue 180 is written as L 0.5000 and h 0.5000.
void WriteChart(std::ostream& out, const FilmSource& film, const std::vector<ChartPatch>& samples)
{
    out << "  <SpectralChart type=\"" << (film.it8Chart ? "IT8" : "24") << "\">\n";
    // Fractions, as the program computes with them: L, a, b and chroma over
    // 100, hue over 360 degrees.
    for (const ChartPatch& p : samples)
        out << "    <cSample name=\"" << Escape(p.name) << "\" L=\"" << Real(p.L / 100.0) << "\" a=\""
            << Real(p.a / 100.0) << "\" b=\"" << Real(p.b / 100.0) << "\" c=\"" << Real(p.Chroma() / 100.0) << "\" h=\""
            << Real(p.Hue() / 360.0) << "\"/>\n";
    out << "  </SpectralChart>\n";
}

void WriteMeasured(std::ostream& out, const FilmSource& film, const std::vector<ChartPatch>& chart)
{
    out << "  <Dynamic>\n";
    // Both flag strings must hold six characters, which their defaults do and ReadSteps enforces.
    for (int i = 0; i < 6; ++i)
        out << "    <dSample zero=\"" << (film.zeroSteps[i] == 'z' ? "yes" : "no") << "\" drop=\""
            << (film.dropSteps[i] == 'd' ? "yes" : "no") << "\"/>\n";
    out << "  </Dynamic>\n";
    out << "  <Measured>\n";
    for (size_t i = 0; i < chart.size(); ++i)
    {
        // The index must be the patch's place in the full chart, because MeasurePatch knows the
        // grey steps by position, 18 to 23. Passing a shortened or reordered chart would shift
        // them.
        MeasuredSample m = MeasurePatch(film, nullptr, chart[i], int(i));
        out << "    <dSample L=\"" << Real(m.L) << "\" mx=\"" << Real(m.mx) << "\" mn=\"" << Real(m.mn) << "\"/>\n";
    }
    out << "  </Measured>\n";
}

// Writes only the lightness, without the grain excursions. A film without filters still gets an
// empty Filters element.
void WriteFilters(std::ostream& out, const FilmSource& film, const std::vector<ChartPatch>& chart)
{
    out << "  <Filters>\n";
    for (const FilterSource& filter : film.filters)
    {
        out << "    <Filter name=\"" << Escape(filter.name) << "\">\n";
        for (size_t i = 0; i < chart.size(); ++i)
            out << "      <dSample L=\"" << Real(MeasurePatch(film, &filter, chart[i], int(i)).L) << "\"/>\n";
        out << "    </Filter>\n";
    }
    out << "  </Filters>\n";
}

} // namespace

bool WriteInfoFile(const std::string& path, const FilmSource& film, const std::vector<ChartPatch>& chart,
                   const std::vector<ChartPatch>& samples, std::string& error)
{
    // The output file is opened only once the whole text exists, so an exception while measuring
    // leaves the file on disk untouched.
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<!-- Generated from the film pack sources; edit those, not this file. -->\n";
    out << "<FilmData>\n";
    out << "  <General>\n";
    out << "    <version>100</version>\n";
    out << "    <film>" << Escape(film.film) << "</film>\n";
    out << "    <description>" << Escape(film.description) << "</description>\n";
    out << "    <iso>" << Escape(film.iso) << "</iso>\n";
    out << "    <development>" << Escape(film.development) << "</development>\n";
    out << "    <date>" << Escape(film.date) << "</date>\n";
    out << "    <density>4000</density>\n";
    out << "    <sampleWidth>" << film.grainWidth << "</sampleWidth>\n";
    out << "    <sampleHeight>" << film.grainHeight << "</sampleHeight>\n";
    out << "    <intensity>" << film.intensity << "</intensity>\n";
    out << "  </General>\n";
    WriteChart(out, film, samples);
    WriteMeasured(out, film, chart);
    WriteFilters(out, film, chart);
    out << "</FilmData>\n";

    // Binary mode keeps the line ends as a bare newline on every platform.
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    // Closing flushes the buffer and sets the stream's fail state if that fails, so it must come
    // before the test. A failed open or write leaves that state set too, so one test covers all
    // three.
    file.close();
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
