#include "ui/spectral_render.h"

#include <gtest/gtest.h>

#include <lcms2.h>
#include <wx/image.h>

#include <cmath>

namespace
{
struct Rgb
{
    int r, g, b;
};

Rgb PixelAt(const wxImage& image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// Lab to sRGB, as the editor's transform is made with a display without a
// profile of its own.
class LabToSrgb
{
public:
    LabToSrgb()
        : lab(cmsCreateLab4Profile(nullptr)), srgb(cmsCreate_sRGBProfile()),
          transform(cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_LOWRESPRECALC))
    {
    }
    ~LabToSrgb()
    {
        cmsDeleteTransform(transform);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
    }

    Rgb Convert(double lightness, double hue) const
    {
        const cmsCIELCh lch = {lightness, 100.0, hue};
        cmsCIELab labColour;
        cmsLCh2Lab(&labColour, &lch);
        unsigned char out[3];
        cmsDoTransform(transform, &labColour, out, 1);
        return {out[0], out[1], out[2]};
    }

    cmsHPROFILE lab;
    cmsHPROFILE srgb;
    cmsHTRANSFORM transform;
};

void ExpectRgb(const Rgb& actual, const Rgb& expected)
{
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
}

TEST(SpectralBackground, HueRunsAcrossThePlot)
{
    EXPECT_EQ(SpectralBackgroundHue(0, 260), 0.0);
    EXPECT_EQ(SpectralBackgroundHue(6, 260), 0.0);
    EXPECT_EQ(SpectralBackgroundHue(254, 260), 359.999);
    EXPECT_EQ(SpectralBackgroundHue(259, 260), 359.999);
    EXPECT_NEAR(SpectralBackgroundHue(253, 260), 247.0 / 254.0 * 359.999, 1e-4);
    EXPECT_NEAR(SpectralBackgroundHue(130, 260), 124.0 / 254.0 * 359.999, 1e-4);
}

TEST(SpectralBackground, PixelsCarryTheirLChColour)
{
    LabToSrgb colours;
    ASSERT_NE(colours.transform, nullptr);
    wxImage image(260, 200);
    FillSpectralBackground(image, colours.transform);

    // Lightness 90 in the top row, 100 * (1 / 200 * 0.85 + 0.05) in the bottom.
    ExpectRgb(PixelAt(image, 130, 0), colours.Convert(90.0, SpectralBackgroundHue(130, 260)));
    ExpectRgb(PixelAt(image, 2, 199), colours.Convert(100.0 * (1.0 / 200 * 0.85 + 0.05), 0.0));
    ExpectRgb(PixelAt(image, 257, 100), colours.Convert(100.0 * (0.5 * 0.85 + 0.05), 359.999));
    // A hue of 120 degrees at lightness 90 is a light green.
    const Rgb green = PixelAt(image, 6 + 85, 0);
    EXPECT_GT(green.g, green.r);
    EXPECT_GT(green.g, green.b);
}

TEST(SpectralBackground, WithoutTransformRowsShowTheirLightnessInGrey)
{
    wxImage image(40, 100);
    FillSpectralBackground(image, nullptr);
    ExpectRgb(PixelAt(image, 0, 0), {229, 229, 229});   // lightness 90
    ExpectRgb(PixelAt(image, 39, 50), {121, 121, 121}); // lightness 47.5
    ExpectRgb(PixelAt(image, 20, 99), {14, 14, 14});    // lightness 5.85
}

// A black picture with the decorations or the curve drawn in.
wxImage Black(int width, int height)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 0, 0, 0);
    return image;
}

TEST(SpectralDecorations, LinesFrameAndLabels)
{
    wxImage image = Black(260, 260);
    DrawSpectralDecorations(image);
    // The 50 % lines at half alpha, the frame opaque.
    EXPECT_GT(PixelAt(image, 130, 129).r, 40);
    EXPECT_LT(PixelAt(image, 130, 129).r, 128);
    EXPECT_GT(PixelAt(image, 130, 254).r, 128);
    EXPECT_EQ(PixelAt(image, 130, 100).r, 0);

    // The labels stand above their lines, left in the plot, in grey.
    int lit = 0;
    for (int y = 65 + 13 - 12; y < 65 + 13; ++y)
        for (int x = 10; x < 40; ++x)
            lit += PixelAt(image, x, y).r > 0;
    EXPECT_GT(lit, 20);
    EXPECT_EQ(PixelAt(image, 60, 70).r, 0);
}

TEST(SpectralCurve, NodesAndTheSelectedOneLarger)
{
    gCurve curve;
    curve.AddPoint(0.0, 0.5);
    curve.AddPoint(0.5, 0.25);
    curve.AddPoint(1.0, 0.5);

    wxImage plain = Black(260, 260);
    DrawSpectralCurve(plain, curve, -1, CSpectralProbe());
    wxImage selected = Black(260, 260);
    DrawSpectralCurve(selected, curve, 1, CSpectralProbe());

    // The middle node is drawn at (130, 192): its centre white in both, a pixel
    // 4.5 pixels to its right only when it is selected (radius 5 against 4).
    ExpectRgb(PixelAt(plain, 130, 192), {255, 255, 255});
    ExpectRgb(PixelAt(plain, 134, 185), {0, 0, 0});
    EXPECT_GT(PixelAt(selected, 134, 189).r, PixelAt(plain, 134, 189).r);
    // The curve passes between the nodes, and the area far above it stays dark.
    int lit = 0;
    for (int y = 6; y < 254; ++y)
        lit += PixelAt(plain, 70, y).r > 128;
    EXPECT_GE(lit, 1);
    EXPECT_EQ(PixelAt(plain, 70, 20).r, 0);
}

TEST(SpectralCurve, ProbeDotOnlyWithHueAndStrength)
{
    gCurve curve;
    curve.AddPoint(0.0, 0.9);
    curve.AddPoint(0.5, 0.9);
    curve.AddPoint(1.0, 0.9);

    CSpectralProbe probe;
    probe.hue = 0.5;
    probe.strength = 1.0;
    probe.level = 0.2;
    wxImage image = Black(260, 260);
    DrawSpectralCurve(image, curve, -1, probe);
    // At (130, 204): cyan for hue 0.5, softened by s = 0.25, v = 0.825.
    float r, g, b;
    gHSVToRGB(0.5f, 0.25f, 0.825f, r, g, b);
    EXPECT_NEAR(r, 0.75f * 0.825f, 1e-6);
    EXPECT_NEAR(g, 0.825f, 1e-6);
    const Rgb dot = PixelAt(image, 130, 204);
    EXPECT_NEAR(dot.r, r * 255, 1.0);
    EXPECT_NEAR(dot.g, g * 255, 1.0);
    EXPECT_NEAR(dot.b, b * 255, 1.0);

    probe.strength = 0.05;
    wxImage faint = Black(260, 260);
    DrawSpectralCurve(faint, curve, -1, probe);
    ExpectRgb(PixelAt(faint, 130, 204), {0, 0, 0});
}

TEST(HsvToRgb, SixSectors)
{
    struct Case
    {
        float h;
        float r, g, b;
    } cases[] = {
        {0.0f, 1, 0, 0},    {0.1f, 1, 0.6f, 0},  {0.25f, 0.5f, 1, 0}, {0.4f, 0, 1, 0.4f},
        {0.6f, 0, 0.4f, 1}, {0.75f, 0.5f, 0, 1}, {0.9f, 1, 0, 0.6f},  {1.0f, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        float r, g, b;
        gHSVToRGB(c.h, 1.0f, 1.0f, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h;
        EXPECT_NEAR(g, c.g, 1e-5) << c.h;
        EXPECT_NEAR(b, c.b, 1e-5) << c.h;
    }
}
} // namespace
