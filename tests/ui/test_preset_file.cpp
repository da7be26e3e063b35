/*
 * Tests the writing, reading and naming of preset files. Most tests put a gPreset or raw XML text
 * into a file, read it back and check the status, the message and the fields. A status of Loaded
 * replaces the whole preset, while Unreadable and Invalid must leave the caller's preset alone.
 * The tests share one folder that is not emptied between them, so each uses file names of its own.
 * That folder lies in the home folder, which the test main has to set up first.
 */
#include "ui/preset_file.h"

#include "engine/test_filter.h"
#include "tests/support/comma_locale.h"
#include "tests/support/save_failures.h"
#include "tests/ui/test_main.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
class PresetFile : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = uitest::HomeFolder() + "/preset-file-tests";
        std::filesystem::create_directories(folder.utf8_string());
    }

    wxString PathOf(const char* name) const
    {
        return gPresetPathIn(folder, name);
    }

    wxString WriteText(const char* name, const std::string& text) const
    {
        const wxString path = PathOf(name);
        std::ofstream(path.utf8_string()) << text;
        return path;
    }

    static std::string ReadText(const wxString& path)
    {
        std::ifstream in(path.utf8_string());
        std::stringstream text;
        // A file that cannot be opened gives an empty string and no error, so callers that need
        // the file check the write first.
        text << in.rdbuf();
        return text.str();
    }

    wxString folder;
};

// A preset with every section filled. Spectral and grain are on and dynamic is off, so that
// swapped switches show. The coordinates have at most three decimals, so the six that the file
// holds bring back the same doubles. The film factor is text with a comma, not a number.
gPreset FullPreset()
{
    gPreset preset;
    preset.hasFilm = true;
    preset.film = "Pan-100";
    preset.spectral.present = true;
    preset.spectral.enabled = true;
    preset.spectral.points = {{0.0, 0.5}, {0.25, 0.125}, {0.5, 0.75}, {1.0, 0.5}};
    preset.dynamic.present = true;
    preset.dynamic.enabled = false;
    preset.dynamic.attenuation = 35;
    preset.dynamic.points = {{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}};
    preset.grain.present = true;
    preset.grain.enabled = true;
    preset.grain.imageResolution = 75;
    preset.grain.filmFactor = "35,50";
    preset.grain.intensity = 140;
    return preset;
}

void ExpectPoints(const std::vector<gPresetPoint>& actual, const std::vector<gPresetPoint>& expected)
{
    // Stops here on a size mismatch, before the loop could index past the shorter list. It ends
    // only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_DOUBLE_EQ(actual[i].y, expected[i].y) << "point " << i;
    }
}

TEST_F(PresetFile, RoundTripKeepsEverySection)
{
    const gPreset written = FullPreset();
    const wxString path = PathOf("full");
    ASSERT_TRUE(gWritePresetFile(written, path));

    gPreset read;
    wxString error;
    ASSERT_EQ(gReadPresetFile(path, read, &error), gPresetReadStatus::Loaded) << error;
    EXPECT_TRUE(read.hasFilm);
    EXPECT_EQ(read.film, "Pan-100");
    EXPECT_TRUE(read.spectral.present);
    EXPECT_TRUE(read.spectral.enabled);
    ExpectPoints(read.spectral.points, written.spectral.points);
    EXPECT_TRUE(read.dynamic.present);
    EXPECT_FALSE(read.dynamic.enabled);
    EXPECT_TRUE(read.dynamic.hasAttenuation);
    EXPECT_EQ(read.dynamic.attenuation, 35);
    ExpectPoints(read.dynamic.points, written.dynamic.points);
    EXPECT_TRUE(read.grain.present);
    EXPECT_TRUE(read.grain.enabled);
    EXPECT_TRUE(read.grain.hasImageResolution);
    EXPECT_EQ(read.grain.imageResolution, 75);
    EXPECT_EQ(read.grain.filmFactor, "35,50");
    EXPECT_TRUE(read.grain.hasIntensity);
    EXPECT_EQ(read.grain.intensity, 140);
}

TEST_F(PresetFile, WritesTheDocumentLayoutOthersRead)
{
    const wxString path = PathOf("layout");
    ASSERT_TRUE(gWritePresetFile(FullPreset(), path));
    const std::string text = ReadText(path);

    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>", 0), 0u) << text;
    const char* inOrder[] = {"<MezzotonePreset>",
                             "<!--",
                             "<General>",
                             "<version>133</version>",
                             "<film>Pan-100</film>",
                             "<Spectral Enabled=\"1\">",
                             "<Point x=\"0.250000\" y=\"0.125000\" />",
                             "<Dynamic Enabled=\"0\" Attenuation=\"35\">",
                             "<Grain Enabled=\"1\" ImageRes=\"75\" FilmFactor=\"35,50\" Intensity=\"140\" />"};
    size_t at = 0;
    // Each search starts where the last piece was found, so a piece that exists but comes too
    // early counts as missing.
    for (const char* piece : inOrder)
    {
        const size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " missing or out of order in\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("<Point x=\"0.500000\" y=\"0.750000\" />") != std::string::npos, true);
}

TEST_F(PresetFile, OnlyGeneralWhenNothingIsChosen)
{
    const wxString path = PathOf("bare");
    ASSERT_TRUE(gWritePresetFile(gPreset(), path));
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("<film"), std::string::npos);
    // The names are searched without an opening bracket, so they may not appear anywhere, the
    // file's comment included.
    EXPECT_EQ(text.find("Spectral"), std::string::npos);
    EXPECT_EQ(text.find("Dynamic"), std::string::npos);
    EXPECT_EQ(text.find("Grain"), std::string::npos);

    // Starting from a full preset shows that loading clears the sections the file lacks.
    gPreset read = FullPreset();
    ASSERT_EQ(gReadPresetFile(path, read, nullptr), gPresetReadStatus::Loaded);
    EXPECT_FALSE(read.hasFilm);
    EXPECT_FALSE(read.spectral.present);
    EXPECT_FALSE(read.dynamic.present);
    EXPECT_FALSE(read.grain.present);
}

// The writer still puts out a film element, but the reader takes an empty name as no film, so
// hasFilm does not survive the round trip.
TEST_F(PresetFile, FilmStoredWithoutSelectionReadsAsNoFilm)
{
    gPreset preset;
    preset.hasFilm = true; // "Save Film Type" with no film selected
    const wxString path = PathOf("nofilm");
    ASSERT_TRUE(gWritePresetFile(preset, path));
    EXPECT_NE(ReadText(path).find("<film"), std::string::npos);
    gPreset read;
    ASSERT_EQ(gReadPresetFile(path, read, nullptr), gPresetReadStatus::Loaded);
    EXPECT_FALSE(read.hasFilm);
}

TEST_F(PresetFile, NumbersIgnoreTheUserLocale)
{
    // A process locale with a decimal comma must change neither what is
    // written nor what is read.
    const wxString path = PathOf("locale");
    bool written = false;
    gPreset read;
    gPresetReadStatus status{};
    {
        // Writing and reading both happen while the comma locale is active, and the block ends
        // before the checks, so that they run in the usual locale again.
        testsupport::ProcessCommaLocale comma((uitest::HomeFolder() + "/locales").utf8_string());
        if (!comma.Active())
            GTEST_SKIP() << "no locale with a decimal comma can be used";
        // Proves that the C library really prints a comma now; otherwise the test could pass
        // without testing anything.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_EQ(std::string(probe), "0,5");

        written = gWritePresetFile(FullPreset(), path);
        status = gReadPresetFile(path, read, nullptr);
    }

    ASSERT_TRUE(written);
    EXPECT_NE(ReadText(path).find("x=\"0.250000\""), std::string::npos);
    ASSERT_EQ(status, gPresetReadStatus::Loaded);
    EXPECT_DOUBLE_EQ(read.spectral.points[1].x, 0.25);
}

// The fourth point lacks y, so reading stops there: the three before it are kept, and the complete
// point after it is dropped too. Three are enough for a curve. If the first point were the
// incomplete one, none would be left and the preset would be refused, as a BrokenPreset case
// checks.
TEST_F(PresetFile, PointWithoutYEndsThePoints)
{
    const wxString path = WriteText("short", R"(<MezzotonePreset><General/>
        <Spectral Enabled="1"><Point x="0" y="0.1"/><Point x="0.3" y="0.2"/><Point x="0.6" y="0.3"/>
        <Point x="0.8"/><Point x="1" y="1"/></Spectral></MezzotonePreset>)");
    gPreset read;
    ASSERT_EQ(gReadPresetFile(path, read, nullptr), gPresetReadStatus::Loaded);
    ExpectPoints(read.spectral.points, {{0, 0.1}, {0.3, 0.2}, {0.6, 0.3}});
}

// Enabled="true" reads as off. The grain section itself counts as present, and attributes the file
// lacks leave their has flags false or their text empty, so a caller can tell absent from zero.
TEST_F(PresetFile, MissingEnabledSwitchesTheStageOffAndAbsentAttributesStayAbsent)
{
    const wxString path = WriteText("grainonly", R"(<MezzotonePreset><General/>
        <Grain Enabled="true"/></MezzotonePreset>)");
    gPreset read;
    ASSERT_EQ(gReadPresetFile(path, read, nullptr), gPresetReadStatus::Loaded);
    EXPECT_TRUE(read.grain.present);
    EXPECT_FALSE(read.grain.enabled); // only "1" is true
    EXPECT_FALSE(read.grain.hasImageResolution);
    EXPECT_TRUE(read.grain.filmFactor.empty());
    EXPECT_FALSE(read.grain.hasIntensity);
}

// A preset that cannot be read is refused like a broken one, never taken
// for an empty preset.
TEST_F(PresetFile, UnreadableFilesAreRefusedWithTheReason)
{
    // WriteText runs while the table is built, so three of the files exist before the loop. PathOf
    // only makes a path, so "missing" must not be written by any test.
    const struct
    {
        wxString path;
        const char* reason;
    } cases[] = {
        {PathOf("missing"), "cannot be read"},
        {WriteText("empty", ""), "is empty"},
        {WriteText("notxml", "this is not XML <"), "not readable XML"},
        {WriteText("otherroot", "<Other><General/></Other>"), "MezzotonePreset is missing"},
    };
    for (const auto& unreadable : cases)
    {
        gPreset read;
        read.film = "untouched";
        wxString error;
        // Unreadable means that no preset document was found at all; a document with bad contents
        // answers Invalid instead.
        EXPECT_EQ(gReadPresetFile(unreadable.path, read, &error), gPresetReadStatus::Unreadable);
        EXPECT_TRUE(error.StartsWith("Invalid preset file.")) << error;
        EXPECT_NE(error.Find(unreadable.reason), wxNOT_FOUND) << error;
        EXPECT_EQ(read.film, "untouched");
    }
}

// About 29 bytes a point make some 145,000 bytes, under the 256 KB limit, so the count is what
// refuses the file. The message gives the full 5000, so counting does not stop at the eleventh
// point.
TEST_F(PresetFile, TooManyPointsAreCountedInTheMessage)
{
    std::string points;
    for (int i = 0; i < 5000; ++i)
        points += "<Point x=\"" + std::to_string(i / 5000.0) + "\" y=\"0.5\"/>";
    const wxString path =
        WriteText("crowded", "<MezzotonePreset><General/><Spectral>" + points + "</Spectral></MezzotonePreset>");
    gPreset read;
    wxString error;
    EXPECT_EQ(gReadPresetFile(path, read, &error), gPresetReadStatus::Invalid);
    EXPECT_NE(error.Find("Spectral holds 5000 points; a curve has at most 10."), wxNOT_FOUND) << error;
}

// A preset is a file users exchange: one nested deep enough to exhaust the
// XML reader's stack, or larger than any preset can honestly be, is refused
// as unreadable before it is parsed, and the message says which. The deep one
// is read in a child process.
TEST_F(PresetFile, DeepOrOversizedPresetsAreRefusedAsUnreadable)
{
    // 20,000 tags of 10 bytes come to about 195 KB. They are never closed either, yet the message
    // must name the depth.
    std::string deep = "<MezzotonePreset><General/>";
    // Within the size limit, so that the depth is what refuses it.
    for (int i = 0; i < 20000; ++i)
        deep += "<Spectral>";
    const wxString deepPath = WriteText("deep", deep);
    // The bulk is 300 KB of spaces in a comment, so the document is shallow and well formed and
    // only its size can refuse it.
    const wxString largePath =
        WriteText("large", "<MezzotonePreset><General/><!--" + std::string(300 * 1024, ' ') + "--></MezzotonePreset>");
    const struct
    {
        wxString path;
        const char* reason;
    } cases[] = {
        {deepPath, "nests its elements more than 16 deep, deeper than any preset."},
        {largePath, "holds more than 256 KB, more than any preset."},
    };
    // In this style the child starts the program again and runs this test from the top, so it
    // writes its own copies of both files before reading one.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child's variables are lost to the parent, so its verdict travels as the exit code: 0
    // only if both the status and the message fit. A crash gives no such code and fails the test.
    for (const auto& refused : cases)
        EXPECT_EXIT(
            {
                gPreset read;
                wxString error;
                const bool said = gReadPresetFile(refused.path, read, &error) == gPresetReadStatus::Unreadable &&
                                  error.Find(refused.reason) != wxNOT_FOUND;
                std::exit(said ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << refused.path;
}

// A write that fails part-way (a file-size limit, a full disk) answers false
// and leaves the preset that was there.
TEST_F(PresetFile, AWriteThatFailsPartWayKeepsThePreviousPreset)
{
    const wxString path = PathOf("kept");
    ASSERT_TRUE(gWritePresetFile(FullPreset(), path));
    const std::string previous = ReadText(path);
    // Counts entries whose names begin with a dot, the form a temporary file left by a broken
    // write would have.
    const auto leftovers = [](const std::string& folder) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string()[0] == '.' ? 1 : 0;
        return count;
    };
    gPreset changed = FullPreset();
    changed.grain.intensity = 20;
    bool written = true;
    {
        // 200 bytes are fewer than the document needs, so the write breaks off in the middle. The
        // limit ends with the block, before the checks.
        testsupport::FileSizeLimit limit(200);
        ASSERT_TRUE(limit.Active());
        written = gWritePresetFile(changed, path);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(path), previous);
    EXPECT_EQ(leftovers(folder.utf8_string()), 0);

    const std::filesystem::path mountPoint = std::filesystem::path(folder.utf8_string()) / "disk";
    std::filesystem::create_directories(mountPoint);
    std::string message;
    // The same check on a disk with no room left. The steps report by text, where empty means
    // success, because gtest's ASSERT macros cannot be used in a function that returns a value.
    const auto run = testsupport::RunOnSmallDisk(
        mountPoint.string(), 256 * 1024,
        [&](const std::string& disk) -> std::string {
            const wxString onDisk = gPresetPathIn(wxString::FromUTF8(disk), "kept");
            if (!gWritePresetFile(FullPreset(), onDisk))
                return "the first write failed";
            if (!testsupport::FillDisk(disk, 0))
                return "the disk did not fill";
            if (gWritePresetFile(changed, onDisk))
                return "the write onto the full disk reported success";
            // The previous text came from a file in another folder, so this relies on equal
            // presets giving equal bytes.
            if (ReadText(onDisk) != previous)
                return "the previous preset changed";
            if (leftovers(disk) != 0)
                return "a temporary file was left behind";
            return std::string();
        },
        &message);
    std::filesystem::remove(mountPoint);
    // Mounting needs rights that not every machine grants; the file-size half has already run by
    // then.
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
}

struct BrokenCase
{
    const char* name;
    const char* body; // inside <MezzotonePreset>
};

// Cases print as their names, so that test names stay the same between builds.
void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenPreset : public PresetFile, public testing::WithParamInterface<BrokenCase>
{
};

// These documents are readable XML with the right root, so the answer is Invalid, and the preset
// passed in must stay as it was.
TEST_P(BrokenPreset, IsRefusedWithAMessageAndNothingOfItIsKept)
{
    const std::string text = std::string("<MezzotonePreset>") + GetParam().body + "</MezzotonePreset>";
    const wxString path = WriteText(GetParam().name, text);
    gPreset read;
    read.film = "untouched";
    wxString error;
    EXPECT_EQ(gReadPresetFile(path, read, &error), gPresetReadStatus::Invalid);
    EXPECT_TRUE(error.StartsWith("Invalid preset file.")) << error;
    EXPECT_EQ(read.film, "untouched");
}

// Three points are the fewest a curve may have; the TwoPoints case below is refused.
const char* const kThreePoints = R"(<Point x="0" y="0"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/>)";

// Several cases stand just outside a range whose inside another test accepts: attenuation 101
// against 100, intensity -5 against 0, eleven points against ten. Points 0.00005 apart are
// refused, while points 0.0002 apart or at exactly the same x pass. A decimal comma is wrong in a
// coordinate but right in the film factor. The lambda at the end names each test after its case,
// so the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPreset,
    testing::Values(
        BrokenCase{"NoGeneral", R"(<Spectral Enabled="1"><Point x="0" y="0"/></Spectral>)"},
        BrokenCase{"SpectralWithoutPoints", R"(<General/><Spectral Enabled="1"/>)"},
        BrokenCase{"TwoPoints", R"(<General/><Dynamic><Point x="0" y="0"/><Point x="1" y="1"/></Dynamic>)"},
        BrokenCase{
            "FirstPointIncomplete",
            R"(<General/><Spectral><Point y="0"/><Point x="0" y="0"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/></Spectral>)"},
        BrokenCase{
            "CoordinateAboveOne",
            R"(<General/><Spectral><Point x="0" y="0"/><Point x="0.5" y="1.5"/><Point x="1" y="1"/></Spectral>)"},
        BrokenCase{
            "NegativeCoordinate",
            R"(<General/><Spectral><Point x="-0.1" y="0"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/></Spectral>)"},
        BrokenCase{
            "NotANumber",
            R"(<General/><Dynamic><Point x="0" y="nan"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/></Dynamic>)"},
        BrokenCase{
            "Infinite",
            R"(<General/><Dynamic><Point x="inf" y="0"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/></Dynamic>)"},
        BrokenCase{
            "DecimalComma",
            R"(<General/><Dynamic><Point x="0,5" y="0"/><Point x="0.6" y="0.5"/><Point x="1" y="1"/></Dynamic>)"},
        BrokenCase{
            "TextForNumber",
            R"(<General/><Spectral><Point x="zero" y="0"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/></Spectral>)"},
        BrokenCase{"AttenuationAbove100",
                   R"(<General/><Dynamic Attenuation="101">)"
                   "<Point x=\"0\" y=\"0\"/><Point x=\"0.5\" y=\"0.5\"/><Point x=\"1\" y=\"1\"/></Dynamic>"},
        BrokenCase{"AttenuationNotWhole",
                   R"(<General/><Dynamic Attenuation="12.5">)"
                   "<Point x=\"0\" y=\"0\"/><Point x=\"0.5\" y=\"0.5\"/><Point x=\"1\" y=\"1\"/></Dynamic>"},
        BrokenCase{"ImageResolutionTooLow", R"(<General/><Grain Enabled="1" ImageRes="10"/>)"},
        BrokenCase{"IntensityAbove200", R"(<General/><Grain Enabled="1" Intensity="201"/>)"},
        BrokenCase{"IntensityNegative", R"(<General/><Grain Intensity="-5"/>)"},
        BrokenCase{"FilmFactorZero", R"(<General/><Grain FilmFactor="0"/>)"},
        BrokenCase{"FilmFactorAbove100", R"(<General/><Grain FilmFactor="150"/>)"},
        BrokenCase{"FilmFactorInfinite", R"(<General/><Grain FilmFactor="inf"/>)"},
        BrokenCase{"FilmFactorText", R"(<General/><Grain FilmFactor="large"/>)"},
        // Passes as a positive number, but the film-size field refuses it.
        BrokenCase{"FilmFactorVanishinglySmall", R"(<General/><Grain FilmFactor="1e-300"/>)"},
        // What the editors cannot make: points a hair apart, and more nodes
        // than they hold.
        BrokenCase{"PointsAHairApart", R"(<General/><Dynamic><Point x="0" y="0"/><Point x="1e-20" y="1"/>)"
                                       R"(<Point x="2e-20" y="0"/><Point x="1" y="1"/></Dynamic>)"},
        BrokenCase{"PointsCloserThanAPixel", R"(<General/><Spectral><Point x="0" y="0.5"/><Point x="0.5" y="0.5"/>)"
                                             R"(<Point x="0.50005" y="0.9"/><Point x="1" y="0.5"/></Spectral>)"},
        BrokenCase{"ElevenPoints",
                   R"(<General/><Dynamic><Point x="0" y="0"/><Point x="0.1" y="0.1"/><Point x="0.2" y="0.2"/>)"
                   R"(<Point x="0.3" y="0.3"/><Point x="0.4" y="0.4"/><Point x="0.5" y="0.5"/><Point x="0.6" y="0.6"/>)"
                   R"(<Point x="0.7" y="0.7"/><Point x="0.8" y="0.8"/><Point x="0.9" y="0.9"/><Point x="1" y="1"/>)"
                   R"(</Dynamic>)"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// The highest attenuation, an intensity of 0 and a film factor with a decimal comma all pass. The
// film factor is checked as a number but kept as text, so its surrounding spaces come back.
TEST_F(PresetFile, ValidEdgeValuesAreAccepted)
{
    const std::string text =
        std::string(R"(<MezzotonePreset><General><film>X</film></General>
        <Dynamic Enabled="1" Attenuation="100">)") +
        kThreePoints +
        R"(</Dynamic><Grain Enabled="1" ImageRes="104" FilmFactor=" 12,5 " Intensity="0"/></MezzotonePreset>)";
    gPreset read;
    wxString error;
    ASSERT_EQ(gReadPresetFile(WriteText("edges", text), read, &error), gPresetReadStatus::Loaded) << error;
    EXPECT_EQ(read.dynamic.attenuation, 100);
    EXPECT_EQ(read.grain.imageResolution, 104);
    EXPECT_EQ(read.grain.filmFactor, " 12,5 ");
    EXPECT_EQ(read.grain.intensity, 0);
}

// Ten points a pixel apart, and two at one x (a film's curve has them when a
// patch lies at hue 0), are what the editors can hold.
TEST_F(PresetFile, CurvesTheEditorsCanMakeAreAccepted)
{
    std::string points;
    // Nine points at 0, 0.1 and so on to 0.8; the tenth follows at 0.8002, only 0.0002 further.
    for (int i = 0; i < 9; ++i)
        points += "<Point x=\"" + std::to_string(0.1 * i) + "\" y=\"0.5\"/>";
    const std::string text =
        "<MezzotonePreset><General/><Spectral Enabled=\"1\">" + points +
        R"(<Point x="0.8002" y="0.5"/></Spectral><Dynamic>)" +
        R"(<Point x="0" y="0"/><Point x="0" y="0.2"/><Point x="0.5" y="0.5"/><Point x="1" y="1"/></Dynamic>)" +
        "</MezzotonePreset>";
    gPreset read;
    wxString error;
    ASSERT_EQ(gReadPresetFile(WriteText("editors", text), read, &error), gPresetReadStatus::Loaded) << error;
    EXPECT_EQ(read.spectral.points.size(), 10u);
    EXPECT_EQ(read.dynamic.points.size(), 4u);
}

// Every text the program writes comes back as it was, and a preset read and
// written again gives the same file.
TEST_F(PresetFile, TextsReadBackByteForByte)
{
    // Texts an XML reader could easily change: double, leading and trailing spaces, a tab, letters
    // outside ASCII, markup characters, and a byte order mark at the start.
    const char* const films[] = {"Pan  100", " lead and trail ", "Négatif\tÜber & <b>",
                                 "\xEF\xBB\xBF"
                                 "marked"};
    for (const char* film : films)
    {
        gPreset written = FullPreset();
        written.film = wxString::FromUTF8(film);
        written.grain.filmFactor = " 35,50 ";
        const wxString path = PathOf("texts");
        ASSERT_TRUE(gWritePresetFile(written, path));
        const std::string first = ReadText(path);

        gPreset read;
        wxString error;
        ASSERT_EQ(gReadPresetFile(path, read, &error), gPresetReadStatus::Loaded) << error;
        EXPECT_EQ(read.film.utf8_string(), std::string(film));
        EXPECT_EQ(read.grain.filmFactor, " 35,50 ");
        ASSERT_TRUE(gWritePresetFile(read, path));
        EXPECT_EQ(ReadText(path), first) << film;
    }
}

// The curves of every film of the sample pack, with each of its colour
// filters, are what the editors hold after choosing it: saved, they load.
TEST_F(PresetFile, EverySampleFilmsCurvesSaveAndLoad)
{
    TestFilter filter;
    // Also guards the loops: with no films loaded they would pass without checking anything.
    ASSERT_EQ(filter.films.Load(MZ_BUILD_DIR "/app/Data/Films"), 5);
    for (int film = 0; film < filter.films.GetCount(); ++film)
    {
        gFilmRecord* record = filter.films.Film(film);
        // Starts at -1, which is no index into the list, so each film is also tried without any of
        // its listed filters.
        for (int colourFilter = -1; colourFilter < record->filters.GetCount(); ++colourFilter)
        {
            // ComputeSpectralCurve is given only the film record, so the colour filter has to be
            // set in current first.
            filter.current.film = film;
            filter.current.filter = colourFilter;
            filter.ComputeSpectralCurve(record);
            gPreset preset = FullPreset();
            preset.film = record->id;
            gPresetCurveSection* const sections[] = {&preset.spectral, &preset.dynamic};
            for (gPresetCurveSection* section : sections)
            {
                const gCurve& curve =
                    section == &preset.spectral ? filter.current.spectralCurve : filter.current.toneCurve;
                section->points.clear();
                for (int i = 0; i < curve.GetCount(); ++i)
                    section->points.push_back({curve.GetX(i), curve.GetY(i)});
            }
            const wxString path = PathOf("film");
            ASSERT_TRUE(gWritePresetFile(preset, path));
            gPreset read;
            wxString error;
            EXPECT_EQ(gReadPresetFile(path, read, &error), gPresetReadStatus::Loaded)
                << record->id << " " << colourFilter << ": " << error;
        }
    }
}

// The separators are dropped without a substitute; spaces, stars and question marks stay.
TEST(PresetName, RemovesTheFiveSeparatorsOnly)
{
    EXPECT_EQ(gCleanPresetName("a:b>c<d/e\\f"), "abcdef");
    EXPECT_EQ(gCleanPresetName(" warm tone "), " warm tone ");
    EXPECT_EQ(gCleanPresetName("Alvena*?"), "Alvena*?");
}

// Cleaning comes first, then the check: "../" becomes ".." and is refused, "/.hidden" becomes
// ".hidden" and is refused for its leading dot, but "a/../b" becomes "a..b", which is a plain
// name.
TEST(PresetName, RefusesEmptyAndDotNames)
{
    EXPECT_FALSE(gIsValidPresetName(""));
    EXPECT_FALSE(gIsValidPresetName("."));
    EXPECT_FALSE(gIsValidPresetName(".."));
    EXPECT_FALSE(gIsValidPresetName(gCleanPresetName("/.hidden")));
    EXPECT_FALSE(gIsValidPresetName(gCleanPresetName("../")));
    EXPECT_TRUE(gIsValidPresetName("warm.v2"));
    EXPECT_TRUE(gIsValidPresetName(gCleanPresetName("a/../b")));
}

// A folder of its own keeps presets from other tests out of the list. The extension is matched
// without regard to case and must be the last one, and a folder bearing it does not count. A
// folder that does not exist gives an empty list.
TEST_F(PresetFile, ListsPresetNamesSortedWithoutExtension)
{
    const wxString listed = folder + "/listing";
    std::filesystem::create_directories(listed.utf8_string());
    for (const char* name : {"b.mzpreset", "A.two.MZPRESET", "c.xml", "d.mzpreset.bak"})
        std::ofstream((listed + "/" + name).utf8_string()) << "<x/>";
    std::filesystem::create_directories((listed + "/folder.mzpreset").utf8_string());

    const std::vector<wxString> names = gListPresetNames(listed);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "A.two");
    EXPECT_EQ(names[1], "b");
    EXPECT_TRUE(gListPresetNames(folder + "/nowhere").empty());
}
} // namespace
