#pragma once
// The text description of one sample film ("key = value" lines, '#' starts a
// comment), from which the tool writes the film's ".info" and ".grain".

#include <string>
#include <vector>

struct FilterSource
{
    std::string name;
    double red = 1.0, green = 1.0, blue = 1.0; // transmission of each primary
};

struct FilmSource
{
    std::string id; // the source's file name without extension
    std::string film, description, iso, development, date;
    bool it8Chart = false;
    int intensity = 100;

    double red = 1.0 / 3, green = 1.0 / 3, blue = 1.0 / 3; // relative sensitivity
    double infrared = 0.0;                                 // extra response of foliage-like hues
    double contrast = 0.0;                                 // mid-tone contrast of the characteristic curve
    double fog = 0.0;                                      // base-plus-fog lift, lightness fraction

    std::string zeroSteps = "------"; // per grey step, lightest first: 'z' or '-'
    std::string dropSteps = "------"; // per grey step: 'd' or '-'

    double grainSize = 1.0;      // Gaussian sigma in sample pixels
    double grainStrength = 10.0; // standard deviation in grey levels
    double grainSpread = 0.05;   // measured grain spread (mx - mn) at mid grey
    unsigned grainWidth = 0, grainHeight = 0;

    std::vector<FilterSource> filters;
};

// False with a message naming the file and line when the text is malformed
// or a required key is missing.
bool LoadFilmSource(const std::string& path, FilmSource& film, std::string& error);
