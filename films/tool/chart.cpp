/*
 * Reads a 24-patch Lab chart from text and derives two patch lists from it. LoadReferenceChart
 * keeps the file's line order, and both builders depend on it: StandardChartSamples picks patches
 * by position, while It8Chart copies them all, then appends computed patches and seven found by
 * name. Load successfully before calling either builder.
 */
#include "chart.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{

const double kPi = 3.14159265358979323846;

const ChartPatch* Find(const std::vector<ChartPatch>& patches, const char* name)
{
    for (const ChartPatch& p : patches)
        if (p.name == name)
            return &p;
    return nullptr;
}

} // namespace

double ChartPatch::Chroma() const
{
    return std::sqrt(a * a + b * b);
}

double ChartPatch::Hue() const
{
    // atan2 gives -180 to 180 degrees, so negatives gain a full turn: a = 0, b = -10 gives -90,
    // hence 270.
    double h = std::atan2(b, a) * 180.0 / kPi;
    return h < 0.0 ? h + 360.0 : h;
}

bool LoadReferenceChart(const std::string& path, std::vector<ChartPatch>& patches, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    // Cleared only once the file is open: an unreadable file leaves the caller's list alone, but a
    // later failure leaves the patches read so far.
    patches.clear();
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        std::string::size_type hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        ChartPatch p;
        // Blank and comment-only lines have no name and are skipped.
        if (!(fields >> p.name))
            continue;
        if (!(fields >> p.L >> p.a >> p.b))
        {
            error = path + ":" + std::to_string(lineNumber) + ": expected name L a b";
            return false;
        }
        patches.push_back(p);
    }
    if (patches.size() != 24)
    {
        error = path + ": expected 24 patches";
        return false;
    }
    return true;
}

std::vector<ChartPatch> StandardChartSamples(const std::vector<ChartPatch>& reference)
{
    // Positions 12 to 17; needs at least 18 entries, which the loader's count of 24 ensures.
    return std::vector<ChartPatch>(reference.begin() + 12, reference.begin() + 18);
}

std::vector<ChartPatch> It8Chart(const std::vector<ChartPatch>& reference)
{
    std::vector<ChartPatch> chart(reference.begin(), reference.end());

    // 12 hues x 3 chromas x 5 lightnesses = 180 grid patches.
    const double chromas[] = {20.0, 40.0, 60.0};
    const double lightnesses[] = {30.0, 45.0, 60.0, 75.0, 90.0};
    for (int hue = 0; hue < 12; ++hue)
    {
        double angle = (15.0 + 30.0 * hue) * kPi / 180.0;
        for (double c : chromas)
            for (double l : lightnesses)
            {
                ChartPatch p;
                p.name = "grid_h" + std::to_string(15 + 30 * hue) + "_c" + std::to_string(int(c)) + "_l" +
                         std::to_string(int(l));
                p.L = l;
                p.a = c * std::cos(angle);
                p.b = c * std::sin(angle);
                chart.push_back(p);
            }
    }
    // A 17-step neutral ramp fills the grid to 221 patches.
    for (int i = 0; i < 17; ++i)
    {
        ChartPatch p;
        p.name = "ramp_" + std::to_string(i);
        // Steps of 5.625 from 5 to 95, with i = 8 giving 50; a and b stay 0, hence neutral.
        p.L = 5.0 + 90.0 * i / 16.0;
        chart.push_back(p);
    }
    for (const char* name : {"blue", "green", "red", "orange_yellow", "yellow", "magenta", "cyan"})
        chart.push_back(*Find(reference, name));
    return chart;
}
