#include "engine/monoline_kernel.h"

#include <cmath>
#include <limits>

namespace
{
// The scale of grain values into lightness (a fixed 0.3922, not 100/255).
constexpr double kGrainScale = 0.3922;

// The hue angle in degrees, 0 up to 360, of the colour (a, b).
double HueDegrees(double a, double b)
{
    double h = std::atan2(b, a) * (180.0 / M_PI);
    while (h > 360.0)
        h -= 360.0;
    while (h < 0.0)
        h += 360.0;
    return h;
}

int ExactHueIndex(double a, double b)
{
    return gClampedTableIndex(HueDegrees(a, b) * 10.0, gHueTableSize - 1);
}

// The arc tangent's series, atan u = u - u^3/3 + u^5/5 - ..., to the term in
// u^21. For |u| <= tan(pi/8) the series alternates with falling terms, so
// what it leaves off is below the first term left off: 0.4143^23 / 23 < 1e-10.
struct ArcTangentSeries
{
    static constexpr int kTerms = 11;
    double coefficients[kTerms] = {};
    constexpr ArcTangentSeries()
    {
        for (int k = 0; k < kTerms; ++k)
            coefficients[k] = (k % 2 == 0 ? 1.0 : -1.0) / (2 * k + 1);
    }
    double operator()(double u) const
    {
        const double u2 = u * u;
        double sum = coefficients[kTerms - 1];
        for (int k = kTerms - 2; k >= 0; --k)
            sum = sum * u2 + coefficients[k];
        return u * sum;
    }
};
constexpr ArcTangentSeries kArcTangent;
constexpr double kTanPiOver8 = 0.41421356237309503; // sqrt(2) - 1
constexpr double kQuarterPi = M_PI / 4.0;
constexpr double kHalfPi = M_PI / 2.0;

// Table positions (tenths of a degree) closer than this to a whole number are
// looked up through the library's arc tangent: the series' angle is within
// 1e-7 of a position everywhere, so beyond this margin both truncate alike.
constexpr double kUndecidedMargin = 1e-5;
} // namespace

// The library's arc tangent is the single largest cost of the full-size
// pass; the table needs only its position truncated to a tenth of a degree,
// which the series gives wherever the position is not within a hair of a
// whole number.
int gHueTableIndex(double a, double b)
{
    const double x = std::fabs(a);
    const double y = std::fabs(b);
    // Infinities, NaN and the axes (positions 0, 900, 1800, 2700, 3600) go
    // the exact way.
    if (!(x > 0.0 && y > 0.0 && x <= std::numeric_limits<double>::max() && y <= std::numeric_limits<double>::max()))
        return ExactHueIndex(a, b);

    // The angle of (x, y) in the first quadrant, from an arc tangent of at
    // most tan(pi/8): atan t = pi/4 + atan((t - 1) / (t + 1)).
    const bool steep = y > x;
    const double t = steep ? x / y : y / x;
    double angle = t > kTanPiOver8 ? kQuarterPi + kArcTangent((t - 1.0) / (t + 1.0)) : kArcTangent(t);
    if (steep)
        angle = kHalfPi - angle;
    if (a < 0.0)
        angle = M_PI - angle;
    double degrees = angle * (180.0 / M_PI);
    if (b < 0.0)
        degrees = 360.0 - degrees;

    const double position = degrees * 10.0;
    if (std::fabs(position - std::nearbyint(position)) < kUndecidedMargin)
        return ExactHueIndex(a, b);
    return gClampedTableIndex(position, gHueTableSize - 1);
}

namespace
{
double ClampLightness(double L)
{
    if (!(L > 0.0))
        return 0.0; // also NaN
    return L > 100.0 ? 100.0 : L;
}
} // namespace

int gClampedTableIndex(double value, int last)
{
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(last))
        return last;
    return static_cast<int>(value);
}

void gMonolineFilterRow(const gMonolineKernel& kernel, gLab* row, int width, const unsigned char* grainRow,
                        int grainX0, int grainWidth)
{
    for (int j = 0; j < width; ++j)
    {
        gLab& pixel = row[j];
        const double inputL = pixel.L;

        // Chroma and hue come from the input colour, as LittleCMS's
        // cmsLab2LCh gives them; the hue (an arc tangent) only when used.
        const double c = std::sqrt(pixel.a * pixel.a + pixel.b * pixel.b) / 100.0;

        double L = inputL;
        if (kernel.toneEnabled)
        {
            // Saturated colours keep more of their own lightness; the
            // attenuation blends the toned value back towards the input.
            const double t = kernel.toneTable[gClampedTableIndex(inputL * 655.35, gToneTableSize - 1)];
            const double v = t * (1.0 - c) + inputL * c;
            L = v * (1.0 - kernel.attenuation) + inputL * kernel.attenuation;
        }
        if (kernel.spectralEnabled && c != 0.0)
            L += kernel.hueTable[gHueTableIndex(pixel.a, pixel.b)] * c * 100.0;

        pixel.a = 0.0;
        pixel.b = 0.0;

        if (kernel.grainEnabled && grainRow)
        {
            const int gx = grainX0 + j;
            if (gx >= 0 && gx < grainWidth)
            {
                const double weight = kernel.grainWeights[gClampedTableIndex(L * 327.67, gGrainWeightSize - 1)];
                L += (static_cast<double>(grainRow[gx]) - kernel.grainMean) * kGrainScale * weight;
            }
        }
        pixel.L = ClampLightness(L);
    }
}
