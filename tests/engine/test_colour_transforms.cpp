// The engine's own Lab encoding and its row conversions, which must give
// LittleCMS's results bit for bit.

#include "engine/colour_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LabEncoding, DecodingMatchesLittleCmsForEveryCode)
{
    for (int code = 0; code <= 65535; ++code)
    {
        const cmsUInt16Number encoded[3] = {cmsUInt16Number(code), cmsUInt16Number(code),
                                            cmsUInt16Number(65535 - code)};
        cmsCIELab ours;
        cmsCIELab theirs;
        gEncodedToLab(encoded, &ours);
        cmsLabEncoded2Float(&theirs, encoded);
        ASSERT_TRUE(SameBits(ours.L, theirs.L) && SameBits(ours.a, theirs.a) && SameBits(ours.b, theirs.b))
            << "code " << code;
    }
}

// Every code's own value and its neighbours half a step away (where rounding
// turns), values beyond the range, infinities and NaN, then random values.
TEST(LabEncoding, EncodingMatchesLittleCms)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  100.0,
                                  127.0,
                                  -128.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int code = 0; code <= 65535; ++code)
    {
        for (double offset : {-0.5, -0.25, 0.0, 0.25, 0.5})
        {
            values.push_back((code + offset) / 655.35);
            values.push_back((code + offset) / 257.0 - 128.0);
        }
        values.push_back(std::nextafter((code + 0.5) / 655.35, 0.0));
        values.push_back(std::nextafter((code + 0.5) / 257.0 - 128.0, -200.0));
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> wide(-150.0, 150.0);
    for (int i = 0; i < 1000000; ++i)
        values.push_back(wide(random));

    for (size_t i = 0; i < values.size(); ++i)
    {
        // Each value as L, a and b, beside its neighbours in the list.
        const cmsCIELab lab = {values[i], values[(i + 1) % values.size()], values[i]};
        cmsUInt16Number ours[3];
        cmsUInt16Number theirs[3];
        gLabToEncoded(lab, ours);
        cmsFloat2LabEncoded(theirs, &lab);
        ASSERT_TRUE(ours[0] == theirs[0] && ours[1] == theirs[1] && ours[2] == theirs[2])
            << "L " << lab.L << " a " << lab.a << " b " << lab.b;
    }
}

// Large conversions look grey rows up in a table of every lightness code:
// the output must equal LittleCMS's own conversion of each row, for grey
// rows, rows with a single coloured pixel, and colour rows, into 16-bit grey
// and into 8-bit RGB.
TEST(LabConversion, LargeImagesConvertExactlyAsLittleCmsDoes)
{
    const int width = 1024;
    const int height = 1040; // above the size from which grey rows use the table
    std::vector<cmsCIELab> lab(static_cast<size_t>(width) * height);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> lightness(-5.0, 105.0);
    std::uniform_real_distribution<double> chroma(-100.0, 100.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            cmsCIELab& pixel = lab[static_cast<size_t>(y) * width + x];
            pixel.L = y % 7 == 0 ? (y * width + x) % 65536 / 655.35 : lightness(random);
            const bool colour = y % 5 == 1 || (y % 5 == 2 && x == width / 2);
            pixel.a = colour ? chroma(random) : 0.0;
            pixel.b = colour ? chroma(random) : (y % 5 == 3 ? 1e-4 : 0.0); // still grey once encoded
        }

    cmsHPROFILE labProfile = gCreateLabProfile();
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE greyProfile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    struct Output
    {
        cmsHTRANSFORM transform;
        size_t pixelBytes;
    };
    const Output outputs[] = {{gCreateGreyTransform(labProfile, greyProfile), 2},
                              {gCreateDisplayTransform(labProfile, srgb), 3}};
    for (const Output& output : outputs)
    {
        ASSERT_NE(output.transform, nullptr);
        const size_t rowBytes = output.pixelBytes * width;
        std::vector<unsigned char> ours(rowBytes * height, 0xAA);
        gConvertRowsFromLabWithProgress(
            output.transform, width, height, [&](int y) { return &lab[static_cast<size_t>(y) * width]; },
            [&](int y) { return &ours[rowBytes * y]; });

        std::vector<unsigned char> theirs(rowBytes * height, 0x55);
        std::vector<cmsUInt16Number> encoded(static_cast<size_t>(width) * 3);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
                cmsFloat2LabEncoded(&encoded[static_cast<size_t>(x) * 3], &lab[static_cast<size_t>(y) * width + x]);
            cmsDoTransform(output.transform, encoded.data(), &theirs[rowBytes * y], width);
        }
        for (int y = 0; y < height; ++y)
            ASSERT_TRUE(std::equal(&ours[rowBytes * y], &ours[rowBytes * (y + 1)], &theirs[rowBytes * y]))
                << output.pixelBytes << " bytes per pixel, row " << y;
        cmsDeleteTransform(output.transform);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(greyProfile);
    cmsCloseProfile(labProfile);
}
} // namespace
