#include "image/save/saved_picture.h"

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
    uint32_t bestDenominator = 1;
    double bestError = std::fabs(value - std::round(value));
    for (uint32_t d = 2; d <= 10000 && bestError > 0; ++d)
    {
        const double error = std::fabs(value * d - std::round(value * d)) / d;
        if (error < bestError * 0.999999)
        {
            bestError = error;
            bestDenominator = d;
        }
    }
    const double scaled = std::round(value * bestDenominator);
    gTiffRational rational;
    rational.numerator = scaled >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(scaled);
    rational.denominator = bestDenominator;
    return rational;
}
