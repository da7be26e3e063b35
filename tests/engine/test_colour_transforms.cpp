// The engine's own Lab encoding, which must give LittleCMS's results bit for
// bit.

#include "engine/colour_transforms.h"

#include <gtest/gtest.h>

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
        const cmsUInt16Number encoded[3] = {cmsUInt16Number(code), cmsUInt16Number(code), cmsUInt16Number(65535 - code)};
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

} // namespace
