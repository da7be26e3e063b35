/*
 * Turns the text of one film description into a filled FilmSource, or into an error message that
 * names the path and, for a bad line, its number. LoadFilmSource resets the result, splits the
 * text line by line into key and value, and hands numbers to ReadAll and the grey-step flags to
 * ReadSteps. Checks that need the whole text, such as those for required keys, wait until the last
 * line is read. After a failure the film may be partly filled and is not for use.
 */
#include "film_source.h"

#include <fstream>
#include <sstream>

namespace
{

std::string Trim(const std::string& s)
{
    // The carriage return counts as space because getline leaves it at the end of a CRLF line.
    const char* space = " \t\r\n";
    std::string::size_type first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::string BaseName(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension goes, so a.b.film gives a.b; without a dot, find_last_of gives npos
    // and the whole name stays.
    return name.substr(0, name.find_last_of('.'));
}

// Reads every field of `text` into the given variables; nothing may be left.
template <typename... T> bool ReadAll(const std::string& text, T&... values)
{
    std::istringstream in(text);
    // The classic locale keeps the decimal separator a full stop whatever the global locale is.
    in.imbue(std::locale::classic());
    (in >> ... >> values);
    // A leftover word fails the read: 100% is refused for intensity because the % remains after
    // the number.
    std::string rest;
    return !in.fail() && !(in >> rest);
}

// Each word stands for one grey step and adds one character to both strings: "zd - - - - d" gives
// zeroSteps z----- and dropSteps d----d.
bool ReadSteps(const std::string& text, FilmSource& film)
{
    std::istringstream in(text);
    std::string flags;
    film.zeroSteps.clear();
    film.dropSteps.clear();
    while (in >> flags)
    {
        if (flags != "-" && flags != "z" && flags != "d" && flags != "zd")
            return false;
        film.zeroSteps += flags.find('z') != std::string::npos ? 'z' : '-';
        film.dropSteps += flags.find('d') != std::string::npos ? 'd' : '-';
    }
    // Both strings grow together, so one length check covers both. WriteMeasured indexes
    // characters 0 to 5 of each and relies on it.
    return film.zeroSteps.size() == 6;
}

} // namespace

bool LoadFilmSource(const std::string& path, FilmSource& film, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    // Keys the text leaves out keep the struct's defaults, and nothing survives from an earlier
    // load.
    film = FilmSource();
    film.id = BaseName(path);
    std::string line, chart;
    int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        // A # opens a comment only as the first non-blank character; after a value it stays part
        // of that value.
        if (Trim(line).empty() || Trim(line)[0] == '#')
            continue;
        std::string::size_type equals = line.find('=');
        if (equals == std::string::npos)
        {
            error = where + "expected key = value";
            return false;
        }
        std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        bool ok = true;
        if (key == "film")
            film.film = value;
        else if (key == "description")
            film.description = value;
        else if (key == "iso")
            film.iso = value;
        else if (key == "development")
            film.development = value;
        else if (key == "date")
            film.date = value;
        else if (key == "chart")
            chart = value;
        else if (key == "intensity")
            ok = ReadAll(value, film.intensity);
        else if (key == "sensitivity")
            ok = ReadAll(value, film.red, film.green, film.blue);
        else if (key == "infrared")
            ok = ReadAll(value, film.infrared);
        else if (key == "contrast")
            ok = ReadAll(value, film.contrast);
        else if (key == "fog")
            ok = ReadAll(value, film.fog);
        else if (key == "steps")
            ok = ReadSteps(value, film);
        else if (key == "grain.size")
            ok = ReadAll(value, film.grainSize);
        else if (key == "grain.strength")
            ok = ReadAll(value, film.grainStrength);
        else if (key == "grain.spread")
            ok = ReadAll(value, film.grainSpread);
        else if (key == "grain.width")
            ok = ReadAll(value, film.grainWidth);
        else if (key == "grain.height")
            ok = ReadAll(value, film.grainHeight);
        else if (key == "filter")
        {
            // Each filter line adds an entry, while a repeat of another key replaces the earlier
            // value. The name is read as one word, so it cannot hold spaces.
            FilterSource f;
            ok = ReadAll(value, f.name, f.red, f.green, f.blue);
            film.filters.push_back(f);
        }
        else
        {
            error = where + "unknown key '" + key + "'";
            return false;
        }
        if (!ok)
        {
            error = where + "malformed value for '" + key + "'";
            return false;
        }
    }
    // The chart name is kept as text until here so that a missing key, still empty, is refused
    // like an unknown name.
    if (chart != "standard" && chart != "IT8")
    {
        error = path + ": chart must be 'standard' or 'IT8'";
        return false;
    }
    film.it8Chart = chart == "IT8";
    if (film.film.empty() || film.iso.empty() || film.grainWidth == 0 || film.grainHeight == 0)
    {
        error = path + ": film, iso, grain.width and grain.height are required";
        return false;
    }
    // Only the sum of the sensitivities is tested, so 0.5 0.5 0 passes. GaussianKernel divides by
    // the square of the grain size, which therefore must not be zero.
    if (film.red + film.green + film.blue <= 0.0 || film.grainSize <= 0.0)
    {
        error = path + ": sensitivity and grain.size must be positive";
        return false;
    }
    return true;
}
