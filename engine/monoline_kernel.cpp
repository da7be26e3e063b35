#include "engine/monoline_kernel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

// The arc tangent from a table of its values at k/32 (k = 0..32) and the
// series around the nearest of them: with c = k/32 within 1/64 of t,
// atan t = atan c + atan u where u = (t - c) / (1 + t c) and |u| <= 1/64,
// and atan u = u - u^3/3 + u^5/5 leaves off less than u^7/7 < 1e-13.
constexpr int kArcSteps = 32;
struct ArcTangentTable
{
    double at[kArcSteps + 1];
    ArcTangentTable()
    {
        for (int k = 0; k <= kArcSteps; ++k)
            at[k] = std::atan(static_cast<double>(k) / kArcSteps);
    }
};
const ArcTangentTable kArcTangents;

// atan(near / far) for 0 < near <= far.
double ArcTangentOfRatio(double near, double far)
{
    const int k = static_cast<int>(near / far * kArcSteps + 0.5);
    const double c = static_cast<double>(k) / kArcSteps;
    const double u = (near - c * far) / (far + c * near);
    const double u2 = u * u;
    return kArcTangents.at[k] + u * (1.0 - u2 * (1.0 / 3.0 - u2 * (1.0 / 5.0)));
}

constexpr double kHalfPi = M_PI / 2.0;

// Table positions (tenths of a degree) closer than this to a whole number are
// looked up through the library's arc tangent: the angle above is within
// 1e-9 of a position everywhere, so beyond this margin both truncate alike.
constexpr double kUndecidedMargin = 1e-5;
} // namespace

// The library's arc tangent is the single largest cost of the full-size
// pass; the table needs only its position truncated to a tenth of a degree,
// which the table and series give wherever the position is not within a hair
// of a whole number.
int gHueTableIndex(double a, double b)
{
    const double x = std::fabs(a);
    const double y = std::fabs(b);
    // Infinities, NaN and the axes (positions 0, 900, 1800, 2700, 3600) go
    // the exact way.
    if (!(x > 0.0 && y > 0.0 && x <= std::numeric_limits<double>::max() && y <= std::numeric_limits<double>::max()))
        return ExactHueIndex(a, b);

    // The angle of (x, y) in the first quadrant, then in the colour's own.
    double angle = y > x ? kHalfPi - ArcTangentOfRatio(x, y) : ArcTangentOfRatio(y, x);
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
// Neighbouring pixels of a photograph often share their colour: a small
// direct-mapped memo of the hue index by the exact bits of (a, b) spares
// most of them the arc tangent. It only ever answers what gHueTableIndex gave
// for the same bits, so the results are those of gHueTableIndex, whatever
// the kernel: each thread keeps one from row to row.
class HueIndexMemo
{
public:
    HueIndexMemo()
    {
        // The bits of (0, 0) are all zero: the empty slots hold its index.
        const int zero = gHueTableIndex(0.0, 0.0);
        for (Entry& entry : entries)
            entry = Entry{0, 0, zero};
    }

    int Index(double a, double b)
    {
        uint64_t aBits;
        uint64_t bBits;
        std::memcpy(&aBits, &a, sizeof aBits);
        std::memcpy(&bBits, &b, sizeof bBits);
        Entry& entry = entries[Slot(aBits, bBits)];
        if (entry.a != aBits || entry.b != bBits)
            entry = Entry{aBits, bBits, gHueTableIndex(a, b)};
        return entry.index;
    }

private:
    static constexpr int kSlotBits = 12;
    struct Entry
    {
        uint64_t a;
        uint64_t b;
        int index;
    };

    static size_t Slot(uint64_t a, uint64_t b)
    {
        const uint64_t mixed = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
        return static_cast<size_t>(mixed >> (64 - kSlotBits));
    }

    std::vector<Entry> entries = std::vector<Entry>(size_t{1} << kSlotBits);
};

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

void gMonolineFilterRow(const gMonolineKernel& parameters, gLab* row, int width, const unsigned char* grainRow,
                        int grainX0, int grainWidth)
{
    // A copy of the row's own: the pixels' stores cannot change it, so its
    // fields need not be read again for every pixel.
    const gMonolineKernel kernel = parameters;
    thread_local HueIndexMemo hues;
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
            L += kernel.hueTable[hues.Index(pixel.a, pixel.b)] * c * 100.0;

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
