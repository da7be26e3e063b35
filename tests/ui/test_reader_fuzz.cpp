// Seeded mutation runs over the three readers of outside files: film
// descriptions (with their grain sample), presets and the settings file. Each
// input a reader accepts is then used the way the program uses it, and must
// give finite tables, pixels in range and drawings that stay within their
// images; presets and settings must read back what the program wrote. In the
// sanitizer build every out-of-range conversion or overflow ends the run.

#include "app/main_window_rules.h"
#include "app/settings.h"
#include "engine/monoline.h"
#include "engine/monoline_kernel.h"
#include "engine/pipeline.h"
#include "ui/dynamic_render.h"
#include "ui/grain_histogram_render.h"
#include "ui/preset_file.h"
#include "ui/spectral_render.h"

#include "engine/test_filter.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const char* const kSamplePack = MZ_BUILD_DIR "/app/Data/Films";

// One engine with a fixed seed drives a whole test, so the order of the draws matters: a draw
// added or removed anywhere changes the inputs that follow it.
class Random
{
public:
    explicit Random(std::uint32_t seed) : engine(seed)
    {
    }
    // 0 to n - 1.
    std::size_t Below(std::size_t n)
    {
        // For n = 0 the upper bound n - 1 would wrap round to the largest size_t, so an empty
        // range gives 0 without a draw. A caller that indexes with the result must still make sure
        // there is an element.
        return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(engine) : 0;
    }
    bool OneIn(std::size_t n)
    {
        return Below(n) == 0;
    }
    template <class T, std::size_t N> const T& Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

private:
    std::mt19937 engine;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened gives an empty string, not an error, so callers that need the
    // contents have to check for them.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // reader called next finds the complete file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ------------------------------------------------------------ mutations --

const char* const kNumbers[] = {
    "0",          "-0",         "1",          "-1",
    "0.5",        "1.0000001",  "-0.0000001", "100",
    "101",        "200",        "201",        "1e306",
    "1e-308",     "2.2e-308",   "1e-300",     "10000000",
    "2147483647", "2147483648", "4294967295", "4294967296",
    "3.4e38",     "1e10",       "-1e10",      "nan",
    "inf",        "-inf",       "",           " ",
    "0x10",       "1,5",        "12abc",      "99999999999999999999",
    "32768",      "32769",      "2362",       "1732",
    "0.00001",    "0.99999",    "0.000001",   "1e-20",
};

// Besides blanks and padding, the list holds references to control characters that XML 1.0 does
// not allow, and ends with bytes that are not valid UTF-8.
const char* const kTexts[] = {
    "", " ", "  ", "\t", "&#x7;", "&#x1;Name", "  Padded  ", "Two  Spaces", "Ünïcödé", "&amp;&lt;", "A", "\xE9t\xE9",
};

bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// Spans of number-like text (a digit among number characters).
std::vector<std::pair<std::size_t, std::size_t>> NumberSpans(const std::string& text)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t i = 0;
    while (i < text.size())
    {
        if (!IsNumberChar(text[i]))
        {
            ++i;
            continue;
        }
        std::size_t end = i;
        // Since e and E count for exponents, letters in tag names form runs too; those without a
        // digit are dropped. In "<size>44.12</size>" the run "e" is skipped and 44.12 gives the
        // span (6, 5).
        bool digit = false;
        while (end < text.size() && IsNumberChar(text[end]))
            digit = digit || (text[end] >= '0' && text[end] <= '9'), ++end;
        if (digit)
            spans.emplace_back(i, end - i);
        i = end;
    }
    return spans;
}

std::vector<std::size_t> LineStarts(const std::string& text)
{
    // Offset 0 is in the list even for an empty text, so callers can pick an entry without
    // checking. A final newline starts no further line: "a\nb\n" gives 0 and 2.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

std::string LineAt(const std::string& text, std::size_t start)
{
    const std::size_t end = text.find('\n', start);
    // The newline belongs to the line, so erasing or inserting the result keeps the other lines
    // whole. A last line without a newline runs to the end of the text.
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// Makes one edit in place. Numbers get three of the eight draws and the other kinds one each. An
// edit that finds nothing to work on leaves the text as it is, which also covers a text emptied by
// an earlier cut.
void MutateOnce(std::string& text, Random& random)
{
    switch (random.Below(8))
    {
    case 0:
    case 1:
    case 2: { // a number replaced by an awkward one, or by a plausible one
        const auto spans = NumberSpans(text);
        if (spans.empty())
            break;
        const auto& span = spans[random.Below(spans.size())];
        // The draw is not padded with zeros, so 5 becomes 0.5 and 1234567 becomes 0.1234567. The
        // value stays below 1.
        const std::string plausible = "0." + std::to_string(random.Below(10000000));
        text.replace(span.first, span.second, random.OneIn(2) ? random.Pick(kNumbers) : plausible.c_str());
        break;
    }
    case 3: { // an element's text replaced
        const auto starts = LineStarts(text);
        const std::size_t line = starts[random.Below(starts.size())];
        // Both searches may run past the chosen line. If its first '>' is followed by a line break
        // and another tag, the blanks between the two tags are replaced instead of a value. The
        // length limit below keeps a distant '<' from swallowing a large part of the text.
        const std::size_t open = text.find('>', line);
        const std::size_t close = open == std::string::npos ? open : text.find('<', open);
        if (close != std::string::npos && close - open < 300)
            text.replace(open + 1, close - open - 1, random.Pick(kTexts));
        break;
    }
    case 4: { // a line left out
        const auto starts = LineStarts(text);
        const std::size_t line = starts[random.Below(starts.size())];
        text.erase(line, LineAt(text, line).size());
        break;
    }
    case 5: { // a line repeated, now and then far beyond any real count
        const auto starts = LineStarts(text);
        const std::size_t line = starts[random.Below(starts.size())];
        const std::string copy = LineAt(text, line);
        // The copies come on top of the original line: usually 1 to 4 of them, and 1100 in about
        // one case of eight.
        const std::size_t times = random.OneIn(8) ? 1100 : 1 + random.Below(4);
        std::string repeated;
        for (std::size_t i = 0; i < times; ++i)
            repeated += copy;
        text.insert(line, repeated);
        break;
    }
    case 6: // a byte changed
        if (!text.empty())
            text[random.Below(text.size())] = static_cast<char>(random.Below(256));
        break;
    default: // cut short
        // The new length runs from 0 to the full size, so the result can be empty or unchanged.
        text.resize(random.Below(text.size() + 1));
        break;
    }
}

// The text is taken by value, so the caller's seed stays intact for later rounds.
std::string Mutate(std::string text, Random& random)
{
    // Two thirds of the inputs get a single edit and the rest draw 1 to 3, so about two in nine
    // carry more than one. Mostly single edits keep many inputs readable enough to get past the
    // reader.
    const std::size_t count = random.OneIn(3) ? 1 + random.Below(3) : 1;
    for (std::size_t i = 0; i < count; ++i)
        MutateOnce(text, random);
    return text;
}

// ------------------------------------------------------------- checks --

int NonFinite(const std::vector<double>& table)
{
    // NaN and both infinities count. An empty table gives 0 and so passes the checks built on
    // this.
    int count = 0;
    for (double value : table)
        count += std::isfinite(value) ? 0 : 1;
    return count;
}

// What the editors, the tone ramps and the grain graph draw of the filter.
void DrawEverything(TestFilter& filter, Random& random)
{
    const int width = 40 + static_cast<int>(random.Below(300));
    const int height = 30 + static_cast<int>(random.Below(300));
    // Runs from -1 to 2, so the drawing code also meets an index that names no point, such as -1,
    // or 2 on a curve of two points.
    const int selected = static_cast<int>(random.Below(4)) - 1;

    wxImage spectral(width, height);
    DrawSpectralDecorations(spectral);
    DrawSpectralCurve(spectral, filter.current.spectralCurve, selected, CSpectralProbe());
    wxImage tone(width, height);
    DrawToneGrid(tone);
    DrawToneCurve(tone, filter.current.toneCurve, selected);
    wxImage bottomRamp(width, 20);
    // The ramp gets a bare pointer without a length, so toneTable must already be filled to its
    // full size when this is called.
    FillToneRamp(bottomRamp, filter.toneTable.data());
    wxImage leftRamp(20, height);
    FillToneRamp(leftRamp, filter.toneTable.data());
    wxImage grain(width, height);
    FillGrainBackground(grain);
    DrawGrainGraph(grain, CollectGrainGraphData(filter.GetGrainWeights(), filter.grainCurve));
}

// A row of colours through the pixel pass with every stage on.
void ExpectPixelsInRange(TestFilter& filter, Random& random, const std::string& input)
{
    gMonolineKernel kernel = filter.MakeKernel();
    // The stages are switched on in this local kernel, whatever the filter's current settings say.
    kernel.toneEnabled = kernel.spectralEnabled = kernel.grainEnabled = true;
    std::vector<gLab> row;
    std::vector<unsigned char> grain;
    for (int i = 0; i < 96; ++i)
    {
        // The 96 steps include both ends: i = 0 gives 0 and i = 95 gives 100. The colour around it
        // has a hue angle of 0 to 359.9 degrees and a chroma of 0 to 128.
        const double L = i * 100.0 / 95.0;
        const double angle = random.Below(3600) / 10.0 * M_PI / 180.0;
        const double chroma = static_cast<double>(random.Below(129));
        row.push_back(gLab{L, chroma * std::cos(angle), chroma * std::sin(angle)});
        grain.push_back(static_cast<unsigned char>(random.Below(256)));
    }
    gMonolineFilterRow(kernel, row.data(), static_cast<int>(row.size()), grain.data(), 0,
                       static_cast<int>(grain.size()));
    // The pass has overwritten the row in place. NaN fails both comparisons, so it is caught here
    // along with values out of range.
    for (const gLab& pixel : row)
        ASSERT_TRUE(pixel.L >= 0.0 && pixel.L <= 100.0) << pixel.L << " from\n" << input;
}

// A failed ASSERT returns from this helper alone, and the calling test goes on. The round loops
// therefore ask for failures in their own conditions.
void ExpectFiniteTables(TestFilter& filter, const std::string& input)
{
    ASSERT_EQ(NonFinite(filter.hueTable), 0) << input;
    ASSERT_EQ(NonFinite(filter.toneTable), 0) << input;
    ASSERT_EQ(NonFinite(filter.grainWeights), 0) << input;
}

// ----------------------------------------------------- film descriptions --

// The sample pack's descriptions, at the smallest sample size so that one
// grain file serves them all.
std::vector<std::string> FilmSeeds()
{
    std::vector<std::string> seeds;
    // With an error code, a missing pack gives an empty iteration instead of an exception, and so
    // does a plain file lying among the folders. The test then reports the empty seed list.
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(kSamplePack, error))
        for (const auto& file : fs::directory_iterator(folder.path(), error))
            if (file.path().extension() == ".info")
            {
                std::string text = ReadFile(file.path().string());
                for (const char* tag : {"sampleWidth", "sampleHeight"})
                {
                    // The replaced range starts at the opening tag and stops before the closing
                    // one, so the tag is written again with the new value:
                    // <sampleWidth>4000</sampleWidth> becomes <sampleWidth>2362</sampleWidth>. The
                    // character at index 6, W or H, tells the two tags apart.
                    const std::size_t open = text.find(std::string("<") + tag + ">");
                    const std::size_t close = text.find(std::string("</") + tag + ">");
                    if (open != std::string::npos && close != std::string::npos)
                        text.replace(open, close - open,
                                     std::string("<") + tag + ">" + (tag[6] == 'W' ? "2362" : "1732"));
                }
                seeds.push_back(text);
            }
    return seeds;
}

gImage* ColourImage(int width, int height)
{
    auto* image = new gImageColor<gARGB8>;
    image->Create(width, height);
    // The casts wrap large products: y * 5 reaches 255 in row 51 and starts again at 4 in row 52.
    // The x terms stay in range for the 48 columns used here.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->GetRow(y)[x] = gARGB8{255, static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 5),
                                         static_cast<unsigned char>(200 - x)};
    return image;
}

TEST(ReaderFuzz, FilmDescriptionsWithTheirGrain)
{
    const std::vector<std::string> seeds = FilmSeeds();
    ASSERT_FALSE(seeds.empty()) << "the sample film pack is missing";
    testsupport::TempFolder pack("mz-fuzz-films", testsupport::TempFolder::Place::Memory);
    ASSERT_FALSE(pack.Path().empty());
    // Films lie one folder below the root that is loaded, the same two levels FilmSeeds walks in
    // the sample pack.
    const std::string folder = pack.Path("Maker");
    fs::create_directories(folder);
    const std::string infoPath = folder + "/fuzz.info";
    const std::string grainPath = folder + "/fuzz.grain";

    Random random(20261214);
    // One byte for each sample, 2362 * 1732 = 4090984, and then the closing 'g'. The size must
    // match the dimensions FilmSeeds writes into the descriptions.
    std::string grainBytes(2362 * 1732, '\0');
    for (char& byte : grainBytes)
        byte = static_cast<char>(random.Below(256));
    grainBytes += 'g';

    gPipeLine* pipeLine = new gPipeLine(nullptr);
    gSetPipeLine(pipeLine);
    TestFilter* filter = new TestFilter(nullptr);
    // The same 48 by 64 is used for the source image, the Lab image and the filtered rectangle
    // below, so these numbers have to change together.
    filter->imageWidth = 48;
    filter->imageHeight = 64;
    pipeLine->AddFilter(filter);
    pipeLine->SetSourceImage(ColourImage(48, 64));

    int accepted = 0;
    for (int round = 0; round < 2500 && !testing::Test::HasFatalFailure(); ++round)
    {
        // Now and then the grain sample is cut short, badly ended or missing.
        if (round % 40 == 0)
        {
            // Works on a copy, so the good sample survives for later writes. The file written here
            // serves the next 40 rounds, and one draw in four leaves it whole. Clearing gives an
            // empty file; it does not remove it.
            std::string grain = grainBytes;
            switch (random.Below(4))
            {
            case 0:
                grain.resize(random.Below(grain.size()));
                break;
            case 1:
                grain.back() = 'x';
                break;
            case 2:
                grain.clear();
                break;
            default:
                break;
            }
            WriteFile(grainPath, grain);
        }
        const std::string input = Mutate(seeds[random.Below(seeds.size())], random);
        WriteFile(infoPath, input);
        // The folder holds a single description, overwritten in each round, so a count of 1 means
        // that this input was accepted.
        if (filter->films.Load(pack.Path()) != 1)
            continue;
        ++accepted;
        gFilmRecord* film = filter->films.Film(0);
        // The settings are written directly and the tables computed by hand here, without the
        // pipeline's update. The SetFilm block further down takes the longer way.
        filter->current.film = 0;

        // Every colour filter, the grain weights at some intensity, a row of
        // pixels and every drawing.
        for (int colourFilter = -1; colourFilter < film->filters.GetCount(); ++colourFilter)
        {
            // The loop starts at -1, which names no entry of the list, so a film without colour
            // filters still gets one pass.
            filter->current.filter = colourFilter;
            filter->ComputeSpectralCurve(film);
            filter->current.grainIntensity = static_cast<int>(random.Below(201));
            filter->ComputeGrainWeights(film);
            ExpectFiniteTables(*filter, input);
            ExpectPixelsInRange(*filter, random, input);
        }
        DrawEverything(*filter, random);

        // Now and then the whole way: the film chosen through the pipeline's
        // update with its grain, the preview pass and the full-size pass.
        if (accepted % 20 == 1)
        {
            filter->SetFilm(0, true);
            // With three filters the draw is 0 to 3 and the index -1 to 2. The cast comes before
            // the subtraction because an unsigned 0 minus 1 would wrap.
            filter->SetFilter(0, static_cast<int>(random.Below(film->filters.GetCount() + 1)) - 1, true);
            filter->SetGrainIntensity(static_cast<int>(random.Below(201)));
            // Item(0) has no node to dereference in an empty list, so a film without sizes falls
            // back to 1.
            filter->SetFilmSizeFactor(film->sizes.GetCount() ? (*film->sizes.Item(0))->factor : 1.0f);
            for (bool preview : {true, false})
            {
                filter->SetPreviewMode(preview);
                filter->Update(preview);
                ExpectFiniteTables(*filter, input);
                // Filter changes the image in place, so each pass starts from a new one. Its rows
                // run from L = 0 at the top to 100 at row 63.
                gImageVirtual<gLab> lab;
                lab.Create(48, 64);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 48; ++x)
                        lab.GetRow(y)[x] = gLab{y * 100.0 / 63.0, x - 24.0, 30.0 - y};
                filter->Filter(&lab, wxRect(0, 0, 48, 64));
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 48; ++x)
                        ASSERT_TRUE(lab.GetRow(y)[x].L >= 0.0 && lab.GetRow(y)[x].L <= 100.0) << input;
            }
            // The loop above ends in full-size mode; later rounds are to start in preview mode.
            filter->SetPreviewMode(true);
        }
    }
    // The global pointer is cleared first, so it does not refer to a deleted pipeline.
    gSetPipeLine(nullptr);
    delete pipeLine; // and the filter
    // The mutations must leave enough usable descriptions to exercise them.
    EXPECT_GT(accepted, 200);
}

// --------------------------------------------------------------- presets --

gPreset SeedPreset(Random& random)
{
    gPreset preset;
    preset.hasFilm = true;
    // The second name has a double space and an ampersand, so it also tests that blanks are kept
    // and markup is escaped.
    preset.film = random.OneIn(2) ? "alvena_pan_400" : "Pan  100 & co";
    preset.spectral.present = true;
    preset.spectral.enabled = true;
    preset.spectral.points = {{0.0, 0.5}, {0.0813, 0.62}, {0.2447, 0.41}, {0.5, 0.75}, {0.7978, 0.3}, {1.0, 0.5}};
    preset.dynamic.present = true;
    preset.dynamic.enabled = random.OneIn(2);
    preset.dynamic.hasAttenuation = true;
    preset.dynamic.attenuation = 35;
    preset.dynamic.points = {{0.0, 0.0}, {0.215, 0.19}, {0.51, 0.5}, {0.819, 0.84}, {0.974, 0.98}};
    preset.grain.present = true;
    preset.grain.enabled = true;
    preset.grain.hasImageResolution = true;
    preset.grain.imageResolution = 75;
    // The factor is kept as text; the preset test parses it with gParseFilmFactor.
    preset.grain.filmFactor = "44.12";
    preset.grain.hasIntensity = true;
    preset.grain.intensity = 140;
    return preset;
}

// Two presets hold the same settings.
void ExpectSamePreset(const gPreset& a, const gPreset& b, const std::string& input)
{
    EXPECT_EQ(a.hasFilm, b.hasFilm) << input;
    EXPECT_EQ(a.film, b.film) << input;
    const gPresetCurveSection* curves[][2] = {{&a.spectral, &b.spectral}, {&a.dynamic, &b.dynamic}};
    for (const auto& pair : curves)
    {
        EXPECT_EQ(pair[0]->present, pair[1]->present) << input;
        EXPECT_EQ(pair[0]->enabled, pair[1]->enabled) << input;
        // This has to be an ASSERT: the loop below indexes both lists by the length of the first.
        ASSERT_EQ(pair[0]->points.size(), pair[1]->points.size()) << input;
        for (std::size_t i = 0; i < pair[0]->points.size(); ++i)
        {
            // The comparison is exact, so coordinates must be written with enough digits to give
            // back the same double.
            EXPECT_EQ(pair[0]->points[i].x, pair[1]->points[i].x) << input;
            EXPECT_EQ(pair[0]->points[i].y, pair[1]->points[i].y) << input;
        }
    }
    EXPECT_EQ(a.dynamic.hasAttenuation, b.dynamic.hasAttenuation) << input;
    EXPECT_EQ(a.dynamic.attenuation, b.dynamic.attenuation) << input;
    EXPECT_EQ(a.grain.present, b.grain.present) << input;
    EXPECT_EQ(a.grain.enabled, b.grain.enabled) << input;
    EXPECT_EQ(a.grain.hasImageResolution, b.grain.hasImageResolution) << input;
    EXPECT_EQ(a.grain.imageResolution, b.grain.imageResolution) << input;
    EXPECT_EQ(a.grain.filmFactor, b.grain.filmFactor) << input;
    EXPECT_EQ(a.grain.hasIntensity, b.grain.hasIntensity) << input;
    EXPECT_EQ(a.grain.intensity, b.grain.intensity) << input;
}

gCurve CurveOf(const std::vector<gPresetPoint>& points)
{
    gCurve curve;
    for (const gPresetPoint& point : points)
        curve.AddPoint(point.x, point.y);
    return curve;
}

TEST(ReaderFuzz, PresetsApplyAndReadBackWhatWasWritten)
{
    testsupport::TempFolder folder("mz-fuzz-presets", testsupport::TempFolder::Place::Memory);
    ASSERT_FALSE(folder.Path().empty());
    const wxString seedPath = wxString::FromUTF8(folder.Path("seed.mzpreset"));
    const wxString inputPath = wxString::FromUTF8(folder.Path("input.mzpreset"));
    const wxString againPath = wxString::FromUTF8(folder.Path("again.mzpreset"));

    Random random(133);
    std::vector<std::string> seeds;
    for (int i = 0; i < 4; ++i)
    {
        // Seeds come from the program's own writer, so the mutations start from files in its real
        // format. Each pass overwrites the same path, so the text is read back at once.
        ASSERT_TRUE(gWritePresetFile(SeedPreset(random), seedPath));
        seeds.push_back(ReadFile(seedPath.utf8_string()));
    }

    // One filter serves all rounds. When a preset lacks a section, the matching curve and table
    // stay as they were before that round.
    TestFilter filter(nullptr);
    int loaded = 0;
    // Any failure ends the run, not just a fatal one, because the comparisons below use EXPECT and
    // would otherwise repeat their messages for many rounds.
    for (int round = 0; round < 3000 && !testing::Test::HasFailure(); ++round)
    {
        const std::string input = Mutate(seeds[random.Below(seeds.size())], random);
        WriteFile(inputPath.utf8_string(), input);
        gPreset preset;
        wxString error;
        const gPresetReadStatus status = gReadPresetFile(inputPath, preset, &error);
        if (status == gPresetReadStatus::Invalid)
        {
            ASSERT_TRUE(error.StartsWith("Invalid preset file.")) << input;
        }
        if (status != gPresetReadStatus::Loaded)
            continue;
        ++loaded;

        // Applied as the main window applies it: the curves go to the film
        // filter's tables and to the editors' drawings, the factor to the
        // film-size field's rule.
        if (preset.spectral.present)
        {
            // The table is built from the current curve, so the curve has to be set first. The
            // tone curve below follows the same order.
            filter.current.spectralCurve = CurveOf(preset.spectral.points);
            filter.BuildHueTable();
        }
        if (preset.dynamic.present)
        {
            filter.current.toneCurve = CurveOf(preset.dynamic.points);
            filter.BuildToneTable();
        }
        ASSERT_EQ(NonFinite(filter.hueTable), 0) << input;
        ASSERT_EQ(NonFinite(filter.toneTable), 0) << input;
        float factor = 0.0f;
        // An empty factor means the preset has none. Any other text the reader lets through must
        // also be accepted by the field's own rule.
        if (!preset.grain.filmFactor.empty())
        {
            EXPECT_TRUE(gParseFilmFactor(preset.grain.filmFactor, &factor)) << input;
        }
        DrawEverything(filter, random);

        // Written and read again, the preset is the same; written once more,
        // the file is the same.
        ASSERT_TRUE(gWritePresetFile(preset, againPath));
        // Read now because the second write goes to the same path and replaces this text.
        const std::string written = ReadFile(againPath.utf8_string());
        gPreset again;
        ASSERT_EQ(gReadPresetFile(againPath, again, &error), gPresetReadStatus::Loaded) << error << "\n" << input;
        // The sections a preset holds are written whole.
        gPreset expected = preset;
        // An input may hold a dynamic section without an attenuation. Writing adds the value the
        // preset holds, so the flag is false in preset and true in again. The grain flags below
        // follow their section in the same way.
        expected.dynamic.hasAttenuation = expected.dynamic.present;
        expected.grain.hasImageResolution = expected.grain.hasIntensity = expected.grain.present;
        ExpectSamePreset(expected, again, input);
        ASSERT_TRUE(gWritePresetFile(again, againPath));
        EXPECT_EQ(ReadFile(againPath.utf8_string()), written) << input;
    }
    EXPECT_GT(loaded, 300);
}

// -------------------------------------------------------------- settings --

// A text of letters, blanks of every kind, markup characters and characters
// outside ASCII, up to a few hundred bytes.
wxString RandomText(Random& random)
{
    static const wxChar32 palette[] = {' ',    ' ',    '\t', '\n', '\r',   'a',     'Z',    '/',  '&',  '<',
                                       '>',    '"',    '\'', ']',  '#',    'x',     ';',    '0',  0xE9, 0x20AC,
                                       0xFEFF, 0xFFFE, 0xA0, 0x85, 0x3000, 0x1F600, 0x2028, 0x7F, 0x1};
    wxString text;
    // Three texts in four have at most 39 characters, which stay under 255 bytes even at four
    // bytes each. The others have up to 199 characters, or 796 bytes, and so can reach the cut in
    // AsRead.
    const std::size_t length = random.Below(random.OneIn(4) ? 200 : 40);
    for (std::size_t i = 0; i < length; ++i)
        text += wxUniChar(static_cast<wxUint32>(random.Pick(palette)));
    return text;
}

// What reading gives for a written value: at most 255 bytes of its UTF-8,
// cut before a character that does not fit whole.
std::string AsRead(const wxString& value)
{
    std::string bytes = value.utf8_string();
    if (bytes.size() > 255)
    {
        // bytes[length] is the first byte to be dropped; while it is a continuation byte, the cut
        // would split a character. With 254 letters and a three-byte euro sign, length goes from
        // 255 to 254, where the sign's first byte stands, and the whole sign is left out.
        std::size_t length = 255;
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
        bytes.resize(length);
    }
    return bytes;
}

TEST(ReaderFuzz, SettingsReadBackWhatWasWritten)
{
    testsupport::TempFolder folder("mz-fuzz-settings", testsupport::TempFolder::Place::Memory);
    ASSERT_FALSE(folder.Path().empty());
    Random random(5104);

    gSettings seed;
    seed.SetFolder(wxString::FromUTF8(folder.Path()));
    // The seed texts have double, leading and trailing blanks, a tab and accented letters, which a
    // reader that trims or joins blanks would change.
    seed.lastPreset = "Warm  tones";
    seed.lastImage = wxString::FromUTF8("/home/u/My  Photos/Été ");
    seed.lastBatchOutput = " /tmp/out\t";
    seed.overwriteOutput = true;
    ASSERT_TRUE(seed.Save());
    const std::string seedText = ReadFile(seed.GetFilePath().utf8_string());

    for (int round = 0; round < 3000 && !testing::Test::HasFailure(); ++round)
    {
        gSettings written;
        written.SetFolder(wxString::FromUTF8(folder.Path()));
        if (round % 2)
        {
            // Whatever a broken file gives is written back and read again
            // unchanged.
            WriteFile(written.GetFilePath().utf8_string(), Mutate(seedText, random));
            // The result is ignored because a broken file may be refused. Whatever the fields hold
            // afterwards is what must survive the Save and Load below.
            written.Load();
        }
        else
        {
            written.lastPreset = RandomText(random);
            written.lastImage = RandomText(random);
            written.lastBatchOutput = RandomText(random);
            written.overwriteOutput = random.OneIn(2);
        }
        ASSERT_TRUE(written.Save());
        const std::string file = ReadFile(written.GetFilePath().utf8_string());

        // A separate object makes sure that the compared values come from the file and not from
        // what written still holds.
        gSettings read;
        read.SetFolder(wxString::FromUTF8(folder.Path()));
        ASSERT_TRUE(read.Load()) << file;
        EXPECT_EQ(read.lastPreset.utf8_string(), AsRead(written.lastPreset)) << file;
        EXPECT_EQ(read.lastImage.utf8_string(), AsRead(written.lastImage)) << file;
        EXPECT_EQ(read.lastBatchOutput.utf8_string(), AsRead(written.lastBatchOutput)) << file;
        EXPECT_EQ(read.overwriteOutput, written.overwriteOutput) << file;
    }
}
} // namespace
