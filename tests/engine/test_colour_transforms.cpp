// The engine's own Lab encoding and its row conversions, which must give
// LittleCMS's results bit for bit.

#include "engine/colour_transforms.h"
#include "engine/lab_to_grey.h"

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
        gSharedTransform held;
        size_t pixelBytes;
        cmsHTRANSFORM transform;
    };
    const gSharedTransform grey(gCreateTransform(labProfile, TYPE_Lab_16, greyProfile, TYPE_GRAY_16),
                                [](void* transform) { cmsDeleteTransform(transform); });
    const gSharedTransform display = gCreateDisplayTransform(labProfile, srgb);
    const Output outputs[] = {{grey, 2, grey.get()}, {display, 3, display.get()}};
    for (const Output& output : outputs)
    {
        ASSERT_NE(output.transform, nullptr);
        const size_t rowBytes = output.pixelBytes * width;
        std::vector<unsigned char> ours(rowBytes * height, 0xAA);
        gConvertRowsFromLab(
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
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(greyProfile);
    cmsCloseProfile(labProfile);
}

// The saved file's grey: every lightness, the darkest codes densely, comes
// out within one level of LittleCMS's double-precision transform, whatever
// a and b hold.
TEST(LabConversion, GreyFollowsTheDoublePrecisionTransform)
{
    cmsHPROFILE labProfile = gCreateLabProfile();
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE greyProfile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsHTRANSFORM transform = gCreateGreyTransform(labProfile, greyProfile);
    ASSERT_NE(transform, nullptr);
    const gLabToGrey toGrey(transform);
    ASSERT_TRUE(toGrey.IsValid());

    std::vector<gLab> row;
    for (int step = 0; step <= 64 * 40; ++step)
        row.push_back({step / 64.0 / 655.35, 0.0, 0.0});
    std::mt19937 random(5);
    std::uniform_real_distribution<double> lightness(-5.0, 105.0);
    std::uniform_real_distribution<double> chroma(-120.0, 120.0);
    for (int i = 0; i < 100000; ++i)
        row.push_back({lightness(random), chroma(random), chroma(random)});
    for (double L : {1e-300, 1e-12, 1e-9, 3e-7, 1e-6, 1e-5, 1e-4, 100.0, 1e300, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        row.push_back({L, 0.0, 0.0});

    std::vector<unsigned short> grey(row.size());
    toGrey.ConvertRow(row.data(), static_cast<int>(row.size()), grey.data());
    for (size_t i = 0; i < row.size(); ++i)
    {
        cmsCIELab lab = {std::clamp(row[i].L, 0.0, 100.0), row[i].a, row[i].b};
        double level = 0.0;
        cmsDoTransform(transform, &lab, &level, 1);
        ASSERT_NEAR(grey[i], std::clamp(level * 65535.0, 0.0, 65535.0), 1.0)
            << "L " << row[i].L << " a " << row[i].a << " b " << row[i].b;
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(greyProfile);
    cmsCloseProfile(labProfile);
}

// The preview's conversion for the display meets Lab in 16 bits. Its 8-bit
// output is coarse enough that near black it stays within two levels of the
// exact sRGB grey and never turns darker as the lightness rises: shadows
// show as they are.
TEST(LabConversion, DisplayGreyKeepsTheShadows)
{
    cmsHPROFILE labProfile = gCreateLabProfile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const gSharedTransform display = gCreateDisplayTransform(labProfile, srgb);
    cmsHTRANSFORM transform = display.get();
    ASSERT_NE(transform, nullptr);
    std::vector<cmsCIELab> row;
    for (int i = 0; i <= 2000; ++i)
        row.push_back({i * 0.005, 0.0, 0.0}); // 0 to 10
    std::vector<unsigned char> rgb(row.size() * 3);
    gConvertRowsFromLab(
        transform, static_cast<int>(row.size()), 1, [&](int) { return row.data(); }, [&](int) { return rgb.data(); });

    for (size_t i = 0; i < row.size(); ++i)
    {
        const double L = row[i].L;
        const double f = (L + 16.0) / 116.0;
        const double Y = L > 8.0 ? f * f * f : L / 903.3;
        const double exact = 255.0 * (Y <= 0.0031308 ? 12.92 * Y : 1.055 * std::pow(Y, 1.0 / 2.4) - 0.055);
        for (int c = 0; c < 3; ++c)
        {
            ASSERT_NEAR(rgb[i * 3 + c], exact, 2.0) << "L " << L;
            if (i > 0)
            {
                ASSERT_GE(rgb[i * 3 + c], rgb[(i - 1) * 3 + c]) << "L " << L;
            }
        }
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(labProfile);
}
} // namespace
