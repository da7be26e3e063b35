#pragma once
// Colour-chart patches for the sample film pack: the 24-patch chart read from
// its reference text, and the 228-patch IT8-style layout built around it.

#include <string>
#include <vector>

struct ChartPatch
{
    std::string name;
    double L = 0.0; // CIE L*, 0..100
    double a = 0.0;
    double b = 0.0;

    double Chroma() const; // CIE C*ab
    double Hue() const;    // CIE hab in degrees, 0 up to 360
};

// Reads "name L a b" lines ('#' starts a comment). False with a message when
// the file cannot be read or a line is malformed.
bool LoadReferenceChart(const std::string& path, std::vector<ChartPatch>& patches, std::string& error);

// The six chromatic patches of the 24-patch chart (blue, green, red, yellow,
// magenta, cyan), the ones a "standard" description lists.
std::vector<ChartPatch> StandardChartSamples(const std::vector<ChartPatch>& reference);

// The IT8-style chart of 228 patches: the 24 reference patches first (so the
// grey steps sit at 18 to 23), a hue x chroma x lightness grid with a neutral
// ramp, and the chromatic primaries at 221 to 227 (224 holds orange-yellow).
std::vector<ChartPatch> It8Chart(const std::vector<ChartPatch>& reference);
