#include "film_response.h"

#include <algorithm>
#include <cmath>

const double kReferenceGreys[6] = {0.974, 0.819, 0.675, 0.51, 0.356, 0.215};

namespace
{

const double kPi = 3.14159265358979323846;

struct Rgb
{
    double r, g, b;
};

double LabInverse(double t)
{
    const double d = 6.0 / 29.0;
    return t > d ? t * t * t : 3.0 * d * d * (t - 4.0 / 29.0);
}

double LabForward(double t)
{
    const double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
}

// CIE Lab (D50) to linear RGB with sRGB primaries adapted to D50, so that
// every neutral has r = g = b = Y.
Rgb LabToLinearRgb(double L, double a, double b)
{
    double fy = (L + 16.0) / 116.0;
    double x = 0.9642 * LabInverse(fy + a / 500.0);
    double y = LabInverse(fy);
    double z = 0.8249 * LabInverse(fy - b / 200.0);
    Rgb rgb = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z, -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
               0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
    // Colours outside the primaries' gamut contribute nothing below black.
    rgb.r = std::max(rgb.r, 0.0);
    rgb.g = std::max(rgb.g, 0.0);
    rgb.b = std::max(rgb.b, 0.0);
    return rgb;
}

// Lightness of the patch on the film, before the characteristic curve.
double SpectralLightness(const FilmSource& film, const FilterSource* filter, const ChartPatch& patch)
{
    FilterSource open;
    const FilterSource& f = filter ? *filter : open;
    double wr = film.red * f.red, wg = film.green * f.green, wb = film.blue * f.blue;
    double sum = wr + wg + wb; // exposure compensation: neutrals keep their lightness
    Rgb rgb = LabToLinearRgb(patch.L, patch.a, patch.b);
    double y = (wr * rgb.r + wg * rgb.g + wb * rgb.b) / sum;

    // Infrared: living foliage reflects strongly beyond the visible red, which
    // the film sees through anything that passes red. The program fits its
    // spectral curve through the six chromatic primaries only, and foliage
    // (about 119 degrees) lies between the yellow (88) and green (141) ones:
    // the band is wide enough to lift both, or the look never reaches the
    // rendered image.
    double hueDistance = (patch.Hue() - 115.0) / 45.0;
    double foliage = std::exp(-hueDistance * hueDistance) * std::min(patch.Chroma() / 30.0, 1.0);
    y += film.infrared * f.red * foliage;

    return (116.0 * LabForward(std::max(y, 0.0)) - 16.0) / 100.0;
}

// A gentle characteristic curve: contrast steepens the mid-tones while black
// and white stay put; fog lifts the shadows.
double CharacteristicCurve(const FilmSource& film, double x)
{
    double shaped = x + 4.0 * film.contrast * (x - 0.5) * x * (1.0 - x);
    return film.fog + (1.0 - film.fog) * shaped;
}

uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A reading's scatter of up to +-0.003, the same on every run.
double MeasurementScatter(const FilmSource& film, const FilterSource* filter, int index)
{
    uint64_t seed = SeedFromText(film.id + "/" + (filter ? filter->name : std::string()));
    uint64_t bits = Mix(seed ^ Mix(uint64_t(index)));
    return (double(bits >> 11) / 9007199254740992.0 - 0.5) * 0.006;
}

} // namespace

uint64_t SeedFromText(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

MeasuredSample MeasurePatch(const FilmSource& film, const FilterSource* filter, const ChartPatch& patch, int index)
{
    double x;
    if (index >= 18 && index <= 23)
        x = kReferenceGreys[index - 18];
    else
        x = SpectralLightness(film, filter, patch);
    double L = CharacteristicCurve(film, x) + MeasurementScatter(film, filter, index);
    L = std::min(std::max(L, 0.01), 1.0);

    // Grain shows most in the mid-tones and fades towards paper white and
    // towards the densest shadows.
    double spread = film.grainSpread * std::pow(std::sin(kPi * std::min(L, 0.999)), 0.7) * (1.15 - 0.3 * L);
    // The excursions stay within black and white, like the lightness.
    return {L, std::min(L + spread / 2.0, 1.0), std::max(L - spread / 2.0, 0.0)};
}
