#include "test_filter.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const char* const kSamplePack = MZ_BUILD_DIR "/app/Data/Films";

std::string TempFile(const std::string& bytes)
{
    // In a folder of the test program's own, which goes as the program ends.
    static const testsupport::TempFolder folder{"mz_grain"};
    std::string path = folder.Path("XXXXXX");
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// A film whose largest size is `largestWidth` x `largestHeight`, with a
// grain sample of the given size at `grainPath`, and six grey steps of the
// given spreads at lightness 0.95 down to 0.2.
gFilmRecord* MakeFilm(int sampleWidth, int sampleHeight, const std::string& grainPath = "", int largestWidth = 7874,
                      int largestHeight = 6250,
                      const std::vector<double>& spreads = {0.02, 0.04, 0.06, 0.08, 0.05, 0.03})
{
    gFilmRecord* film = new gFilmRecord;
    film->sampleWidth = uint32_t(sampleWidth);
    film->sampleHeight = uint32_t(sampleHeight);
    film->grainPath = wxString::FromUTF8(grainPath.c_str());
    gFilmSizeRecord* smallest = new gFilmSizeRecord("110 17mm x 13mm", 2362, 1732);
    smallest->factor = 2362.0f / float(largestWidth);
    gFilmSizeRecord* largest = new gFilmSizeRecord("largest", largestWidth, largestHeight);
    film->sizes.Append(&smallest, 1);
    film->sizes.Append(&largest, 1);
    const double greys[] = {0.95, 0.8, 0.65, 0.5, 0.35, 0.2};
    for (int i = 0; i < 24; ++i)
    {
        GrainDelta step = {0.5, 0.1, false, false};
        if (i >= 18)
            step = {greys[i - 18], spreads[i - 18], false, false};
        film->measured.Append(&step.L, 1);
        film->grainSteps.Append(&step, 1);
    }
    return film;
}

std::string GrainBytes(int width, int height)
{
    std::string bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes += char((x * 7 + y * 13) & 0xFF);
    return bytes;
}

// A whole sample is used even without its end byte (only a complete,
// terminated one answers true); anything less leaves the film without grain
// and says so.
TEST(GrainLoad, AWholeSampleIsUsedAndAnIncompleteOneLeavesNoGrain)
{
    struct LoadCase
    {
        const char* name;
        std::string bytes;
        bool answer;
        bool used;
    };
    const std::string rows = GrainBytes(40, 30);
    const std::vector<LoadCase> cases = {
        {"complete", rows + "g", true, true},
        {"bytes after the end byte are not read", rows + "gXYZ", true, true},
        {"no end byte", rows, false, true},
        {"wrong end byte", rows + "G", false, false},
        {"one byte short", rows.substr(0, rows.size() - 1), false, false},
        {"one row short", rows.substr(0, rows.size() - 40) + "g", false, false},
        {"empty", "", false, false},
    };
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventLog events;
        TestFilter filter(&events);
        std::string path = TempFile(c.bytes);
        int index = filter.AddFilm(MakeFilm(40, 30, path));
        // Grain of the film shown before must not stay with a film that has none.
        filter.previewGrain.Create(8, 8);

        EXPECT_EQ(filter.LoadGrain(index), c.answer);
        EXPECT_EQ(filter.IsGrainLoaded(), c.used);
        if (c.used)
        {
            ASSERT_EQ(filter.grainSample.GetWidth(), 40);
            ASSERT_EQ(filter.grainSample.GetHeight(), 30);
            EXPECT_EQ(filter.grainSample.GetRow(29)[39], (unsigned char)((39 * 7 + 29 * 13) & 0xFF));
            EXPECT_TRUE(filter.previewGrain.IsValid());
            EXPECT_EQ(filter.GetStatusNotice(), nullptr);
        }
        else
        {
            EXPECT_FALSE(filter.previewGrain.IsValid());
            EXPECT_STREQ(filter.GetStatusNotice(), kGrainUnreadableNotice);
        }
        EXPECT_TRUE(events.Take().empty());
        std::remove(path.c_str());
    }
}

TEST(GrainLoad, AMissingFileOrFilmLeavesNoGrain)
{
    TestFilter filter;
    std::string path = TempFile(GrainBytes(40, 30) + "g");
    int good = filter.AddFilm(MakeFilm(40, 30, path));
    int missing = filter.AddFilm(MakeFilm(40, 30, path + ".missing"));
    ASSERT_TRUE(filter.LoadGrain(good));

    // An index outside the database changes nothing.
    EXPECT_FALSE(filter.LoadGrain(-1));
    EXPECT_FALSE(filter.LoadGrain(2));
    EXPECT_TRUE(filter.grainSample.IsValid());

    EXPECT_FALSE(filter.LoadGrain(missing));
    EXPECT_FALSE(filter.grainSample.IsValid());
    std::remove(path.c_str());
}

// A sample or grain image beyond one buffer's limit (4 GiB) cannot be made.
TEST(GrainLoad, NoMemoryForTheSampleIsReported)
{
    EventLog events;
    TestFilter filter(&events);
    std::string path = TempFile(GrainBytes(40, 30) + "g");
    int good = filter.AddFilm(MakeFilm(40, 30, path));
    int huge = filter.AddFilm(MakeFilm(70000, 70000, path));
    ASSERT_TRUE(filter.LoadGrain(good));

    EXPECT_FALSE(filter.LoadGrain(huge));
    EXPECT_FALSE(filter.grainSample.IsValid());
    EXPECT_EQ(events.Take(), std::vector<wxEventType>{gEVT_MEMORY_ERROR});
    std::remove(path.c_str());
}

class GrainResample : public testing::Test
{
protected:
    // A 7874 x 6250 sample holding 200 inside `crop` and 0 around it.
    void LoadSample(int cropWidth, int cropHeight)
    {
        filter.grainSample.Create(7874, 6250);
        ASSERT_TRUE(filter.grainSample.IsValid());
        for (int y = 0; y < 6250; ++y)
        {
            unsigned char* row = filter.grainSample.GetRow(y);
            for (int x = 0; x < 7874; ++x)
                row[x] = x < cropWidth && y < cropHeight ? 200 : 0;
        }
        settings.film = filter.AddFilm(MakeFilm(7874, 6250));
    }

    EventLog events;
    TestFilter filter{&events};
    gRenderSettings settings;
    gImageGray<unsigned char> target;
};

TEST_F(GrainResample, LandscapeCoversTheImageWithTheFilmsProportions)
{
    LoadSample(7874, 6250);
    filter.imageWidth = 6000;
    filter.imageHeight = 4000;
    double mean = filter.ResampleGrain(target, settings, 1.0f);
    // The covering rectangle is 6000 x 4762; only its part over the image is made.
    EXPECT_EQ(target.GetWidth(), 6000);
    EXPECT_EQ(target.GetHeight(), 4000);
    // 24 million pixels of 200: a 32-bit sum would have wrapped.
    EXPECT_NEAR(mean, 200.0, 0.5);
    EXPECT_EQ(settings.grainMean, int(mean));
    EXPECT_TRUE(events.Take().empty());
}

// An upright photograph gets the sample turned by transposing it: the
// sample's columns become the grain's rows. The sample is marked in its
// top-left block (the first quarter of its columns, the first half of its
// rows), which must end up in the first quarter of the covering rectangle's
// rows and the first half of its columns; the grain is the rectangle's part
// over the image.
TEST_F(GrainResample, UprightImagesGetTurnedGrain)
{
    LoadSample(7874 / 4, 6250 / 2);
    filter.imageWidth = 4000;
    filter.imageHeight = 6000;
    struct Point
    {
        double x, y; // fractions of the covering rectangle's width and height
        int value;
    };
    const Point points[] = {
        {0.05, 0.05, 200}, {0.45, 0.2, 200}, {0.05, 0.3, 0}, {0.55, 0.05, 0},
        {0.8, 0.05, 0},    {0.05, 0.95, 0},  {0.8, 0.9, 0},
    };
    const struct
    {
        float scale;
        int rectangleWidth, rectangleHeight, width;
    } scales[] = {{1.0f, 4762, 6000, 4000}, {0.25f, 1190, 1500, 1000}}; // the saved image and a preview at a quarter
    for (const auto& s : scales)
    {
        SCOPED_TRACE(s.scale);
        filter.ResampleGrain(target, settings, s.scale);
        ASSERT_EQ(target.GetWidth(), s.width);
        ASSERT_EQ(target.GetHeight(), s.rectangleHeight);
        for (const Point& p : points)
            EXPECT_EQ(target.GetRow(int(p.y * s.rectangleHeight))[int(p.x * s.rectangleWidth)], p.value)
                << p.x << ", " << p.y;
    }
}

// The highest resident memory of this process since the last reset, or now,
// in megabytes (a field of /proc/self/status: VmHWM or VmRSS).
double ResidentMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0.0;
}

// An upright photograph's full-size grain is turned while it is made: beside
// it, no second grain of the photograph's size is held to turn it. Made in a
// child process, whose peak resident memory counts from its start; it ends
// with the megabytes its peak grew by. (AddressSanitizer keeps what is freed
// aside for a while, and its own records grow with every allocation: the
// figure is not the program's there.)
TEST_F(GrainResample, AnUprightGrainIsTurnedWithoutASecondGrainBesideIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the resident peak under AddressSanitizer is not the program's";
#endif
    LoadSample(7874, 6250);
    filter.imageWidth = 4000;
    filter.imageHeight = 6000;
    const double grainMegabytes = 4000.0 * 6000.0 / (1 << 20);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = ResidentMegabytes("VmRSS:");
        filter.ResampleGrain(target, settings, 1.0f);
        const double grown = ResidentMegabytes("VmHWM:") - before;
        _exit(target.GetWidth() == 4000 && target.GetHeight() == 6000 ? static_cast<int>(std::min(grown, 250.0)) : 255);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "the grain was not made";
    EXPECT_LT(WEXITSTATUS(status), 1.5 * grainMegabytes)
        << "megabytes the peak grew by, for a grain of " << grainMegabytes;
}

// The smallest size's factor 2362/7874 crops 2362 x 1874 sample pixels from
// the corner: everything the target shows comes from inside that crop. (The
// enlarging bilinear sample of the last column and row also weighs in the
// sample's next pixel, as the image family's resampling does.)
TEST_F(GrainResample, TheFilmSizeFactorCropsFromTheCorner)
{
    LoadSample(2362, 1874);
    settings.filmSizeFactor = 2362.0f / 7874.0f;
    filter.imageWidth = 3000;
    filter.imageHeight = 2000;
    filter.ResampleGrain(target, settings, 1.0f);
    ASSERT_TRUE(target.IsValid());
    int low = 255, high = 0;
    for (int y = 0; y < target.GetHeight() - 1; ++y)
        for (int x = 0; x < target.GetWidth() - 1; ++x)
        {
            low = std::min<int>(low, target.GetRow(y)[x]);
            high = std::max<int>(high, target.GetRow(y)[x]);
        }
    EXPECT_EQ(low, 200);
    EXPECT_EQ(high, 200);
}

TEST_F(GrainResample, NothingToResampleLeavesTheTargetAlone)
{
    struct Case
    {
        const char* name;
        int width, height;
        float factor;
    };
    const std::vector<Case> cases = {
        {"no source image", 0, 0, 1.0f},         {"factor 0", 600, 400, 0.0f},
        {"negative factor", 600, 400, -0.5f},    {"factor not a number", 600, 400, std::nanf("")},
        {"infinite factor", 600, 400, INFINITY},
    };
    LoadSample(7874, 6250);
    for (const Case& c : cases)
    {
        target.Create(5, 5);
        settings.grainMean = 77;
        settings.filmSizeFactor = c.factor;
        filter.imageWidth = c.width;
        filter.imageHeight = c.height;
        EXPECT_EQ(filter.ResampleGrain(target, settings, 1.0f), 0.0) << c.name;
        EXPECT_EQ(target.GetWidth(), 5) << c.name;
        EXPECT_EQ(settings.grainMean, 77) << c.name;
        EXPECT_TRUE(events.Take().empty()) << c.name << ": no memory error";
    }

    settings.filmSizeFactor = 1.0f;
    settings.film = 5; // no such film
    filter.imageWidth = 600;
    filter.imageHeight = 400;
    EXPECT_EQ(filter.ResampleGrain(target, settings, 1.0f), 0.0);
    EXPECT_EQ(target.GetWidth(), 5);
}

TEST_F(GrainResample, NoMemoryForTheTargetIsReported)
{
    LoadSample(7874, 6250);
    filter.imageWidth = 70000;
    filter.imageHeight = 69000;
    EXPECT_EQ(filter.ResampleGrain(target, settings, 1.0f), 0.0);
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(events.Take(), std::vector<wxEventType>{gEVT_MEMORY_ERROR});
}

TEST_F(GrainResample, LeavingPreviewModeMakesTheFullSizeGrain)
{
    LoadSample(7874, 6250);
    filter.current = settings;
    filter.current.grainMean = 1;
    filter.imageWidth = 900;
    filter.imageHeight = 600;
    filter.SetPreviewMode(false);
    EXPECT_EQ(filter.fullGrain.GetWidth(), 900);
    EXPECT_NEAR(filter.current.grainMean, 200, 1);
    EXPECT_EQ(&filter.GetGrainImage(), &filter.fullGrain);
    EXPECT_EQ(filter.GetGrainOffsetX(), 0);

    filter.SetPreviewMode(true);
    EXPECT_FALSE(filter.fullGrain.IsValid());
    EXPECT_EQ(&filter.GetGrainImage(), &filter.previewGrain);
}

TEST(GrainWeights, StartAsASquareRootArch)
{
    TestFilter filter;
    EXPECT_EQ(filter.grainWeights[0], 0.0);
    EXPECT_EQ(filter.grainWeights[32767], 0.0);
    EXPECT_NEAR(filter.grainWeights[16383], 100.0 / 255.0, 1e-4);
    EXPECT_NEAR(filter.grainWeights[1], std::sqrt(2.0 / 32767.0) * 100.0 / 255.0, 1e-12);
}

// Weight near lightness x: entry trunc(x * 32767).
double WeightAt(const TestFilter& filter, double x)
{
    return filter.grainWeights[int(x * 32767.0 + 0.5)];
}

TEST(GrainWeights, FollowTheGreyStepsAndBothIntensities)
{
    struct Case
    {
        const char* name;
        int user, film;
        double strength;
    };
    const std::vector<Case> cases = {
        {"100 and 100", 100, 100, 1.0},
        {"150 and 100", 150, 100, 1.5},
        {"50 and 50", 50, 50, 0.0},
        {"not yet applied", -1, 100, 0.0},
    };
    for (const Case& c : cases)
    {
        EventLog events;
        TestFilter filter(&events);
        gFilmRecord* film = MakeFilm(40, 30);
        film->intensity = c.film;
        filter.current.grainIntensity = c.user;
        filter.ComputeGrainWeights(film);
        // The widest spread (0.08 at lightness 0.5) is the strongest grain.
        EXPECT_NEAR(WeightAt(filter, 0.5), c.strength, 1e-3) << c.name;
        EXPECT_NEAR(WeightAt(filter, 0.8), 0.5 * c.strength, 1e-3) << c.name;
        EXPECT_EQ(filter.grainWeights[32767], 0.0) << c.name;
        EXPECT_EQ(filter.grainCurve.GetCount(), 6) << c.name;
        EXPECT_EQ(events.Take(), std::vector<wxEventType>{gEVT_GRAIN_CURVE_READY}) << c.name;
        delete film;
    }
}

TEST(GrainWeights, ZeroFlagsPinTheEnds)
{
    TestFilter filter;
    gFilmRecord* film = MakeFilm(40, 30);
    film->grainSteps.Item(18)->zero = true; // lightest: no grain at white
    film->grainSteps.Item(21)->zero = true; // a middle step adds nothing
    film->grainSteps.Item(23)->zero = true; // darkest: no grain at black
    filter.current.grainIntensity = 100;
    filter.ComputeGrainWeights(film);
    ASSERT_EQ(filter.grainCurve.GetCount(), 5);
    EXPECT_EQ(filter.grainCurve.GetX(0), 0.0);
    EXPECT_EQ(filter.grainCurve.GetY(0), 0.0);
    EXPECT_EQ(filter.grainCurve.GetX(4), 1.0);
    EXPECT_NEAR(filter.grainWeights[0], 0.0, 1e-12);
    EXPECT_NEAR(filter.grainWeights[32766], 0.0, 1e-3);
    delete film;
}

TEST(GrainWeights, NoSpreadOrNoStepsStayFinite)
{
    TestFilter filter;
    filter.current.grainIntensity = 100;
    gFilmRecord* flat = MakeFilm(40, 30, "", 7874, 6250, {0, 0, 0, 0, 0, 0});
    filter.ComputeGrainWeights(flat);
    for (double w : filter.grainWeights)
        ASSERT_EQ(w, 0.0);

    gFilmRecord* few = new gFilmRecord;
    filter.ComputeGrainWeights(few);
    ASSERT_EQ(filter.grainCurve.GetCount(), 3);
    EXPECT_NEAR(WeightAt(filter, 0.5), 1.0, 1e-3);

    // Only the two zero-flagged ends: no grain, not the curve of the film before.
    gFilmRecord* ends = MakeFilm(40, 30);
    for (int i = 18; i < 24; ++i)
        ends->grainSteps.Item(i)->zero = true;
    filter.ComputeGrainWeights(ends);
    EXPECT_EQ(filter.grainCurve.GetCount(), 2);
    for (double w : filter.grainWeights)
        ASSERT_EQ(w, 0.0);
    delete flat;
    delete few;
    delete ends;
}

// The sample pack's grain: centred on 128, no gradient, stronger with speed.
TEST(SamplePackGrain, LoadsCentredAndGrowsWithSpeed)
{
    TestFilter filter;
    ASSERT_EQ(filter.films.Load(kSamplePack), 5);
    double previousSpread = 0.0;
    for (const char* id : {"orthelle_25", "alvena_pan_400", "straton_3200"})
    {
        int index = filter.films.FindByName(id);
        ASSERT_TRUE(filter.LoadGrain(index)) << id;
        const gImageGray<unsigned char>& grain = filter.grainSample;
        const int w = grain.GetWidth(), h = grain.GetHeight();
        double sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0}, squares = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                int v = grain.GetRow(y)[x];
                int quarter = (y >= h / 2) * 2 + (x >= w / 2);
                sum[quarter] += v;
                count[quarter] += 1;
                squares += (v - 128.0) * (v - 128.0);
            }
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(sum[q] / count[q], 128.0, 0.5) << id << " quarter " << q;
        double spread = std::sqrt(squares / (double(w) * h));
        EXPECT_GT(spread, previousSpread) << id;
        previousSpread = spread;
    }
}

} // namespace
