#include "engine/lab_to_grey.h"

#include "engine/parallel_rows.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kCodesPerL = 655.35;
constexpr int kCodes = 65536;
constexpr double kLargestLevel = 65535.0;
// Below this many codes the curve bends too sharply for a straight line
// between neighbouring codes (it misses by half a level or more); there the
// shadow table takes over.
constexpr double kShadowCodes = 8.0;
constexpr double kShadowLimitL = kShadowCodes / kCodesPerL;
// The shadow table's entries lie evenly in the square root of the lightness,
// where the curve (like L to the power 1/2.2) is nearly straight: between two
// entries it misses the transform by less than a tenth of a level.
constexpr int kShadowSteps = 4096;
// Lightnesses converted by the transform in one call.
constexpr int kChunk = 256;

unsigned short RoundLevel(double level)
{
    if (!(level > 0.0))
        return 0;
    if (level >= kLargestLevel)
        return 65535;
    return static_cast<unsigned short>(level + 0.5);
}

// The transform's grey levels, on the 0..65535 scale, for `count` lightnesses
// given by lightnessOf(i), filled over all threads.
template <class Lightness> void Tabulate(cmsHTRANSFORM transform, int count, Lightness lightnessOf, double* levels)
{
    const int blocks = (count + kChunk - 1) / kChunk;
    gParallelRows(blocks, [&](int firstBlock, int endBlock) {
        cmsCIELab lab[kChunk];
        double grey[kChunk];
        for (int block = firstBlock; block < endBlock; ++block)
        {
            const int first = block * kChunk;
            const int n = std::min(kChunk, count - first);
            for (int i = 0; i < n; ++i)
                lab[i] = cmsCIELab{lightnessOf(first + i), 0.0, 0.0};
            cmsDoTransform(transform, lab, grey, static_cast<cmsUInt32Number>(n));
            for (int i = 0; i < n; ++i)
                levels[first + i] = grey[i] * kLargestLevel;
        }
    });
}

double Interpolate(const double* table, double position)
{
    const int index = static_cast<int>(position);
    const double fraction = position - static_cast<double>(index);
    return table[index] + (table[index + 1] - table[index]) * fraction;
}
} // namespace

gLabToGrey::gLabToGrey(cmsHTRANSFORM transform)
{
    if (!transform)
        return;
    // One entry past the last code and the last shadow step, so that the last
    // interval needs no test.
    levels.resize(kCodes + 1);
    Tabulate(
        transform, kCodes + 1, [](int code) { return std::min(static_cast<double>(code), kLargestLevel) / kCodesPerL; },
        levels.data());
    shadowLevels.resize(kShadowSteps + 1);
    Tabulate(
        transform, kShadowSteps + 1,
        [](int step) {
            const double root = static_cast<double>(step) / kShadowSteps;
            return root * root * kShadowLimitL;
        },
        shadowLevels.data());
}

void gLabToGrey::ConvertRow(const gLab* row, int width, unsigned short* grey) const
{
    const double* table = levels.data();
    const double* shadows = shadowLevels.data();
    for (int x = 0; x < width; ++x)
    {
        const double L = row[x].L;
        const double code = L * kCodesPerL;
        if (!(code > 0.0))
            grey[x] = RoundLevel(table[0]); // NaN too
        else if (code >= kLargestLevel)
            grey[x] = RoundLevel(table[kCodes - 1]);
        else if (code < kShadowCodes)
            grey[x] = RoundLevel(Interpolate(shadows, std::sqrt(L / kShadowLimitL) * kShadowSteps));
        else
            grey[x] = RoundLevel(Interpolate(table, code));
    }
}
