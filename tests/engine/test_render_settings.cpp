/*
 * Pins down gRenderSettings as a plain value: what a fresh object holds, when two objects compare
 * equal, and what a copy shares with its source. A default-constructed object is the yardstick for
 * the comparisons, so the table of changes relies on two fresh objects being equal. The two curves
 * count as part of the value and are compared and copied with the plain fields.
 */
#include "engine/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

TEST(RenderSettings, DefaultsAndTheIdentityToneCurve)
{
    gRenderSettings s;
    EXPECT_EQ(s.film, -1);
    EXPECT_EQ(s.filter, -1);
    EXPECT_EQ(s.grainIntensity, -1);
    EXPECT_EQ(s.grainMean, 127);
    EXPECT_EQ(s.attenuation, 0.0);
    EXPECT_EQ(s.filmSizeFactor, 1.0f);
    EXPECT_TRUE(s.spectralEnabled && s.dynamicEnabled && s.grainEnabled);
    EXPECT_FALSE(s.extraFlag1 || s.extraFlag2 || s.extraFlag3);
    EXPECT_EQ(s.spectralCurve.GetCount(), 0);
    ASSERT_EQ(s.toneCurve.GetCount(), 3);
    EXPECT_EQ(s.toneCurve.GetX(1), 0.5);
    EXPECT_EQ(s.toneCurve.GetY(2), 1.0);
}

TEST(RenderSettings, AnyFieldChangedMakesThemUnequal)
{
    // Each entry alters one thing in a fresh object. The 1e-12 shows that comparison has no
    // tolerance, and moving tone point 1 from 0.5 to 0.6 leaves the count at 3, so comparing
    // counts alone would not notice it.
    const std::vector<std::pair<const char*, std::function<void(gRenderSettings&)>>> changes = {
        {"film", [](gRenderSettings& s) { s.film = 0; }},
        {"filter", [](gRenderSettings& s) { s.filter = -2; }},
        {"grainIntensity", [](gRenderSettings& s) { s.grainIntensity = 100; }},
        {"grainMean", [](gRenderSettings& s) { s.grainMean = 128; }},
        {"attenuation", [](gRenderSettings& s) { s.attenuation = 1e-12; }},
        {"filmSizeFactor", [](gRenderSettings& s) { s.filmSizeFactor = 0.5f; }},
        {"extraFlag1", [](gRenderSettings& s) { s.extraFlag1 = true; }},
        {"extraFlag2", [](gRenderSettings& s) { s.extraFlag2 = true; }},
        {"extraFlag3", [](gRenderSettings& s) { s.extraFlag3 = true; }},
        {"spectralEnabled", [](gRenderSettings& s) { s.spectralEnabled = false; }},
        {"dynamicEnabled", [](gRenderSettings& s) { s.dynamicEnabled = false; }},
        {"grainEnabled", [](gRenderSettings& s) { s.grainEnabled = false; }},
        {"a spectral point", [](gRenderSettings& s) { s.spectralCurve.AddPoint(0.5, 0.5); }},
        {"a tone point moved", [](gRenderSettings& s) { s.toneCurve.MovePoint(1, 0.5, 0.6); }},
    };
    // Without this check, an operator that called everything unequal would pass the loop.
    EXPECT_TRUE(gRenderSettings() == gRenderSettings());
    for (const auto& change : changes)
    {
        gRenderSettings changed;
        change.second(changed);
        EXPECT_FALSE(changed == gRenderSettings()) << change.first;
        EXPECT_TRUE(changed != gRenderSettings()) << change.first;
    }
}

TEST(RenderSettings, NaNIsNeverEqual)
{
    gRenderSettings s;
    s.attenuation = std::nan("");
    // Compares the object with itself, so a shortcut on equal addresses would wrongly give true.
    EXPECT_FALSE(s == s);
    gRenderSettings t;
    t.filmSizeFactor = std::nanf("");
    EXPECT_TRUE(t != t);
}

TEST(RenderSettings, CopiesAreEqualAndIndependent)
{
    gRenderSettings source;
    source.film = 3;
    source.attenuation = 0.25;
    source.spectralCurve.AddPoint(0.0, 0.5);
    source.spectralCurve.AddPoint(0.3, 0.7);
    source.spectralCurve.AddPoint(1.0, 0.5);

    gRenderSettings copy(source);
    EXPECT_TRUE(copy == source);
    gRenderSettings assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);

    // If a curve's points were shared, source would now read 0.1 instead of 0.7, or have no tone
    // points.
    copy.spectralCurve.MovePoint(1, 0.3, 0.1);
    assigned.toneCurve.Clear();
    EXPECT_EQ(source.spectralCurve.GetY(1), 0.7);
    EXPECT_EQ(source.toneCurve.GetCount(), 3);
    EXPECT_FALSE(copy == source);
}

} // namespace
