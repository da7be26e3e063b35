/*
 * Loads film packs through gFilmCollection and checks which descriptions are accepted, how their
 * fields are read and in what order the films come out. Most tests take a valid description,
 * change one fragment of its text with Edit, write it into a temporary pack and call Load, which
 * returns the number of films kept. The films are then read by index, in display name order. The
 * same pack is used to show how far a fault reaches: one description, or the rest of its folder.
 * The last test loads the ready-made sample pack in the build directory instead.
 */
#include "engine/film_database.h"
#include "film_pack_builder.h"
#include "tests/support/comma_locale.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The two literals are joined at compile time, so MZ_BUILD_DIR has to expand to a string literal.
// The pack must already be in the build directory when SamplePackLoadsWithEverySizeAndFilter runs.
const char* const kSamplePack = MZ_BUILD_DIR "/app/Data/Films";

// One row of the acceptance table. The description is held as a function, so its text, over 8 MB
// in one case, is built only when that row is tested.
struct LoadCase
{
    const char* name;
    std::function<std::string()> info;
    bool loads;
};

// The common starting point of the table. The cases search it for exact fragments such as
// <version>100<, so a change to the text of ValidInfo has to be carried over to them.
std::string Valid()
{
    return ValidInfo("Film");
}

// The ids of the films a pack loads, sorted by display name.
std::vector<std::string> LoadedIds(const TempPack& pack)
{
    // The ids are read back by index rather than taken from Load's count, so a test can tell which
    // films were kept and in which order.
    gFilmCollection films;
    films.Load(pack.Path());
    std::vector<std::string> ids;
    for (int i = 0; i < films.GetCount(); ++i)
        ids.push_back(std::string(films.Film(i)->id.utf8_str()));
    return ids;
}

// Callers that aim for a total subtract what the valid description already holds: 1024 - 24 more
// values bring Measured to exactly 1024. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// One description per case, alone in its folder.
const std::vector<LoadCase>& LoadCases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Edit changes the first match only: removing one grey-step flag of six leaves five.
    // Limits are tested in pairs where possible, the last value accepted beside the first one
    // refused, such as intensity 200 and 201 or nesting 16 and 17 deep.
    static const std::vector<LoadCase> cases = {
        {"complete", [] { return Valid(); }, true},
        {"version 100", [] { return Edit(Valid(), "<version>100<", "<version>100<"); }, true},
        {"version 101", [] { return Edit(Valid(), "<version>100<", "<version>101<"); }, false},
        {"version not a number", [] { return Edit(Valid(), "<version>100<", "<version>new<"); }, true},
        {"no version", [] { return Edit(Valid(), "<version>100</version>", ""); }, false},
        {"no date", [] { return Edit(Valid(), "<date>2026-01-01</date>", ""); }, false},
        {"no density", [] { return Edit(Valid(), "<density>4000</density>", ""); }, false},
        {"no sampleHeight", [] { return Edit(Valid(), "<sampleHeight>1732</sampleHeight>", ""); }, false},
        {"no intensity", [] { return Edit(Valid(), "<intensity>100</intensity>", ""); }, true},
        {"not XML", [] { return Valid().substr(0, 200); }, false},
        {"no General", [] { return Edit(Edit(Valid(), "<General>", "<Common>"), "</General>", "</Common>"); }, false},
        {"width 2361", [] { return Edit(Valid(), "<sampleWidth>2362<", "<sampleWidth>2361<"); }, false},
        {"height 1731", [] { return Edit(Valid(), "<sampleHeight>1732<", "<sampleHeight>1731<"); }, false},
        {"gamma 2367 x 1725",
         [] { return Edit(ValidInfo("Film", 2367, 1725), "</General>", "<gamma>2.2</gamma></General>"); }, true},
        {"gamma 2366 x 1725",
         [] { return Edit(ValidInfo("Film", 2366, 1725), "</General>", "<gamma>2.2</gamma></General>"); }, false},
        // Without the guard the width would wrap around to about 4 billion.
        {"gamma with width 4", [] { return Edit(ValidInfo("Film", 4, 1725), "</General>", "<gamma/></General>"); },
         false},
        {"chart type it8 in lower case is a standard chart",
         [] { return Edit(Valid(), "type=\"24\"", "type=\"it8\""); }, true},
        {"no chart type", [] { return Edit(Valid(), " type=\"24\"", ""); }, true},
        // The samples start at the first "cSample": five remain.
        {"five chart patches", [] { return Edit(Valid(), "<cSample", "<Skipped"); }, false},
        {"IT8 with 228 patches", [] { return ValidIt8Info("Film"); }, true},
        {"IT8 with 227 patches", [] { return ValidIt8Info("Film", 227); }, false},
        {"five grey-step flags", [] { return Edit(Valid(), "<dSample zero=\"no\" drop=\"no\"/>", ""); }, false},
        {"no Dynamic", [] { return Edit(Edit(Valid(), "<Dynamic>", "<Dyn>"), "</Dynamic>", "</Dyn>"); }, false},
        {"23 measured values", [] { return Edit(Valid(), "<dSample L=\"0.2000\" mx=\"0.6\" mn=\"0.5\"/>", ""); },
         false},
        {"tenth measured value without L",
         [] {
             // Six extra values bring the list to 30, so 29 still have an L after the next edit.
             // The refusal therefore cannot come from having fewer than the 24 values needed.
             std::string text = Edit(Valid(), "</Measured>",
                                     "<dSample L=\"0.9\"/><dSample L=\"0.9\"/><dSample L=\"0.9\"/><dSample L=\"0.9\"/>"
                                     "<dSample L=\"0.9\"/><dSample L=\"0.9\"/></Measured>");
             // The values rise by 0.003 from 0.2000, so the tenth is 0.2000 + 9 x 0.003 = 0.2270.
             // Renaming its attribute keeps the element in place but without a value.
             return Edit(text, "<dSample L=\"0.2270\"", "<dSample X=\"0.2270\"");
         },
         false},
        {"measured value that is not a finite number", [] { return Edit(Valid(), "L=\"0.2030\"", "L=\"nan\""); },
         false},
        {"filter with 23 values", [] { return Edit(Valid(), "<dSample L=\"0.2500\"/>", ""); }, false},
        {"no filters",
         [] { return Edit(Edit(Valid(), "<Filter name=\"Yellow\">", "<Unused>"), "</Filter>", "</Unused>"); }, true},

        // Values beyond what a film and its chart can have.
        {"intensity 200", [] { return Edit(Valid(), "<intensity>100<", "<intensity>200<"); }, true},
        {"intensity 201", [] { return Edit(Valid(), "<intensity>100<", "<intensity>201<"); }, false},
        {"intensity 2147483647", [] { return Edit(Valid(), "<intensity>100<", "<intensity>2147483647<"); }, false},
        {"intensity 2147483648", [] { return Edit(Valid(), "<intensity>100<", "<intensity>2147483648<"); }, false},
        {"sample width 32768", [] { return ValidInfo("Film", 32768, 1732); }, true},
        {"sample width 32769", [] { return ValidInfo("Film", 32769, 1732); }, false},
        {"sample height 4294967295", [] { return ValidInfo("Film", 2362, 4294967295u); }, false},
        {"chart lightness 1.5", [] { return Edit(Valid(), "L=\"0.3010\"", "L=\"1.5\""); }, false},
        {"chart hue 4294967295", [] { return Edit(Valid(), "h=\"0.0833\"", "h=\"4294967295\""); }, false},
        {"chart hue below 0", [] { return Edit(Valid(), "h=\"0.0833\"", "h=\"-0.01\""); }, false},
        {"negative chroma", [] { return Edit(Valid(), "c=\"0.2200\"", "c=\"-0.2200\""); }, false},
        {"chroma 1e300", [] { return Edit(Valid(), "c=\"0.2200\"", "c=\"1e300\""); }, false},
        {"chart a of 300", [] { return Edit(Valid(), "a=\"0.2\"", "a=\"300\""); }, false},
        {"measured lightness 10000000", [] { return Edit(Valid(), "L=\"0.2030\"", "L=\"10000000\""); }, false},
        {"grey step lightness 1e306", [] { return Edit(Valid(), "L=\"0.2540\"", "L=\"1e306\""); }, false},
        {"grain bound mn 2147483647", [] { return Edit(Valid(), "mn=\"0.5\"", "mn=\"2147483647\""); }, false},
        {"grain bound mx below 0", [] { return Edit(Valid(), "mx=\"0.6\"", "mx=\"-3\""); }, false},
        {"grain bounds the wrong way round", [] { return Edit(Valid(), "mn=\"0.5\"", "mn=\"0.7\""); }, false},
        {"grain bounds equal", [] { return Edit(Valid(), "mn=\"0.5\"", "mn=\"0.6\""); }, true},
        {"filter value 4294967296",
         [] { return Edit(Valid(), "<dSample L=\"0.2530\"/>", "<dSample L=\"4294967296\"/>"); }, false},

        // Names that would show as blank entries in the lists.
        {"empty film name", [] { return ValidInfo(""); }, false},
        {"blank film name", [] { return ValidInfo(" \t "); }, false},
        {"film name with a control character", [] { return ValidInfo("Fi&#x7;lm"); }, false},
        {"filter without a name", [] { return Edit(Valid(), "<Filter name=\"Yellow\">", "<Filter>"); }, false},
        {"filter with a blank name", [] { return Edit(Valid(), "name=\"Yellow\"", "name=\"  \""); }, false},

        // More samples or filters than a chart and a film have.
        {"1024 measured values",
         [] { return Edit(Valid(), "</Measured>", Repeat("<dSample L=\"0.5\"/>", 1024 - 24) + "</Measured>"); }, true},
        {"1025 measured values",
         [] { return Edit(Valid(), "</Measured>", Repeat("<dSample L=\"0.5\"/>", 1025 - 24) + "</Measured>"); }, false},
        {"1025 chart patches",
         [] {
             // The valid chart has 6 patches, so 1019 more make 1025, one above the limit. The
             // added patches hold values within range, which leaves the count as the reason for
             // the refusal.
             return Edit(Valid(), "</SpectralChart>",
                         Repeat("<cSample L=\"0.5\" a=\"0\" b=\"0\" c=\"0\" h=\"0\"/>", 1025 - 6) + "</SpectralChart>");
         },
         false},
        {"1025 values in a filter",
         [] { return Edit(Valid(), "</Filter>", Repeat("<dSample L=\"0.5\"/>", 1025 - 24) + "</Filter>"); }, false},
        // Nesting and size beyond what a description ever has are refused
        // before the description is parsed: FilmData and General are two levels.
        {"elements nested 16 deep",
         [] { return Edit(Valid(), "</General>", Repeat("<x>", 14) + Repeat("</x>", 14) + "</General>"); }, true},
        {"elements nested 17 deep",
         [] { return Edit(Valid(), "</General>", Repeat("<x>", 15) + Repeat("</x>", 15) + "</General>"); }, false},
        {"above 8 MB",
         [] { return Edit(Valid(), "</FilmData>", "<!--" + std::string(8 << 20, ' ') + "--></FilmData>"); }, false},
        {"65 filters",
         [] {
             // Each added filter has the full 24 values, so none of them is refused for being too
             // short.
             const std::string filter = "<Filter name=\"F\">" + Repeat("<dSample L=\"0.5\"/>", 24) + "</Filter>";
             // The description already has the Yellow filter, so 64 more make 65.
             return Edit(Valid(), "</Filters>", Repeat(filter, 64) + "</Filters>");
         },
         false},
    };
    return cases;
}

// Runs the whole table. EXPECT rather than ASSERT lets the remaining cases run after a failure,
// and the case name in the message tells which one it was.
TEST(FilmDatabase, WhichDescriptionsLoad)
{
    for (const LoadCase& c : LoadCases())
    {
        // A new pack and a new collection for each case keep one description from affecting the
        // result of another.
        TempPack pack;
        pack.AddFilm("Maker", "film", c.info());
        gFilmCollection films;
        EXPECT_EQ(films.Load(pack.Path()), c.loads ? 1 : 0) << c.name;
    }
}

// Nested deep enough to exhaust the XML reader's stack: left out, in a child
// process so that a crash cannot end the test program.
TEST(FilmDatabase, DeeplyNestedDescriptionIsLeftOut)
{
    TempPack pack;
    // The 100000 elements are opened and never closed, so a reader that goes down one call per
    // level would go that deep before it could notice the error.
    pack.AddFilm("Maker", "deep", Edit(ValidInfo("Film"), "</General>", Repeat("<x>", 100000) + "</General>"));
    // A valid neighbour in the same folder makes the expected count 1, which also shows that the
    // refused description does not end its folder.
    pack.AddFilm("Maker", "plain", ValidInfo("Plain"));
    // The child exits with 0 only if exactly one film loaded. Another count gives 1, and a crash
    // is not a normal exit, so both fail the test. The empty pattern accepts whatever the child
    // prints.
    EXPECT_EXIT(
        {
            gFilmCollection films;
            std::exit(films.Load(pack.Path()) == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Three descriptions in one folder, in listing order a, b, c; the middle one
// is broken as each case says.
struct FolderCase
{
    const char* name;
    // An empty function means that the middle description is valid but is written without its
    // grain file.
    std::function<std::string()> middle;
    // With "c" in the list only the middle description was left out; without it, reading stopped
    // at the fault and the rest of the folder was lost.
    std::vector<std::string> loaded; // ids, sorted by display name
};

// Tells faults that cost one description from faults that cost the rest of the folder. Films read
// before the fault stay in both cases.
TEST(FilmDatabase, SomeFaultsEndTheirFolder)
{
    const std::vector<FolderCase> cases = {
        {"no SpectralChart",
         [] { return Edit(Edit(Valid(), "<SpectralChart", "<Chart"), "</SpectralChart>", "</Chart>"); },
         {"a", "c", "other"}},
        {"chart patch without hue", [] { return Edit(Valid(), " h=\"", " x=\""); }, {"a", "other"}},
        {"chart patch with an empty hue", [] { return Edit(Valid(), "h=\"0.0833\"", "h=\"\""); }, {"a", "other"}},
        {"no Measured",
         [] { return Edit(Edit(Valid(), "<Measured>", "<Measures>"), "</Measured>", "</Measures>"); },
         {"a", "other"}},
        {"filter value without L",
         [] { return Edit(Valid(), "<dSample L=\"0.2530\"/>", "<dSample/>"); },
         {"a", "other"}},
        {"missing grain file", nullptr, {"a", "c", "other"}},
    };
    for (const FolderCase& c : cases)
    {
        TempPack pack;
        pack.AddFilm("Maker", "a", ValidInfo("A"));
        if (c.middle)
            pack.AddFilm("Maker", "b", c.middle());
        else
            pack.AddFilm("Maker", "b", ValidInfo("B"), false);
        // It is listed after the broken description, so whether it loads shows if the folder was
        // read to its end.
        pack.AddFilm("Maker", "c", ValidInfo("C"));
        // A second folder, expected in each case, shows that a fault never reaches beyond its own
        // folder.
        pack.AddFilm("Other", "other", ValidInfo("Other"));

        EXPECT_EQ(LoadedIds(pack), c.loaded) << c.name;
    }
}

// Descriptions count only in the direct subfolders of the pack. The ones placed in the pack's root
// and two folders down are valid, so their place alone keeps them out.
TEST(FilmDatabase, ReadsOnlyDescriptionsOneFolderDown)
{
    TempPack pack;
    pack.WriteFile("top.info", ValidInfo("Top"));
    // The grain file is supplied so that its absence cannot be the reason for leaving out
    // top.info.
    pack.WriteFile("top.grain", "");
    pack.AddFilm("Maker/Deeper", "deep", ValidInfo("Deep"));
    pack.WriteFile("Empty/readme.txt", "no films here");
    gFilmCollection films;
    EXPECT_EQ(films.Load(pack.Path()), 0);
    // A folder that does not exist gives zero films, the same as a pack without any.
    EXPECT_EQ(films.Load(pack.Path() + "/does-not-exist"), 0);
}

TEST(FilmDatabase, ReadsEveryField)
{
    TempPack pack;
    // An empty gamma element is enough to change the sample size: 2367 x 1725 in the text is
    // expected below as 2362 x 1732, five columns fewer and seven rows more. That is why 2366 in
    // the table, which becomes 2361, is one column too narrow.
    std::string info = Edit(ValidInfo("Ünïcode Film", 2367, 1725), "</General>", "<gamma/></General>");
    info = Edit(info, "<intensity>100<", "<intensity>120<");
    info = Edit(info, "<dSample zero=\"no\" drop=\"no\"/>", "<dSample zero=\"yes\" drop=\"true\"/>");
    // The search text is the same as in the line before. That edit has already changed the first
    // match, so this one reaches the following grey step.
    info = Edit(info, "<dSample zero=\"no\" drop=\"no\"/>", "<dSample zero=\"1\" drop=\"yes\"/>");
    pack.AddFilm("Maker", "unicode_film", info);

    gFilmCollection films;
    // The path is given with a trailing slash here; the grain path checked below must still have a
    // single slash between the pack and Maker.
    ASSERT_EQ(films.Load(pack.Path() + "/"), 1);
    const gFilmRecord& film = *films.Film(0);
    EXPECT_EQ(film.id, "unicode_film");
    EXPECT_EQ(film.film, wxString::FromUTF8("Ünïcode Film"));
    EXPECT_EQ(film.development, wxString::FromUTF8("Developer 1+1, 9 min at 20 °C"));
    EXPECT_EQ(film.grainPath, wxString::FromUTF8(pack.Path().c_str()) + "/Maker/unicode_film.grain");
    EXPECT_EQ(film.chartType, 2);
    EXPECT_EQ(film.version, 100);
    EXPECT_EQ(film.density, 4000u);
    EXPECT_EQ(film.intensity, 120);
    EXPECT_EQ(film.sampleWidth, 2362u);
    EXPECT_EQ(film.sampleHeight, 1732u);

    ASSERT_EQ(film.chart.GetCount(), 6);
    const gIT8Target& patch = *film.chart.Item(1);
    EXPECT_DOUBLE_EQ(patch.L, 0.301);
    // The single L attribute fills both L and labL.
    EXPECT_DOUBLE_EQ(patch.labL, 0.301);
    EXPECT_DOUBLE_EQ(patch.C, 0.22);
    EXPECT_DOUBLE_EQ(patch.h, 0.25);
    EXPECT_DOUBLE_EQ(patch.a, 0.2);
    EXPECT_DOUBLE_EQ(patch.b, -0.1);

    ASSERT_EQ(film.measured.GetCount(), 24);
    ASSERT_EQ(film.grainSteps.GetCount(), 24);
    EXPECT_DOUBLE_EQ(*film.measured.Item(3), 0.209);
    EXPECT_DOUBLE_EQ(film.grainSteps.Item(3)->L, 0.209);
    // The bounds in the text are of the kind mx 0.6 and mn 0.5. Their difference in binary
    // floating point is not exactly 0.1, hence the tolerance.
    EXPECT_NEAR(film.grainSteps.Item(3)->delta, 0.1, 1e-12);
    // The flags go to grey steps 18 and 19; "true" is not a true text.
    EXPECT_TRUE(film.grainSteps.Item(18)->zero);
    EXPECT_FALSE(film.grainSteps.Item(18)->drop);
    EXPECT_TRUE(film.grainSteps.Item(19)->zero);
    EXPECT_TRUE(film.grainSteps.Item(19)->drop);
    // Steps 17 and 20 border the two edited ones. Their flags must stay unset, which pins the
    // first flag in the text to step 18 exactly.
    EXPECT_FALSE(film.grainSteps.Item(17)->zero);
    EXPECT_FALSE(film.grainSteps.Item(20)->zero);

    ASSERT_EQ(film.filters.GetCount(), 1);
    // Item returns a pointer to the list's element, and the element is itself a handle to the
    // record, so two dereferences are needed.
    EXPECT_EQ((*film.filters.Item(0))->name, "Yellow");
    EXPECT_EQ((*film.filters.Item(0))->values.GetCount(), 24);
}

TEST(FilmDatabase, NamesAreTrimmed)
{
    TempPack pack;
    // Covers spaces, a tab and a line break at the ends. The inner space of both names must
    // survive.
    pack.AddFilm("Maker", "film", Edit(ValidInfo("\n   Spaced Out \t"), "name=\"Yellow\"", "name=\" Deep Yellow \""));
    gFilmCollection films;
    ASSERT_EQ(films.Load(pack.Path()), 1);
    EXPECT_EQ(films.Film(0)->film, "Spaced Out");
    EXPECT_EQ((*films.Film(0)->filters.Item(0))->name, "Deep Yellow");
}

// A value out of range leaves out only its own description; a later sample
// without its value still ends the folder, as it always did.
TEST(FilmDatabase, AValueOutOfRangeLeavesOutOnlyItsDescription)
{
    TempPack pack;
    pack.AddFilm("Maker", "a", ValidInfo("A"));
    pack.AddFilm("Maker", "b", Edit(ValidInfo("B"), "h=\"0.0833\"", "h=\"2\""));
    pack.AddFilm("Maker", "c", ValidInfo("C"));
    // This description has two faults: a hue out of range in one patch and, further on, a patch
    // without c and h. Reading must go on past the first fault to find the second, which ends the
    // folder.
    pack.AddFilm("Maker", "d", Edit(Edit(ValidInfo("D"), "h=\"0.0833\"", "h=\"2\""), "c=\"0.2200\" h=\"0.2500\"", ""));
    pack.AddFilm("Maker", "e", ValidInfo("E"));
    // "b" is missing but "c" is there, so a value out of range costs one film. "e" is missing
    // because "d" ended the folder, although it is valid itself.
    EXPECT_EQ(LoadedIds(pack), (std::vector<std::string>{"a", "c"}));
}

// A sample offers each film size it is large enough for. The factor is the size's width divided by
// the width of the largest size that fits, not by the sample's own: 8000 columns give 2362 / 7874,
// and the last factor is 1.
TEST(FilmDatabase, FilmSizesFollowTheSample)
{
    struct SizeCase
    {
        unsigned width, height;
        // In the order in which the film lists its sizes. The comparison below is exact, so the
        // expected values are float divisions too.
        std::vector<float> factors;
    };
    // 5354 x 3465 and 5354 x 3464 differ by one row: the second size fits the first sample and not
    // the other, whose only factor is then 1. In the last case two sizes share the width 7874, so
    // that factor appears twice.
    const std::vector<SizeCase> cases = {
        {2362, 1732, {1.0f}},
        {5354, 3465, {2362.0f / 5354.0f, 1.0f}},
        {5354, 3464, {1.0f}},
        {8000, 7000, {2362.0f / 7874.0f, 5354.0f / 7874.0f, 1.0f}},
        // 6000 rows are too few for the third size, so no later size is tried.
        {12750, 6000, {2362.0f / 5354.0f, 1.0f}},
        {12750,
         7874,
         {2362.0f / 12750.0f, 5354.0f / 12750.0f, 7874.0f / 12750.0f, 7874.0f / 12750.0f, 10700.0f / 12750.0f,
          11340.0f / 12750.0f, 1.0f}},
    };
    for (const SizeCase& c : cases)
    {
        TempPack pack;
        pack.AddFilm("Maker", "film", ValidInfo("Film", c.width, c.height));
        gFilmCollection films;
        ASSERT_EQ(films.Load(pack.Path()), 1) << c.width << " x " << c.height;
        const gFilmRecord& film = *films.Film(0);
        // Stops the test when the counts differ, because the loop below would otherwise read past
        // the end of the expected factors.
        ASSERT_EQ(film.sizes.GetCount(), int(c.factors.size())) << c.width << " x " << c.height;
        for (int i = 0; i < film.sizes.GetCount(); ++i)
            EXPECT_EQ((*film.sizes.Item(i))->factor, c.factors[i]);
    }

    TempPack pack;
    pack.AddFilm("Maker", "film", ValidInfo("Film", 8000, 7000));
    gFilmCollection films;
    ASSERT_EQ(films.Load(pack.Path()), 1);
    // The 8000 x 7000 case above yields three sizes, so index 2 is the last and largest.
    const gFilmSizeRecord& largest = **films.Film(0)->sizes.Item(2);
    EXPECT_EQ(largest.name, "120 56mm x 45mm (6x4.5)");
    // The record holds the size's own dimensions, 7874 x 6250, and not those of the 8000 x 7000
    // sample.
    EXPECT_EQ(largest.width, 7874);
    EXPECT_EQ(largest.height, 6250);
}

// Display names are compared without regard to case. A plain byte comparison would put Beta before
// alpha2, as capitals sort ahead of small letters.
TEST(FilmDatabase, SortsByDisplayNameStablyAndFindsIds)
{
    TempPack pack;
    pack.AddFilm("A", "beta", ValidInfo("Beta"));
    pack.AddFilm("A", "alpha2", ValidInfo("alpha2"));
    pack.AddFilm("B", "alpha", ValidInfo("Alpha"));
    // Equal names keep the listing's order: folders and files in name order.
    pack.AddFilm("C", "same_2", ValidInfo("Same"));
    // Added after same_2 but expected before it, so the order of writing the files cannot pass for
    // the listing's order.
    pack.AddFilm("C", "same_1", ValidInfo("SAME"));
    pack.AddFilm("B", "same_0", ValidInfo("same"));

    gFilmCollection films;
    ASSERT_EQ(films.Load(pack.Path()), 6);
    std::vector<std::string> ids;
    for (int i = 0; i < films.GetCount(); ++i)
        ids.push_back(std::string(films.Film(i)->id.utf8_str()));
    // The three equal names follow folder, then file: same_0 comes from folder B, same_1 and
    // same_2 from C.
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "alpha2", "beta", "same_0", "same_1", "same_2"}));

    // The search is by id, not by display name: "beta" is found at its sorted index 2, while
    // "Beta" is only a display name. Empty and null names give -1 as well.
    EXPECT_EQ(films.FindByName("beta"), 2);
    EXPECT_EQ(films.FindByName("Beta"), -1);
    EXPECT_EQ(films.FindByName(""), -1);
    EXPECT_EQ(films.FindByName(nullptr), -1);

    // Loading again replaces the list.
    EXPECT_EQ(films.Load(pack.Path() + "/A"), 0);
    EXPECT_EQ(films.GetCount(), 0);
}

// Descriptions always use a full stop, whatever the user's locale.
TEST(FilmDatabase, ReadsNumbersTheSameInACommaDecimalLocale)
{
    TempPack pack; // written before the locale changes
    pack.AddFilm("Maker", "film", ValidInfo("Film"));
    // Holds what is needed to make the locale. It is declared outside the block below, so it
    // outlives the object that uses it.
    testsupport::TempFolder scratch{"mz-comma"};

    // Declared outside the block so that the results can still be checked after the comma locale
    // object is gone.
    int count = 0;
    gFilmCollection films;
    {
        testsupport::ProcessCommaLocale comma(scratch.Path());
        if (!comma.Active())
            GTEST_SKIP() << "no locale with a decimal comma can be made here";
        // Proves that the locale is really in force: atof would stop at the comma and return 0 if
        // the decimal sign were a full stop.
        ASSERT_DOUBLE_EQ(std::atof("0,5"), 0.5);

        count = films.Load(pack.Path());
        EXPECT_DOUBLE_EQ(std::atof("0,5"), 0.5) << "the loader must leave the user's locale alone";
    }
    ASSERT_EQ(count, 1);
    // A reader that followed the locale would stop at the full stop and get 0 from "0.2200", so a
    // film count of 1 alone would not be enough.
    EXPECT_DOUBLE_EQ(films.Film(0)->chart.Item(0)->C, 0.22);
    EXPECT_DOUBLE_EQ(*films.Film(0)->measured.Item(1), 0.203);
}

// Checks the pack as a whole: ids, names, chart types, sizes and filters, then the shape of the
// measured curves.
TEST(FilmDatabase, SamplePackLoadsWithEverySizeAndFilter)
{
    gFilmCollection films;
    ASSERT_EQ(films.Load(kSamplePack), 5);

    struct Expected
    {
        const char* id;
        const char* film;
        int chartType;
        int sizes;
        std::vector<const char*> filters;
    };
    // The rows must stay in display name order, since row i is compared with the film at index i.
    const std::vector<Expected> expected = {
        {"alvena_fine_100", "Alvena Fine 100", 2, 4, {"Yellow", "Orange", "Red", "Green"}},
        {"alvena_pan_400", "Alvena Pan 400", 2, 2, {"Yellow", "Orange", "Red", "Green"}},
        {"noctivar_ir_200", "Noctivar IR 200", 1, 2, {"Orange", "Red"}},
        {"orthelle_25", "Orthelle Ortho 25", 2, 2, {"Yellow", "Green"}},
        {"straton_3200", "Straton 3200", 2, 2, {"Yellow", "Orange", "Red"}},
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const gFilmRecord& film = *films.Film(int(i));
        EXPECT_EQ(film.id, expected[i].id);
        EXPECT_EQ(film.film, expected[i].film);
        EXPECT_EQ(film.chartType, expected[i].chartType) << expected[i].id;
        EXPECT_EQ(film.sizes.GetCount(), expected[i].sizes) << expected[i].id;
        // The loop below indexes the expected filters by the film's count, so a mismatch has to
        // stop the test here.
        ASSERT_EQ(film.filters.GetCount(), int(expected[i].filters.size())) << expected[i].id;
        for (int f = 0; f < film.filters.GetCount(); ++f)
        {
            const gFilterRecord& filter = **film.filters.Item(f);
            EXPECT_EQ(filter.name, expected[i].filters[f]);
            // A filter changes colours; the grey steps stay within 0.01 of the film's.
            for (int step = 18; step < 24; ++step)
                EXPECT_NEAR(*filter.values.Item(step), *film.measured.Item(step), 0.01)
                    << expected[i].id << " " << step;
        }
        // A gentle characteristic curve: the grey steps fall from light to dark.
        for (int step = 19; step < 24; ++step)
            EXPECT_LT(*film.measured.Item(step), *film.measured.Item(step - 1)) << expected[i].id;
    }
}

} // namespace
