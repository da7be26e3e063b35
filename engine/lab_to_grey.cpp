#include "engine/lab_to_grey.h"

#include "engine/parallel_rows.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kCodesPerL = 655.35;
constexpr int kCodes = 65536;
constexpr double kLargestLevel = 65535.0;
// Below this many codes the curve's bend makes a straight line between
// neighbouring codes miss by half a level or more; those lightnesses are
// converted one by one.
constexpr double kExactBelowCode = 8.0;
// Pixels converted by the transform in one call.
constexpr int kChunk = 256;

unsigned short RoundLevel(double level)
{
    if (!(level > 0.0))
        return 0;
    if (level >= kLargestLevel)
        return 65535;
    return static_cast<unsigned short>(level + 0.5);
}

// The transform's grey levels for count lightnesses.
void Transform(cmsHTRANSFORM transform, const double* lightness, int count, double* levels)
{
    cmsCIELab lab[kChunk];
    double grey[kChunk];
    for (int done = 0; done < count; done += kChunk)
    {
        const int n = std::min(kChunk, count - done);
        for (int i = 0; i < n; ++i)
            lab[i] = cmsCIELab{lightness[done + i], 0.0, 0.0};
        cmsDoTransform(transform, lab, grey, static_cast<cmsUInt32Number>(n));
        for (int i = 0; i < n; ++i)
            levels[done + i] = grey[i] * kLargestLevel;
    }
}
} // namespace

gLabToGrey::gLabToGrey(cmsHTRANSFORM transform) : transform(transform)
{
    if (!transform)
        return;
    levels.resize(kCodes + 1);
    // One entry past the last code, so that the last interval needs no test.
    const int entries = kCodes + 1;
    const int blocks = (entries + kChunk - 1) / kChunk;
    gParallelRows(blocks, [&](int firstBlock, int endBlock) {
        double lightness[kChunk];
        for (int block = firstBlock; block < endBlock; ++block)
        {
            const int first = block * kChunk;
            const int n = std::min(kChunk, entries - first);
            for (int i = 0; i < n; ++i)
                lightness[i] = std::min(static_cast<double>(first + i), kLargestLevel) / kCodesPerL;
            Transform(transform, lightness, n, &levels[static_cast<size_t>(first)]);
        }
    });
}

double gLabToGrey::Exact(double L) const
{
    double level = 0.0;
    Transform(transform, &L, 1, &level);
    return level;
}

void gLabToGrey::ConvertRow(const gLab* row, int width, unsigned short* grey) const
{
    // The darkest pixels are gathered and sent through the transform together.
    int darkColumn[kChunk];
    double darkL[kChunk];
    double darkLevel[kChunk];
    int dark = 0;
    auto flushDark = [&] {
        Transform(transform, darkL, dark, darkLevel);
        for (int i = 0; i < dark; ++i)
            grey[darkColumn[i]] = RoundLevel(darkLevel[i]);
        dark = 0;
    };

    const double* table = levels.data();
    for (int x = 0; x < width; ++x)
    {
        const double code = row[x].L * kCodesPerL;
        if (!(code > 0.0))
        {
            grey[x] = RoundLevel(table[0]); // NaN too
            continue;
        }
        if (code >= kLargestLevel)
        {
            grey[x] = RoundLevel(table[kCodes - 1]);
            continue;
        }
        if (code < kExactBelowCode)
        {
            darkColumn[dark] = x;
            darkL[dark] = row[x].L;
            if (++dark == kChunk)
                flushDark();
            continue;
        }
        const int index = static_cast<int>(code);
        const double fraction = code - static_cast<double>(index);
        grey[x] = RoundLevel(table[index] + (table[index + 1] - table[index]) * fraction);
    }
    if (dark > 0)
        flushDark();
}
