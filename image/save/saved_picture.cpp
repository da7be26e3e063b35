#include "image/save/saved_picture.h"

#include <algorithm>
#include <cmath>

namespace
{

// A resolution in dots per metre as whole dots per inch, rounded through a
// float.
gTiffRational DotsPerInch(unsigned dotsPerMeter)
{
    gTiffRational resolution;
    resolution.numerator = static_cast<uint32_t>(static_cast<float>(std::floor(dotsPerMeter * 0.0254 + 0.5)));
    return resolution;
}

std::vector<unsigned char> ProfileBytes(cmsHPROFILE profile)
{
    std::vector<unsigned char> bytes;
    cmsUInt32Number length = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &length) || length == 0)
        return bytes;
    bytes.resize(static_cast<size_t>(length) + 1, 0);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &length))
        bytes.clear();
    return bytes;
}

} // namespace

gSavedPicture gSavedPictureOf(uint32_t width, uint32_t height, uint32_t rowsPerStrip, cmsHPROFILE profile,
                              const gCarriedFromSource& source)
{
    gSavedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rowsPerStrip = rowsPerStrip;
    picture.xResolution = DotsPerInch(source.dotsPerMeterX);
    picture.yResolution = DotsPerInch(source.dotsPerMeterY);
    picture.profile = ProfileBytes(profile);
    return picture;
}

gTiffRational gTiffRationalOf(double value)
{
    constexpr uint64_t kMostNumerator = 0xFFFFFFFFu;
    constexpr uint64_t kMostDenominator = 10000;
    gTiffRational rational;
    if (!(value > 0))
        return rational;
    if (value >= double(kMostNumerator))
    {
        rational.numerator = static_cast<uint32_t>(kMostNumerator);
        return rational;
    }
    // The convergents h/k of the value's continued fraction, the last two
    // kept: each is closer than any fraction of a smaller denominator. The
    // remainders value * k - h, each rounded once, give the next term
    // without the error that taking reciprocals over and over gathers.
    uint64_t h[2] = {0, 1}, k[2] = {1, 0};
    double remainder[2] = {value, -1.0};
    double term = value;
    for (;;)
    {
        // The largest term the bounds allow (a value under 1 has 0 for its
        // first numerator).
        uint64_t most = h[1] != 0 ? (kMostNumerator - h[0]) / h[1] : kMostNumerator;
        if (k[1] != 0)
            most = std::min(most, (kMostDenominator - k[0]) / k[1]);
        const double whole = std::floor(term);
        if (whole > double(most))
        {
            // Past the bounds, the closest is the last convergent or the
            // fraction of the largest term they allow.
            const uint64_t nextH = most * h[1] + h[0], nextK = most * k[1] + k[0];
            if (most != 0 && std::fabs(std::fma(value, double(nextK), -double(nextH))) / double(nextK) <
                                 std::fabs(remainder[1]) / double(k[1]))
            {
                h[1] = nextH;
                k[1] = nextK;
            }
            break;
        }
        const uint64_t a = static_cast<uint64_t>(whole);
        const uint64_t nextH = a * h[1] + h[0], nextK = a * k[1] + k[0];
        h[0] = h[1];
        k[0] = k[1];
        h[1] = nextH;
        k[1] = nextK;
        remainder[0] = remainder[1];
        remainder[1] = std::fma(value, double(nextK), -double(nextH));
        if (remainder[1] == 0)
            break;
        term = -remainder[0] / remainder[1];
        // Every term after the first is at least 1; one that is not was
        // taken a unit too large where the value lies that close to it.
        if (!(term >= 1))
            break;
    }
    rational.numerator = static_cast<uint32_t>(h[1]);
    rational.denominator = static_cast<uint32_t>(k[1]);
    return rational;
}
