// The film filter's per-pixel kernel, its pixel pass over a Lab image, its
// parameter setters and its update, including the race of a film chosen while
// the previous one is computed.

#include "engine/monoline.h"
#include "engine/monoline_kernel.h"
#include "engine/parallel_rows.h"
#include "ktl/src/callback.h"
#include "test_pipeline_support.h"

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace enginetest;

namespace
{
// Checks the film filter on two levels: the per-pixel kernel with small handmade tables whose
// results can be worked out on paper, then the whole filter inside a pipeline. In the kernel each
// stage reads the lightness the stage before it left, in the order tone, spectral, grain. In the
// filter, setters change the pending settings and invalidate the pipeline, Update turns them into
// the current ones, and Filter then rewrites a Lab image in place. Events go to a recorder, which
// the tests read for order and count. Tests that choose a real film load the sample pack first,
// because a film is an index into it.
const char* const kSamplePack = MZ_BUILD_DIR "/app/Data/Films";

// ---------------------------------------------------------------- kernel

// Tables with shapes that tell the stages apart: the tone table inverts
// lightness, the hue table is 0 but for its last entry, the weights are 0.5
// but for white.
struct KernelTables
{
    std::vector<double> tone = std::vector<double>(gToneTableSize);
    std::vector<double> hue = std::vector<double>(gHueTableSize, 0.0);
    std::vector<double> weights = std::vector<double>(gGrainWeightSize, 0.5);

    KernelTables()
    {
        // A falling table cannot be mistaken for the input: lightness 25 reads entry 16383 and
        // comes out near 75.
        for (int i = 0; i < gToneTableSize; ++i)
            tone[i] = 100.0 - i * 100.0 / 65535.0;
        // Only hues from 359.9 degrees up reach this entry, so a lookup that lands anywhere else
        // gives no shift at all.
        hue[gHueTableSize - 1] = 0.5;
        // Two different entries at the top tell exact white from almost white: 100 reads the last
        // one, while 99.999 * 327.67 truncates to 32766, the one before.
        weights[gGrainWeightSize - 1] = 0.0;
        weights[gGrainWeightSize - 2] = 0.25;
    }

    // The kernel only points into these vectors, so the tables must outlive it. The parameter
    // named tone hides the member, hence the this-> below.
    gMonolineKernel Kernel(bool tone, bool spectral, bool grain, double attenuation = 0.0) const
    {
        gMonolineKernel kernel;
        kernel.toneTable = this->tone.data();
        kernel.hueTable = hue.data();
        kernel.grainWeights = weights.data();
        kernel.toneEnabled = tone;
        kernel.spectralEnabled = spectral;
        kernel.grainEnabled = grain;
        kernel.attenuation = attenuation;
        // Grain bytes count as their distance from this mean: 200 lightens by 100 steps and 0
        // darkens by 100 steps, before the weight is applied.
        kernel.grainMean = 100.0;
        return kernel;
    }
};

gLab FromLCh(double L, double C, double hueDegrees)
{
    const double radians = hueDegrees * M_PI / 180.0;
    return gLab{L, C * std::cos(radians), C * std::sin(radians)};
}

// The clamp has to come before the conversion to int, since converting NaN, an infinity or 1e300
// to int is undefined. NaN has no nearest end, so it is given entry 0.
TEST(MonolineKernel, TableIndexClampsInDoublePrecisionAndMapsNaNToZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        int expected;
    };
    const Case cases[] = {{-1.0, 0},     {0.0, 0},    {0.99, 0}, {3598.9, 3598}, {3599.0, 3599},
                          {1e300, 3599}, {inf, 3599}, {-inf, 0}, {nan, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(gClampedTableIndex(c.value, 3599), c.expected) << c.value;
}

// The hue index as the library's arc tangent gives it, the way the kernel
// first computed it.
int ReferenceHueIndex(double a, double b)
{
    // The arc tangent gives -180 to 180 degrees, so the lower half turns by 360. NaN fails both
    // loop comparisons and goes straight on to the clamp.
    double h = std::atan2(b, a) * (180.0 / M_PI);
    while (h > 360.0)
        h -= 360.0;
    while (h < 0.0)
        h += 360.0;
    // A tiny negative angle plus 360 rounds to exactly 360.0, which would be entry 3600, one past
    // the end; the clamp brings it back to the last entry.
    return gClampedTableIndex(h * 10.0, gHueTableSize - 1);
}

// The fast hue index must never differ: every pair of 16-bit Lab codes on a
// grid, colours on and a hair beside each table boundary, random colours of
// any size, and the special values.
TEST(MonolineKernel, HueIndexEqualsTheLibraryArcTangentsEverywhere)
{
    std::vector<std::pair<double, double>> colours;
    // Codes 0 to 65535 become -128 to 127. The two steps differ and share no factor, so the grid
    // does not favour the diagonals.
    for (int a = 0; a <= 65535; a += 97)
        for (int b = 0; b <= 65535; b += 89)
            colours.emplace_back(a / 257.0 - 128.0, b / 257.0 - 128.0);
    for (int position = 0; position <= 3600; ++position)
    {
        // Table boundaries lie a tenth of a degree apart, where the smallest rounding difference
        // changes the index. Moving a or b to the next representable double puts colours on either
        // side of them.
        const double radians = position / 10.0 * M_PI / 180.0;
        for (double chroma : {1e-3, 0.5, 37.0, 128.0})
        {
            const double a = chroma * std::cos(radians);
            const double b = chroma * std::sin(radians);
            colours.emplace_back(a, b);
            colours.emplace_back(std::nextafter(a, 1e9), b);
            colours.emplace_back(a, std::nextafter(b, -1e9));
        }
    }
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    // Each coordinate gets its own power of ten, so many pairs are extremely lopsided and lie very
    // close to an axis.
    for (int i = 0; i < 500000; ++i)
        colours.emplace_back(unit(random) * std::pow(10.0, exponent(random)),
                             unit(random) * std::pow(10.0, exponent(random)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Signed zeros choose the side of the arc tangent's cut, 1e-310 is subnormal, and 1e308
    // overflows if it is squared.
    for (double special : {0.0, -0.0, nan, inf, -inf, 1e-310, 1e308})
        for (double other : {1.0, -1.0, 0.0, special})
        {
            colours.emplace_back(special, other);
            colours.emplace_back(other, special);
        }

    // An assertion rather than an expectation: it stops at the first mismatch instead of printing
    // one for each of the million or so colours.
    for (const auto& [a, b] : colours)
        ASSERT_EQ(gHueTableIndex(a, b), ReferenceHueIndex(a, b)) << "a " << a << " b " << b;
}

TEST(MonolineKernel, StagesGiveTheLightnessTheTablesPredict)
{
    const KernelTables tables;
    const unsigned char grain[4] = {200, 200, 200, 200};
    const unsigned char darkGrain[4] = {0, 0, 0, 0};
    // The index is truncated, not rounded: 25 * 655.35 is 16383.75 and reads entry 16383. The
    // expectation takes the same entry so that it holds within 1e-6.
    const double toneAt25 = tables.tone[static_cast<int>(25.0 * 655.35)];
    // With every stage on, the grain weight is looked up at the lightness the
    // tone and spectral stages gave: a weight table that rises with lightness
    // tells that apart from the input lightness.
    KernelTables ramp;
    for (int i = 0; i < gGrainWeightSize; ++i)
        ramp.weights[i] = double(i) / double(gGrainWeightSize - 1);
    // Expected result for a grain byte of 0. At 60 the weight is about 0.6, giving 60 - 39.22 *
    // 0.6, about 36.47; weighting at the input lightness 50 instead would give about 40.39.
    auto withGrainAt = [&](double L) { return L - 100 * 0.3922 * ramp.weights[static_cast<int>(L * 327.67)]; };
    const double tonedSaturated = toneAt25 * 0.8 + 25.0 * 0.2; // chroma 20 keeps a fifth
    struct Case
    {
        const char* name;
        gMonolineKernel kernel;
        gLab input;
        const unsigned char* grainRow;
        // Column of the grain row that the pixel starts on. The rows here hold four columns, so 4
        // is already outside and must add nothing.
        int grainX0;
        double expectedL;
    };
    // Chroma / 100 is the share of the input lightness the tone stage keeps, and also the strength
    // of the spectral shift. Chroma 40 at lightness 25 gives 75 * 0.6 + 25 * 0.4, about 55; chroma
    // 20 with a hue entry of 0.5 adds 0.5 * 0.2 * 100 = 10. The clamp case would reach 95 + 50
    // without its limit.
    const Case cases[] = {
        {"tone of a neutral pixel", tables.Kernel(true, false, false), {25.0, 0, 0}, nullptr, 0, toneAt25},
        {"attenuation 1 keeps the input", tables.Kernel(true, false, false, 1.0), {25.0, 0, 0}, nullptr, 0, 25.0},
        {"saturated colour keeps its share", tables.Kernel(true, false, false), FromLCh(25.0, 40.0, 90.0), nullptr, 0,
         toneAt25 * 0.6 + 25.0 * 0.4},
        {"input lightness 100 uses the last tone entry",
         tables.Kernel(true, false, false),
         {100.0, 0, 0},
         nullptr,
         0,
         tables.tone[65535]},
        {"hue 359.99 uses the last hue entry", tables.Kernel(false, true, false), FromLCh(50.0, 20.0, 359.99), nullptr,
         0, 50.0 + 0.5 * 0.2 * 100.0},
        {"neutral pixel has no spectral shift", tables.Kernel(false, true, false), {50.0, 0, 0}, nullptr, 0, 50.0},
        {"grain at mid grey", tables.Kernel(false, false, true), {50.0, 0, 0}, grain, 0, 50.0 + 100 * 0.3922 * 0.5},
        {"white gets no grain", tables.Kernel(false, false, true), {100.0, 0, 0}, darkGrain, 0, 100.0},
        {"99.999 takes the entry below white",
         tables.Kernel(false, false, true),
         {99.999, 0, 0},
         darkGrain,
         0,
         99.999 - 100 * 0.3922 * 0.25},
        {"no grain row", tables.Kernel(false, false, true), {50.0, 0, 0}, nullptr, 0, 50.0},
        {"grain weighted at the toned lightness",
         ramp.Kernel(true, false, true),
         {25.0, 0, 0},
         darkGrain,
         0,
         withGrainAt(toneAt25)},
        {"grain weighted after the spectral shift", ramp.Kernel(false, true, true), FromLCh(50.0, 20.0, 359.99),
         darkGrain, 0, withGrainAt(60.0)},
        {"every stage", ramp.Kernel(true, true, true), FromLCh(25.0, 20.0, 359.99), darkGrain, 0,
         withGrainAt(tonedSaturated + 10.0)},
        {"grain column past the grain", tables.Kernel(false, false, true), {50.0, 0, 0}, grain, 4, 50.0},
        {"clamped at 100", tables.Kernel(false, true, false), FromLCh(95.0, 100.0, 359.99), nullptr, 0, 100.0},
        {"NaN lightness becomes black", tables.Kernel(true, true, true), {std::nan(""), 0, 0}, grain, 0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gLab pixel = c.input;
        gMonolineFilterRow(c.kernel, &pixel, 1, c.grainRow, c.grainX0, 4);
        EXPECT_NEAR(pixel.L, c.expectedL, 1e-6);
        // The film is monochrome: whichever stages are on, the colour is dropped and only
        // lightness remains.
        EXPECT_EQ(pixel.a, 0.0);
        EXPECT_EQ(pixel.b, 0.0);
    }
}

// ------------------------------------------------------------ the filter

// The film filter with its sets and tables in reach of the tests.
class TestMonoline : public gMonoline
{
public:
    using gMonoline::gMonoline;
    // The settings the last update computed from. They may lag behind Pending, which holds what
    // the setters chose since.
    const gRenderSettings& Current() const
    {
        return current;
    }
    const gRenderSettings& Pending() const
    {
        return pending;
    }
};

// A pipeline that counts its invalidations.
class CountingPipeLine : public gPipeLine
{
public:
    using gPipeLine::gPipeLine;
    void Invalidate() override
    {
        invalidations++;
        // The base call still runs, so counting does not alter how the pipeline behaves.
        gPipeLine::Invalidate();
    }
    int invalidations = 0;
};

class MonolineFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pipeline keeps a pointer to the recorder. TearDown deletes it while the fixture's
        // members still exist, so that pointer stays valid throughout.
        pipeLine = new CountingPipeLine(&events);
        gSetPipeLine(pipeLine);
        filter = new TestMonoline(&events);
        pipeLine->AddFilter(filter);
    }
    void TearDown() override
    {
        delete pipeLine; // deletes the filter
    }

    EventRecorder events;
    CountingPipeLine* pipeLine = nullptr;
    TestMonoline* filter = nullptr;
};

TEST_F(MonolineFilter, SettersChangeOnlyOnANewValueAndInvalidate)
{
    gCurve curve;
    curve.AddPoint(0.0, 0.2);
    curve.AddPoint(0.5, 0.5);
    curve.AddPoint(1.0, 0.8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step
    {
        const char* name;
        std::function<void()> apply;
        // Invalidations expected from this step alone. The steps share one filter and run in
        // order, so each "same" step depends on the value set before it.
        int invalidations;
    };
    const Step steps[] = {
        {"grain intensity", [&] { filter->SetGrainIntensity(80); }, 1},
        {"same grain intensity", [&] { filter->SetGrainIntensity(80); }, 0},
        {"attenuation", [&] { filter->SetAttenuation(0.25); }, 1},
        {"same attenuation", [&] { filter->SetAttenuation(0.25); }, 0},
        {"NaN attenuation always differs", [&] { filter->SetAttenuation(nan); }, 1},
        {"NaN again", [&] { filter->SetAttenuation(nan); }, 1},
        {"film", [&] { filter->SetFilm(2, false); }, 1},
        {"same film", [&] { filter->SetFilm(2, false); }, 0},
        {"same film forced", [&] { filter->SetFilm(2, true); }, 1},
        {"colour filter", [&] { filter->SetFilter(2, 1, false); }, 1},
        {"same colour filter", [&] { filter->SetFilter(2, 1, false); }, 0},
        {"same colour filter forced", [&] { filter->SetFilter(2, 1, true); }, 1},
        {"tone curve", [&] { filter->SetToneCurve(curve); }, 1},
        {"same tone curve", [&] { filter->SetToneCurve(curve); }, 0},
        {"spectral curve", [&] { filter->SetSpectralCurve(curve); }, 1},
        {"same spectral curve", [&] { filter->SetSpectralCurve(curve); }, 0},
        {"grain off", [&] { filter->SetGrainEnabled(false); }, 1},
        {"grain off again", [&] { filter->SetGrainEnabled(false); }, 0},
        {"tone off", [&] { filter->SetDynamicEnabled(false); }, 1},
        {"spectral off", [&] { filter->SetSpectralEnabled(false); }, 1},
        {"extra flag", [&] { filter->SetExtraFlag2(true); }, 1},
        {"same film size", [&] { filter->SetFilmSizeFactor(1.0f); }, 0},
        {"film size", [&] { filter->SetFilmSizeFactor(0.5f); }, 1},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        const int before = pipeLine->invalidations;
        step.apply();
        EXPECT_EQ(pipeLine->invalidations - before, step.invalidations);
    }
    // No update has run yet, so this shows that the getter returns the chosen curve straight away.
    gCurve read;
    filter->GetToneCurve(read);
    EXPECT_TRUE(read == curve);
    EXPECT_FALSE(filter->IsGrainEnabled());
    EXPECT_FALSE(filter->IsDynamicEnabled());
    // Only the real film-size change announced work.
    EXPECT_EQ(events.Count("working"), 1);
    EXPECT_FALSE(filter->IsUpToDate());
}

// A forced reload leaves every setting equal to its old value, so comparing settings cannot reveal
// it. The filter has to remember the request until an update has carried it out.
TEST_F(MonolineFilter, ForcedReloadIsNotUpToDateUntilUpdated)
{
    filter->Update(true);
    ASSERT_TRUE(filter->IsUpToDate());
    filter->SetFilm(-1, true); // the same (no) film, forced
    EXPECT_FALSE(filter->IsUpToDate());
    filter->Update(true);
    EXPECT_TRUE(filter->IsUpToDate());
    filter->SetFilter(-1, -1, true);
    EXPECT_FALSE(filter->IsUpToDate());
    filter->Update(true);
    EXPECT_TRUE(filter->IsUpToDate());
}

TEST_F(MonolineFilter, SplitViewFiltersTheLeftHalfOnly)
{
    pipeLine->SetSplitView(true);
    filter->Update(true);
    gImageVirtual<gLab> lab;
    // An odd width pins down the rounding of the middle: 801 / 2 is 400, so columns 0 to 399 are
    // filtered and 400 to 800 keep their colour.
    lab.Create(801, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 801; ++x)
            lab.GetRow(y)[x] = gLab{40.0, 30.0, -20.0};
    filter->Filter(&lab, wxRect(0, 0, 801, 3));
    for (int y = 0; y < 3; ++y)
    {
        EXPECT_EQ(lab.GetRow(y)[399].a, 0.0);
        EXPECT_EQ(lab.GetRow(y)[400].a, 30.0);
        EXPECT_EQ(lab.GetRow(y)[800].b, -20.0);
    }
}

TEST_F(MonolineFilter, PixelPassGivesTheSameResultOnAnyNumberOfThreads)
{
    // Film 1 is the second in the pack, so at least two must have loaded.
    ASSERT_GT(filter->films.Load(kSamplePack), 1);
    pipeLine->SetSourceImage(MakeColourImage(300, 200));
    filter->SetFilm(1, false);
    filter->SetGrainIntensity(150);
    filter->Update(true);

    auto render = [&](int threads) {
        gSetRowThreadCount(threads);
        // A new image for each run, because Filter overwrites its input and a second pass would
        // start from grey pixels.
        gImageVirtual<gLab> lab;
        lab.Create(300, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                lab.GetRow(y)[x] = FromLCh(x / 3.0, y / 4.0, x * 1.2);
        // The gradient covers lightness 0 to 99.7, chroma up to 49.75 and nearly the full hue
        // circle, so bands of rows differ and a misplaced one would show.
        filter->Filter(&lab, wxRect(0, 0, 300, 200));
        std::vector<double> lightness;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                lightness.push_back(lab.GetRow(y)[x].L);
        return lightness;
    };
    const std::vector<double> one = render(1);
    const std::vector<double> many = render(7);
    // The thread count is global; 0 restores the default for the tests that follow.
    gSetRowThreadCount(0);
    // Exact equality, with no tolerance: how the rows are divided must not change even the last
    // bit.
    EXPECT_TRUE(one == many);
}

TEST_F(MonolineFilter, FilmChangePostsItsEventsInOrderAndNoneDuringABatch)
{
    ASSERT_GT(filter->films.Load(kSamplePack), 0);
    pipeLine->SetSourceImage(MakeColourImage(300, 200));
    filter->SetFilm(0, false);
    filter->Update(true);

    std::vector<std::string> posted;
    for (const std::string& name : events.Drain())
        if (name.rfind("status:", 0) != 0)
            posted.push_back(name);
    EXPECT_EQ(posted, (std::vector<std::string>{"tone", "spectral", "working", "grain-loaded", "grain-curve"}));
    EXPECT_TRUE(filter->IsGrainLoaded());
    EXPECT_TRUE(filter->IsUpToDate());

    // With a progress callback installed (a batch run) the filter posts
    // nothing; the pipeline's status texts still go out.
    events.Clear();
    gPipeLineCallBack quiet;
    {
        gPipeLineCallBackScope scope(&quiet);
        // Forced, because film 0 is already computed: without work to do, the silence would prove
        // nothing.
        filter->SetFilm(0, true);
        filter->Update(false);
        pipeLine->SetStatusText("Ready");
    }
    EXPECT_EQ(events.Drain(), (std::vector<std::string>{"status:Ready"}));
}

TEST_F(MonolineFilter, FilmChosenDuringTheComputationOfAnotherIsNotLost)
{
    // While film 0's grain is read (the lock released), the user picks film 1.
    static TestMonoline* chooser;
    // Static, because the member functions of a local class cannot use the automatic variables
    // around it. Being static, it keeps its value between repeated runs and is reset below.
    static bool chosen;
    chosen = false;
    struct ChoosingRecorder : EventRecorder
    {
        void QueueEvent(wxEvent* event) override
        {
            wxString text;
            // The text is read from the pipeline, which the event only announces as changed.
            if (event->GetEventType() == gEVT_STATUS_TEXT && gGetPipeLine())
                gGetPipeLine()->GetStatusText(&text);
            if (text == "Load grain..." && !chosen)
            {
                // Set before the film is chosen, so that a status event posted during that call
                // cannot choose again.
                chosen = true;
                EXPECT_TRUE(LockIsFree(gGetPipeLine()));
                chooser->SetFilm(1, false);
            }
            EventRecorder::QueueEvent(event);
        }
    };
    // The pipeline posts its status texts to its owner: swap in the chooser.
    ChoosingRecorder recorder;
    // The old pipeline takes its filter with it, so both pointers are replaced before anything
    // uses them.
    delete pipeLine;
    pipeLine = new CountingPipeLine(&recorder);
    gSetPipeLine(pipeLine);
    filter = new TestMonoline(&recorder);
    pipeLine->AddFilter(filter);
    ASSERT_GT(filter->films.Load(kSamplePack), 1);
    pipeLine->SetSourceImage(MakeColourImage(300, 200));
    chooser = filter;
    filter->SetFilm(0, false);

    filter->Update(true);
    ASSERT_TRUE(chosen);
    // What was computed is film 0; film 1 is still to do.
    EXPECT_EQ(filter->Current().film, 0);
    // Had the update copied the pending settings at its end rather than at its start, film 1 would
    // count as done without being computed.
    EXPECT_EQ(filter->Pending().film, 1);
    EXPECT_FALSE(filter->IsUpToDate());

    filter->Update(true);
    EXPECT_EQ(filter->Current().film, 1);
    EXPECT_TRUE(filter->IsUpToDate());

    // Its curve is film 1's, as a filter that chose film 1 directly has it.
    TestMonoline direct(nullptr);
    ASSERT_GT(direct.films.Load(kSamplePack), 1);
    direct.SetFilm(1, false);
    direct.Update(true);
    gCurve computed, expected;
    filter->GetSpectralCurve(computed);
    direct.GetSpectralCurve(expected);
    EXPECT_TRUE(computed == expected);
    // One event for each film computed: the interrupted update finished its own film, and the
    // second did the new one.
    EXPECT_EQ(recorder.Count("spectral"), 2);
    // Deleted here and not in TearDown, because the recorder it posts to is a local of this test.
    // The null pointer then makes TearDown's delete do nothing.
    delete pipeLine;
    pipeLine = nullptr;
}
} // namespace
