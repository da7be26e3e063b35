// A photograph's profile opened on one copy of its bytes: LittleCMS reads it
// from that copy, not from the bytes it was made from (the loader gives
// those back as it copies them), and converts as from a profile it copied
// itself.

#include "image/colour_profile/held_profile.h"

#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

gBytes Written(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    gBytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// A few colours in 16-bit Lab through `input`.
std::vector<cmsUInt16Number> ToLab(cmsHPROFILE input)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_RGB_8, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(lab);
    if (!transform)
        return {};
    const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 40, 90, 200};
    std::vector<cmsUInt16Number> converted(std::size(rgb));
    cmsDoTransform(transform, rgb, converted.data(), 4);
    cmsDeleteTransform(transform);
    return converted;
}

} // namespace

TEST(HeldProfiles, AreReadFromTheirOwnCopyAndConvertAsLittleCmsCopiesWould)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 5003);
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsHPROFILE made = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    const gBytes bytes = Written(made);
    cmsCloseProfile(made);

    cmsHPROFILE copied = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(copied, nullptr);
    const std::vector<cmsUInt16Number> expected = ToLab(copied);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(gHeldBytesOf(copied), nullptr);
    cmsCloseProfile(copied);

    // The bytes it was made from change once it is open, as the loader's
    // pages do when given back: it still reads its own.
    gBytes source = bytes;
    std::vector<std::pair<size_t, size_t>> parts;
    cmsHPROFILE held =
        gOpenHeldProfile(source.data(), source.size(), [&](size_t from, size_t to) { parts.emplace_back(from, to); });
    ASSERT_NE(held, nullptr);
    std::fill(source.begin(), source.end(), 0);
    EXPECT_EQ(ToLab(held), expected);
    const auto own = gHeldBytesOf(held);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(gBytes(own->Data(), own->Data() + own->Size()), bytes);
    // Every byte is told as copied, once, in order.
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().first, 0u);
    EXPECT_EQ(parts.back().second, bytes.size());
    for (size_t i = 1; i < parts.size(); ++i)
        EXPECT_EQ(parts[i].first, parts[i - 1].second);
    cmsCloseProfile(held);

    // Opened on the caller's bytes, it reads those.
    cmsHPROFILE over = gOpenProfileOver(bytes.data(), bytes.size());
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(ToLab(over), expected);
    EXPECT_EQ(gHeldBytesOf(over), nullptr);
    cmsCloseProfile(over);
}

TEST(HeldProfiles, AreNotOpenedOnBytesLittleCmsCannotRead)
{
    const gBytes notAProfile(200, 0x41);
    EXPECT_EQ(gOpenHeldProfile(notAProfile.data(), notAProfile.size()), nullptr);
    EXPECT_EQ(gOpenProfileOver(notAProfile.data(), notAProfile.size()), nullptr);
    EXPECT_EQ(gOpenHeldProfile(nullptr, 0), nullptr);
    EXPECT_EQ(gOpenProfileOver(notAProfile.data(), 0), nullptr);
}

// LittleCMS reads a profile's tags where their entries say, through the
// reader the profile was opened with: a read that would pass the end of the
// bytes gives nothing, one that ends at their end gives them, whichever
// bytes the profile was opened on.
TEST(HeldProfiles, GiveNothingPastTheEndOfTheirBytes)
{
    cmsHPROFILE made = cmsCreate_sRGBProfile();
    const gBytes bytes = Written(made);
    cmsCloseProfile(made);
    const cmsUInt32Number size = static_cast<cmsUInt32Number>(bytes.size());
    for (const bool held : {true, false})
    {
        SCOPED_TRACE(held ? "held" : "over the caller's bytes");
        cmsHPROFILE profile =
            held ? gOpenHeldProfile(bytes.data(), bytes.size()) : gOpenProfileOver(bytes.data(), bytes.size());
        ASSERT_NE(profile, nullptr);
        cmsIOHANDLER* io = cmsGetProfileIOhandler(profile);
        ASSERT_NE(io, nullptr);
        unsigned char read[8] = {};
        ASSERT_TRUE(io->Seek(io, size - 4));
        EXPECT_EQ(io->Read(io, read, 5, 1), 0u);
        EXPECT_EQ(io->Read(io, read, 1, 5), 0u);
        EXPECT_EQ(io->Read(io, read, 4, 1), 1u);
        EXPECT_EQ(gBytes(read, read + 4), gBytes(bytes.end() - 4, bytes.end()));
        EXPECT_EQ(io->Read(io, read, 1, 1), 0u);
        EXPECT_FALSE(io->Seek(io, size + 1));
        cmsCloseProfile(profile);
    }
}
