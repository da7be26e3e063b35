#include "engine/monoline_kernel.h"

#include <cmath>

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
            L += kernel.hueTable[gClampedTableIndex(HueDegrees(pixel.a, pixel.b) * 10.0, gHueTableSize - 1)] * c * 100.0;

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
