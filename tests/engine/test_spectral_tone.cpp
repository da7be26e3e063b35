#include "test_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Patch
{
    double h, C, labL, measured;
};

// A film of the standard chart: the six patches, measured values at 12 to
// 17, grey steps at 18 to 23 (lightest first) measured as `greys`.
gFilmRecord* MakeFilm(const std::vector<Patch>& patches,
                      const std::vector<double>& greys = {0.97, 0.80, 0.66, 0.50, 0.34, 0.20})
{
    gFilmRecord* film = new gFilmRecord;
    film->chartType = 2;
    for (const Patch& p : patches)
    {
        gIT8Target target = {p.labL, p.C, p.h, p.labL, 0.0, 0.0};
        film->chart.Append(&target, 1);
    }
    for (int i = 0; i < 24; ++i)
    {
        double value = 0.5;
        if (i >= 12 && i < 18)
            value = patches[i - 12].measured;
        if (i >= 18)
            value = greys[i - 18];
        GrainDelta step = {value, 0.1, false, false};
        film->measured.Append(&value, 1);
        film->grainSteps.Append(&step, 1);
    }
    return film;
}

// In hue order 0.1 to 0.6 the responses r = (measured - L) / C * 0.75 are
// 0.3, -0.15, 0.45, 0, -0.6 and 0.06.
std::vector<Patch> KnownPatches()
{
    return {{0.4, 0.5, 0.5, 0.5}, {0.1, 0.5, 0.5, 0.7}, {0.6, 0.25, 0.4, 0.42},
            {0.3, 0.5, 0.5, 0.8}, {0.2, 0.5, 0.5, 0.4}, {0.5, 0.5, 0.6, 0.2}};
}

class SpectralTone : public testing::Test
{
protected:
    // Computes the spectral curve of `film` chosen with colour filter `filter`.
    void Compute(gFilmRecord* film, int filter = -1)
    {
        filmFilter.current.film = filmFilter.AddFilm(film);
        filmFilter.current.filter = filter;
        filmFilter.ComputeSpectralCurve(film);
    }

    EventLog events;
    TestFilter filmFilter{&events};
};

TEST_F(SpectralTone, CurveRunsThroughThePatchesInHueOrder)
{
    Compute(MakeFilm(KnownPatches()));
    const gCurve& curve = filmFilter.current.spectralCurve;
    const double r[] = {0.3, -0.15, 0.45, 0.0, -0.6, 0.06}; // hues 0.1 to 0.6
    const double avg = (r[0] + r[5]) / 2.0;
    ASSERT_EQ(curve.GetCount(), 8);
    EXPECT_EQ(curve.GetX(0), 0.0);
    EXPECT_NEAR(curve.GetY(0), avg / 2 + 0.5, 1e-12);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(curve.GetX(i + 1), 0.1 * (i + 1), 1e-12);
        EXPECT_NEAR(curve.GetY(i + 1), r[i] / 2 + 0.5, 1e-12) << i;
    }
    EXPECT_EQ(curve.GetX(7), 1.0);
    EXPECT_NEAR(curve.GetY(7), avg / 2 + 0.5, 1e-12);

    // The table meets itself at 0 and 360 degrees and hits the patches.
    EXPECT_NEAR(filmFilter.hueTable[0], avg, 1e-9);
    EXPECT_NEAR(filmFilter.hueTable[3599], avg, 1e-9);
    EXPECT_NEAR(filmFilter.hueTable[1080], 0.45, 0.01); // hue 0.3 is entry 1079.7

    // The film's curves go to the pending set as well, announced in this order.
    EXPECT_TRUE(filmFilter.pending.spectralCurve == curve);
    EXPECT_TRUE(filmFilter.pending.toneCurve == filmFilter.current.toneCurve);
    EXPECT_EQ(events.Take(), (std::vector<wxEventType>{gEVT_TONE_READY, gEVT_SPECTRAL_READY}));
}

TEST_F(SpectralTone, DefaultToneCurveFollowsTheKeptGreySteps)
{
    gFilmRecord* film = MakeFilm(KnownPatches());
    film->grainSteps.Item(18)->drop = true;
    film->grainSteps.Item(23)->drop = true;
    Compute(film);

    gCurve tone;
    filmFilter.GetDefaultToneCurve(tone);
    const double x[] = {0.0, 0.356, 0.51, 0.675, 0.819};
    const double y[] = {0.0, 0.34, 0.50, 0.66, 0.80};
    ASSERT_EQ(tone.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(tone.GetX(i), x[i]);
        EXPECT_EQ(tone.GetY(i), y[i]);
    }
    EXPECT_TRUE(filmFilter.current.toneCurve == tone);
    EXPECT_NEAR(filmFilter.toneTable[int(0.51 * 65535 + 0.5)], 50.0, 0.01);
}

TEST_F(SpectralTone, WithoutAFilmTheToneCurveIsTheIdentity)
{
    gCurve tone;
    filmFilter.GetDefaultToneCurve(tone);
    ASSERT_EQ(tone.GetCount(), 3);
    EXPECT_EQ(tone.GetX(1), 0.5);
    EXPECT_EQ(tone.GetY(1), 0.5);
    EXPECT_EQ(filmFilter.GetMeasuredValues(), nullptr);

    filmFilter.current.toneCurve = tone;
    filmFilter.BuildToneTable();
    for (int i : {0, 1, 100, 32767, 50000, 65534, 65535})
        EXPECT_NEAR(filmFilter.toneTable[i], i * 100.0 / 65535.0, 1e-6) << i;
    EXPECT_EQ(events.Take(), std::vector<wxEventType>{gEVT_TONE_READY});
}

// Dropping all but one grey step would leave a curve that evaluates to black,
// so such a film keeps the identity; from two kept steps on, black and the
// two steps make the three points a measured curve needs.
TEST_F(SpectralTone, AFilmKeepsItsMeasuredToneCurveDownToTwoGreySteps)
{
    struct Case
    {
        const char* name;
        std::vector<int> kept; // grey steps 0 (lightest) to 5 not dropped
        std::vector<double> x, y;
    };
    const std::vector<Case> cases = {
        {"one step kept: the identity", {5}, {0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}},
        {"two steps kept: measured", {1, 4}, {0.0, 0.356, 0.819}, {0.0, 0.34, 0.80}},
        {"three steps kept: measured", {0, 2, 5}, {0.0, 0.215, 0.675, 0.974}, {0.0, 0.20, 0.66, 0.97}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gFilmRecord* film = MakeFilm(KnownPatches());
        for (int i = 0; i < 6; ++i)
            film->grainSteps.Item(18 + i)->drop = std::find(c.kept.begin(), c.kept.end(), i) == c.kept.end();
        Compute(film);
        const gCurve& tone = filmFilter.current.toneCurve;
        ASSERT_EQ(tone.GetCount(), int(c.x.size()));
        for (int i = 0; i < tone.GetCount(); ++i)
        {
            EXPECT_EQ(tone.GetX(i), c.x[i]) << i;
            EXPECT_EQ(tone.GetY(i), c.y[i]) << i;
        }
        if (c.kept.size() < 2)
        {
            EXPECT_NEAR(filmFilter.toneTable[65535], 100.0, 1e-9);
        }
    }
}

TEST_F(SpectralTone, AColourFilterReplacesTheMeasuredValues)
{
    gFilmRecord* film = MakeFilm(KnownPatches());
    gFilterRecord* red = new gFilterRecord;
    red->name = "Red";
    for (int i = 0; i < 24; ++i)
    {
        double value = *film->measured.Item(i);
        if (i == 13)
            value = 0.9; // the hue-0.1 patch comes out much lighter
        if (i == 19)
            value = 0.81; // and grey step 1 a little
        red->values.Append(&value, 1);
    }
    film->filters.Append(&red, 1);

    Compute(film, 0);
    EXPECT_NEAR(filmFilter.current.spectralCurve.GetY(1), (0.4 / 0.5 * 0.75) / 2 + 0.5, 1e-12);
    EXPECT_EQ(filmFilter.current.toneCurve.GetY(5), 0.81);
    EXPECT_EQ(filmFilter.GetMeasuredValues(), &red->values);

    // An index beyond the film's filters means the film's own values.
    Compute(MakeFilm(KnownPatches()), 1);
    EXPECT_NEAR(filmFilter.current.spectralCurve.GetY(1), 0.3 / 2 + 0.5, 1e-12);
}

TEST_F(SpectralTone, AnIt8ChartReadsItsPrimariesAt221To227Without224)
{
    gFilmRecord* film = new gFilmRecord;
    film->chartType = 1;
    for (int i = 0; i < 228; ++i)
    {
        // Only the six primaries have hues 0.1 to 0.6; 224 lies far from them.
        double h = i == 224 ? 0.95 : 0.05;
        const int primaries[] = {221, 222, 223, 225, 226, 227};
        for (int k = 0; k < 6; ++k)
            if (i == primaries[k])
                h = 0.1 * (k + 1);
        gIT8Target target = {0.5, 0.5, h, 0.5, 0.0, 0.0};
        double value = 0.5 + 0.01 * (i % 7);
        GrainDelta step = {value, 0.1, false, false};
        film->chart.Append(&target, 1);
        film->measured.Append(&value, 1);
        film->grainSteps.Append(&step, 1);
    }
    Compute(film);
    const gCurve& curve = filmFilter.current.spectralCurve;
    ASSERT_EQ(curve.GetCount(), 8);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(curve.GetX(k + 1), 0.1 * (k + 1), 1e-12);
    // Patch 223 measured 0.5 + 0.01 * (223 % 7) = 0.56: response 0.09.
    EXPECT_NEAR(curve.GetY(3), 0.09 / 2 + 0.5, 1e-12);
}

// Patches that would divide by zero or place two points at one hue.
TEST_F(SpectralTone, AwkwardPatchesKeepTheHueTableFinite)
{
    struct AwkwardCase
    {
        const char* name;
        std::vector<Patch> patches;
        int points; // curve points kept
    };
    const std::vector<AwkwardCase> cases = {
        {"one patch without chroma",
         {{0.1, 0.0, 0.5, 0.7},
          {0.2, 0.5, 0.5, 0.6},
          {0.3, 0.5, 0.5, 0.4},
          {0.4, 0.5, 0.5, 0.5},
          {0.5, 0.5, 0.5, 0.6},
          {0.6, 0.5, 0.5, 0.4}},
         7},
        {"no patch with chroma",
         {{0.1, 0.0, 0.5, 0.7},
          {0.2, 0.0, 0.5, 0.6},
          {0.3, 0.0, 0.5, 0.4},
          {0.4, 0.0, 0.5, 0.5},
          {0.5, 0.0, 0.5, 0.6},
          {0.6, 0.0, 0.5, 0.4}},
         3},
        {"two patches of equal hue",
         {{0.3, 0.5, 0.5, 0.7},
          {0.3, 0.5, 0.5, 0.2},
          {0.1, 0.5, 0.5, 0.4},
          {0.4, 0.5, 0.5, 0.5},
          {0.5, 0.5, 0.5, 0.6},
          {0.6, 0.5, 0.5, 0.4}},
         8},
        {"hues at exactly 0 and 1",
         {{0.0, 0.5, 0.5, 0.7},
          {1.0, 0.5, 0.5, 0.2},
          {0.1, 0.5, 0.5, 0.4},
          {0.4, 0.5, 0.5, 0.5},
          {0.5, 0.5, 0.5, 0.6},
          {0.6, 0.5, 0.5, 0.4}},
         8},
    };
    for (const AwkwardCase& c : cases)
    {
        TestFilter filter;
        gFilmRecord* film = MakeFilm(c.patches);
        filter.current.film = filter.AddFilm(film);
        filter.ComputeSpectralCurve(film);
        EXPECT_EQ(filter.current.spectralCurve.GetCount(), c.points) << c.name;
        bool finite = true;
        for (double v : filter.hueTable)
            finite = finite && std::isfinite(v) && std::fabs(v) < 10.0;
        EXPECT_TRUE(finite) << c.name;
    }

    TestFilter flat;
    gFilmRecord* neutral = MakeFilm(cases[1].patches);
    flat.current.film = flat.AddFilm(neutral);
    flat.ComputeSpectralCurve(neutral);
    EXPECT_NEAR(flat.hueTable[1234], 0.0, 1e-12);
}

TEST(PatchHueOrder, HuesCloserThanAThousandthCompareEqual)
{
    SPRecord a = {}, b = {};
    a.h = 0.2;
    b.h = 0.2005;
    EXPECT_EQ(gComparePatchHue(&a, &b), 0);
    b.h = 0.25;
    EXPECT_LT(gComparePatchHue(&a, &b), 0);
    EXPECT_GT(gComparePatchHue(&b, &a), 0);
}

} // namespace

// Points a hair apart make the spline overflow between them; the table keeps
// the input lightness there instead of NaN, which renders black.
TEST_F(SpectralTone, ToneTableStaysFiniteForPointsAHairApart)
{
    gCurve tone;
    tone.AddPoint(0.0, 0.0);
    tone.AddPoint(2.2e-308, 1.0);
    tone.AddPoint(4.5e-308, 0.0);
    tone.AddPoint(1.0, 1.0);
    filmFilter.current.toneCurve = tone;
    filmFilter.BuildToneTable();
    int nonFinite = 0;
    for (int i = 0; i < 65536; ++i)
        nonFinite += std::isfinite(filmFilter.toneTable[i]) ? 0 : 1;
    EXPECT_EQ(nonFinite, 0);
    EXPECT_DOUBLE_EQ(filmFilter.toneTable[32768], 32768 * 100.0 / 65535.0);
}
