/*
 * Builds film descriptions as XML text and writes them to disk for tests. The two Valid functions
 * join the sections made by the helpers in a fixed order, with values computed from the sample
 * index, so equal arguments give equal text. A test can pass that text through Edit to change one
 * spot, then hand it to TempPack, which writes it below its own folder. Problems are reported as
 * test failures, not as return values.
 */
#include "film_pack_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Four decimals keep the steps of 0.001 and 0.003 distinct, and fix the spelling a search text for
// Edit must match: 0.3 becomes "0.3000".
std::string Real(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

std::string General(const std::string& film, unsigned width, unsigned height)
{
    // The literal breaks after \xB0 because a hex escape would take the following C as another
    // digit.
    return "  <General>\n"
           "    <version>100</version>\n"
           "    <film>" +
           film +
           "</film>\n"
           "    <description>Test film</description>\n"
           "    <iso>400</iso>\n"
           "    <development>Developer 1+1, 9 min at 20 \xC2\xB0"
           "C</development>\n"
           "    <date>2026-01-01</date>\n"
           "    <density>4000</density>\n"
           "    <sampleWidth>" +
           std::to_string(width) +
           "</sampleWidth>\n"
           "    <sampleHeight>" +
           std::to_string(height) +
           "</sampleHeight>\n"
           "    <intensity>100</intensity>\n"
           "  </General>\n";
}

std::string Patches(int count)
{
    std::string text;
    // The hue is the middle of one of six equal sectors and repeats every six patches: i = 0 gives
    // 0.0833, i = 5 gives 0.9167, i = 6 gives 0.0833 again.
    for (int i = 0; i < count; ++i)
        text += "    <cSample L=\"" + Real(0.3 + 0.001 * i) + "\" a=\"0.2\" b=\"-0.1\" c=\"" + Real(0.22) + "\" h=\"" +
                Real((i % 6 + 0.5) / 6.0) + "\"/>\n";
    return text;
}

std::string Dynamic()
{
    std::string text = "  <Dynamic>\n";
    for (int i = 0; i < 6; ++i)
        text += "    <dSample zero=\"no\" drop=\"no\"/>\n";
    return text + "  </Dynamic>\n";
}

std::string Measured(int count)
{
    std::string text = "  <Measured>\n";
    for (int i = 0; i < count; ++i)
        text += "    <dSample L=\"" + Real(0.2 + 0.003 * i) + "\" mx=\"0.6\" mn=\"0.5\"/>\n";
    return text + "  </Measured>\n";
}

std::string Filters(int count)
{
    std::string text = "  <Filters>\n    <Filter name=\"Yellow\">\n";
    for (int i = 0; i < count; ++i)
        text += "      <dSample L=\"" + Real(0.25 + 0.003 * i) + "\"/>\n";
    return text + "    </Filter>\n  </Filters>\n";
}

} // namespace

std::string ValidInfo(const std::string& film, unsigned width, unsigned height)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FilmData>\n" + General(film, width, height) +
           "  <SpectralChart type=\"24\">\n" + Patches(6) + "  </SpectralChart>\n" + Dynamic() + Measured(24) +
           Filters(24) + "</FilmData>\n";
}

// Only the chart follows `patches`; the other two lists stay at 228, so another count makes them
// disagree.
std::string ValidIt8Info(const std::string& film, int patches)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FilmData>\n" + General(film, 2362, 1732) +
           "  <SpectralChart type=\"IT8\">\n" + Patches(patches) + "  </SpectralChart>\n" + Dynamic() + Measured(228) +
           Filters(228) + "</FilmData>\n";
}

std::string Edit(std::string text, const std::string& from, const std::string& to)
{
    std::string::size_type at = text.find(from);
    // EXPECT does not stop the function, so a missing `from` fails the test and the text comes
    // back unchanged.
    EXPECT_NE(at, std::string::npos) << "the description holds no '" << from << "'";
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TempPack::TempPack()
{
    // `root` is already filled from `folder`, which is declared before it.
    EXPECT_FALSE(root.empty());
}

void TempPack::AddFilm(const std::string& folder, const std::string& id, const std::string& info, bool withGrain)
{
    WriteFile(folder + "/" + id + ".info", info);
    if (withGrain)
        WriteFile(folder + "/" + id + ".grain", "");
}

void TempPack::WriteFile(const std::string& relativePath, const std::string& bytes)
{
    fs::path path = fs::path(root) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // ASSERT needs a void function and leaves only this one; the caller runs on.
    ASSERT_TRUE(out.good()) << path;
}
