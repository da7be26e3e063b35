// The colour space of a PNG read from its own chunks: FreeImage hands on no
// PNG profile, so without these a ProPhoto PNG renders as if it were sRGB.

#include <gtest/gtest.h>

#include "image/decoder/profiles/png_colour.h"
#include "image/decoder/profiles/png_without_profile.h"
#include "tests/image/fixture_files.h"
#include "tests/image/png_bytes.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

using namespace testpng;

// ProPhoto's primaries and white with a gamma of 1.8.
const cmsCIExyY kD50 = {0.3457, 0.3585, 1.0};
const cmsCIExyYTRIPLE kProPhotoPrimaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};

cmsHPROFILE ProPhotoLike()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&kD50, &kProPhotoPrimaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

// A small PNG written by FreeImage, grey or RGB, optionally with an
// embedded profile, with `extra` chunks spliced in after IHDR.
gBytes Png(bool grey, const gBytes& profile, std::initializer_list<gBytes> extra = {})
{
    gFixtureFolder folder;
    const std::string path = folder.File("colour.png");
    FIBITMAP* bitmap = MakeFixtureBitmap(FIT_BITMAP, grey ? 8 : 24, 4, 3);
    if (!profile.empty())
        AttachProfile(bitmap, profile);
    EXPECT_TRUE(SaveFixture(bitmap, FIF_PNG, path));
    gBytes png = ReadBytes(path);
    const size_t afterHeader = 8 + 12 + 13;
    for (const gBytes& chunk : extra)
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
    return png;
}

// Lightness and hue of an RGB or grey value seen through a profile.
cmsCIELab ToLab(cmsHPROFILE profile, unsigned char r, unsigned char g, unsigned char b)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    const bool grey = cmsGetColorSpace(profile) == cmsSigGrayData;
    cmsHTRANSFORM transform = cmsCreateTransform(profile, grey ? TYPE_GRAY_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCIELab out{};
    const unsigned char in[3] = {r, g, b};
    EXPECT_NE(transform, nullptr);
    if (transform)
    {
        cmsDoTransform(transform, in, &out, 1);
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(lab);
    return out;
}

void ExpectSameColours(cmsHPROFILE found, cmsHPROFILE expected)
{
    for (const auto& rgb : {std::vector<int>{128, 128, 128}, {200, 40, 30}, {20, 180, 60}, {30, 60, 220}})
    {
        const cmsCIELab a = ToLab(found, rgb[0], rgb[1], rgb[2]);
        const cmsCIELab b = ToLab(expected, rgb[0], rgb[1], rgb[2]);
        EXPECT_LT(cmsDeltaE(&a, &b), 0.5) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

struct gProfileCloser
{
    void operator()(void* profile) const
    {
        cmsCloseProfile(profile);
    }
};
using gProfile = std::unique_ptr<void, gProfileCloser>;

// The pixels are handed on grey where the file's are, unless `greyPixels` says otherwise.
gProfile FromPng(const gBytes& png, bool greyPixels = true)
{
    return gProfile(gPngColourProfile(png.data(), png.size(), greyPixels));
}

TEST(PngColour, TheEmbeddedProfileIsReadThoughFreeImageGivesNone)
{
    gProfile proPhoto(ProPhotoLike());
    const gBytes png = Png(false, SerialisedProfile(ProPhotoLike()));

    // What the loader would get from FreeImage alone for this file.
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
    FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(FreeImage_GetICCProfile(decoded)->size, 0);
    FreeImage_Unload(decoded);
    FreeImage_CloseMemory(memory);

    gProfile found = FromPng(png);
    ASSERT_TRUE(found);
    ExpectSameColours(found.get(), proPhoto.get());
    // Read as sRGB, mid-grey would come out visibly darker.
    gProfile srgb(cmsCreate_sRGBProfile());
    EXPECT_GT(ToLab(found.get(), 128, 128, 128).L - ToLab(srgb.get(), 128, 128, 128).L, 5.0);
}

TEST(PngColour, ChunksDeclareTheSpaceInTheOrderPngDecodersHonourThem)
{
    gProfile proPhoto(ProPhotoLike());
    gProfile srgb(cmsCreate_sRGBProfile());
    const gBytes proPhotoIcc = SerialisedProfile(ProPhotoLike());
    const gBytes srgbChunk = Chunk("sRGB", {0});
    const gBytes linearGamma = Chunk("gAMA", Words({100000}));
    const gBytes proPhotoGamma = Chunk("gAMA", Words({55556}));
    const gBytes proPhotoChrm = Chunk("cHRM", Words({34570, 35850, 73470, 26530, 15960, 84040, 3660, 10}));

    // The profile wins over every other chunk.
    gProfile found = FromPng(Png(false, proPhotoIcc, {srgbChunk, linearGamma}));
    ASSERT_TRUE(found);
    ExpectSameColours(found.get(), proPhoto.get());

    // sRGB wins over gAMA.
    found = FromPng(Png(false, {}, {linearGamma, srgbChunk}));
    ASSERT_TRUE(found);
    ExpectSameColours(found.get(), srgb.get());

    // gAMA and cHRM together describe the whole space.
    found = FromPng(Png(false, {}, {proPhotoGamma, proPhotoChrm}));
    ASSERT_TRUE(found);
    ExpectSameColours(found.get(), proPhoto.get());

    // gAMA alone: sRGB's primaries, the file's tone curve (linear: 50 % grey is L* 76).
    found = FromPng(Png(false, {}, {linearGamma}));
    ASSERT_TRUE(found);
    EXPECT_NEAR(ToLab(found.get(), 128, 128, 128).L, 76.2, 0.5);
    EXPECT_NEAR(ToLab(found.get(), 255, 0, 0).b, ToLab(srgb.get(), 255, 0, 0).b, 1.0);

    // Nothing, or cHRM alone, declares no space.
    EXPECT_FALSE(FromPng(Png(false, {})));
    EXPECT_FALSE(FromPng(Png(false, {}, {proPhotoChrm})));
}

TEST(PngColour, GreyPngsGetGreyProfiles)
{
    gProfile found = FromPng(Png(true, {}, {Chunk("sRGB", {0})}));
    ASSERT_TRUE(found);
    EXPECT_EQ(cmsGetColorSpace(found.get()), cmsSigGrayData);
    gProfile srgb(cmsCreate_sRGBProfile());
    EXPECT_NEAR(ToLab(found.get(), 128, 0, 0).L, ToLab(srgb.get(), 128, 128, 128).L, 0.5);

    found = FromPng(Png(true, {}, {Chunk("gAMA", Words({100000}))}));
    ASSERT_TRUE(found);
    EXPECT_EQ(cmsGetColorSpace(found.get()), cmsSigGrayData);
    EXPECT_NEAR(ToLab(found.get(), 128, 0, 0).L, 76.2, 0.5);
}

std::string Description(cmsHPROFILE profile)
{
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

// A grey profile whose tone curve gives lightness rather than luminance
// (its connection space is Lab): no RGB matrix profile can take its curve as
// it is.
gBytes LightnessGreyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.5);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsSetPCS(grey, cmsSigLabData);
    return SerialisedProfile(grey);
}

// FreeImage hands grey PNGs with alpha on as RGBA: their grey space must then
// come as an RGB profile that sees R = G = B as the grey profile sees the grey.
TEST(PngColour, GreyPixelsHandedOnAsColourGetAnRgbProfileThatSeesGreyAlike)
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    const cmsCIExyY warmWhite = {0.3457, 0.3585, 1.0};
    cmsHPROFILE linearGrey = cmsCreateGrayProfile(&warmWhite, linear);
    cmsFreeToneCurve(linear);
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Linear Grey");
    cmsWriteTag(linearGrey, cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    const gBytes linearGreyBytes = SerialisedProfile(linearGrey);

    const gBytes proPhotoChrm = Chunk("cHRM", Words({34570, 35850, 73470, 26530, 15960, 84040, 3660, 10}));
    struct gGreyCase
    {
        const char* name;
        std::vector<gBytes> chunks;
        bool embedded;
    };
    const gGreyCase cases[] = {
        {"sRGB", {Chunk("sRGB", {0})}, false},
        {"gAMA 1.0", {Chunk("gAMA", Words({100000}))}, false},
        {"gAMA and cHRM", {Chunk("gAMA", Words({55556})), proPhotoChrm}, false},
        {"grey profile", {IccpChunk(Deflated(linearGreyBytes))}, true},
        {"grey lightness profile", {IccpChunk(Deflated(LightnessGreyProfile()))}, true},
    };
    for (const gGreyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const gBytes png = GreyPng(8, true, {0, 128, 255}, c.chunks);
        gProfile grey = FromPng(png, true);
        gProfile rgb = FromPng(png, false);
        ASSERT_TRUE(grey);
        ASSERT_TRUE(rgb);
        EXPECT_EQ(cmsGetColorSpace(grey.get()), cmsSigGrayData);
        ASSERT_EQ(cmsGetColorSpace(rgb.get()), cmsSigRgbData);
        // The program shows the file's own profile by its name.
        if (c.embedded)
        {
            EXPECT_EQ(Description(rgb.get()), Description(grey.get()));
        }
        for (int level = 0; level <= 255; level += 5)
        {
            const cmsCIELab seen = ToLab(rgb.get(), level, level, level);
            const cmsCIELab meant = ToLab(grey.get(), level, 0, 0);
            EXPECT_LT(cmsDeltaE(&seen, &meant), 0.05) << level << ": L* " << seen.L << " for " << meant.L;
        }
    }

    // Colour PNGs and their profiles are left as they are, even a grey
    // profile that does not fit them.
    gProfile proPhoto = FromPng(Png(false, SerialisedProfile(ProPhotoLike())), false);
    ASSERT_TRUE(proPhoto);
    EXPECT_EQ(cmsGetColorSpace(proPhoto.get()), cmsSigRgbData);
    gProfile misfit = FromPng(Png(false, {}, {IccpChunk(Deflated(linearGreyBytes))}), false);
    ASSERT_TRUE(misfit);
    EXPECT_EQ(cmsGetColorSpace(misfit.get()), cmsSigGrayData);
}

// A profile handed on as it is comes with its own bytes, up to the length
// its header gives (a writer may leave bytes after it), so that the decoder
// sends them as they are; one made over for grey pixels handed on as colour
// comes without.
TEST(PngColour, AnEmbeddedProfileHandedOnAsItIsComesWithItsBytes)
{
    const gBytes proPhotoIcc = SerialisedProfile(ProPhotoLike());
    gBytes withTrailer = proPhotoIcc;
    withTrailer.insert(withTrailer.end(), 13, 0xEE);
    gBytes bytes;
    const gBytes colour = Png(false, {}, {IccpChunk(Deflated(withTrailer))});
    cmsHPROFILE handed = gPngColourProfile(colour.data(), colour.size(), false, nullptr, &bytes);
    ASSERT_NE(handed, nullptr);
    cmsCloseProfile(handed);
    EXPECT_EQ(bytes, proPhotoIcc);

    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE linearGrey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    const gBytes greyPng = GreyPng(8, true, {0, 128, 255}, {IccpChunk(Deflated(SerialisedProfile(linearGrey)))});
    bytes.clear();
    handed = gPngColourProfile(greyPng.data(), greyPng.size(), false, nullptr, &bytes);
    ASSERT_NE(handed, nullptr);
    cmsCloseProfile(handed);
    EXPECT_TRUE(bytes.empty());
}

// A damaged profile is refused, and told, as one the profile check finds
// damaged is: none of the other chunks counts beside it. A damaged chunk of
// another kind counts as absent.
TEST(PngColour, DamagedFilesGiveNoProfileOrTheNextChunkAndReadNothingOutside)
{
    gProfile proPhoto(ProPhotoLike());
    const gBytes proPhotoIcc = SerialisedProfile(ProPhotoLike());
    const gBytes linearGamma = Chunk("gAMA", Words({100000}));
    const gBytes goodIccp = IccpChunk(Deflated(proPhotoIcc));
    const gBytes plain = Png(false, {});

    gBytes cutProfile = Deflated(proPhotoIcc);
    cutProfile.resize(cutProfile.size() / 2);
    gBytes notDeflate = Deflated(proPhotoIcc);
    notDeflate[0] ^= 0xFF;
    // A good profile followed by enough zeros to inflate to 20 MiB from a few kilobytes.
    gBytes padded = proPhotoIcc;
    padded.resize(size_t(20) << 20);
    const gBytes bomb = Deflated(padded);
    gBytes notAProfile(400, 'x');
    notAProfile[0] = notAProfile[1] = notAProfile[2] = notAProfile[3] = 0; // a header that gives no length
    gBytes cutShort = proPhotoIcc;
    cutShort.resize(cutShort.size() - 1);
    gBytes hugeDeclared = proPhotoIcc;
    hugeDeclared[0] = 0x7F;

    enum gOutcome
    {
        DamagedProfile,   // refused as damaged
        ProfilePastBound, // refused by the size it declares
        NoSpace,          // nothing declares the space
        GammaSpace,       // the damaged chunk counts as absent: gAMA's space
    };
    struct gDamagedCase
    {
        const char* name;
        gBytes png;
        gOutcome outcome;
    };
    const gDamagedCase cases[] = {
        {"profile stream cut short", Png(false, {}, {linearGamma, IccpChunk(cutProfile)}), DamagedProfile},
        {"profile not deflated", Png(false, {}, {linearGamma, IccpChunk(notDeflate)}), DamagedProfile},
        {"profile stream inflating to 20 MiB", Png(false, {}, {linearGamma, IccpChunk(bomb)}), DamagedProfile},
        {"profile that is no profile", Png(false, {}, {linearGamma, IccpChunk(Deflated(notAProfile))}), DamagedProfile},
        {"profile a byte short of its header's size", Png(false, {}, {linearGamma, IccpChunk(Deflated(cutShort))}),
         DamagedProfile},
        {"profile of no bytes", Png(false, {}, {linearGamma, IccpChunk(Deflated({}))}), DamagedProfile},
        {"iCCP without a name end", Png(false, {}, {linearGamma, Chunk("iCCP", gBytes(100, 'n'))}), DamagedProfile},
        {"iCCP with an empty name", Png(false, {}, {linearGamma, Chunk("iCCP", {0, 0, 1, 2})}), DamagedProfile},
        {"iCCP of another compression", Png(false, {}, {linearGamma, Chunk("iCCP", {'P', 0, 1, 2})}), DamagedProfile},
        {"profile claiming more than any real one", Png(false, {}, {linearGamma, IccpChunk(Deflated(hugeDeclared))}),
         ProfilePastBound},
        {"gAMA of zero", Png(false, {}, {Chunk("gAMA", Words({0}))}), NoSpace},
        {"gAMA of the wrong length", Png(false, {}, {Chunk("gAMA", {1, 2})}), NoSpace},
        {"sRGB of the wrong length", Png(false, {}, {Chunk("sRGB", {})}), NoSpace},
        {"sRGB of the wrong length, beside gAMA", Png(false, {}, {Chunk("sRGB", {}), linearGamma}), GammaSpace},
        {"no PNG signature", gBytes(100, 0x89), NoSpace},
        {"signature only", gBytes(plain.begin(), plain.begin() + 8), NoSpace},
    };
    for (const gDamagedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gRefusedProfile refused;
        gProfile found(gPngColourProfile(c.png.data(), c.png.size(), true, &refused));
        EXPECT_EQ(refused.check.fault,
                  c.outcome == DamagedProfile ? gIccProfileFault::Damaged : gIccProfileFault::None);
        EXPECT_EQ(refused.declaredPastBound != 0, c.outcome == ProfilePastBound);
        // Without a refusal asked for, the profile is refused all the same.
        EXPECT_EQ(FromPng(c.png) != nullptr, c.outcome == GammaSpace);
        if (c.outcome != GammaSpace)
        {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_NEAR(ToLab(found.get(), 128, 128, 128).L, 76.2, 0.5);
    }

    // Every cut of a file with a good profile: a chunk that runs past the end
    // is not read (the sanitizer build catches a read outside the bytes).
    const gBytes whole = Png(false, {}, {linearGamma, goodIccp});
    for (size_t length = 0; length < whole.size(); ++length)
    {
        gBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        cut.shrink_to_fit();
        gProfile(gPngColourProfile(cut.data(), cut.size(), true));
    }
    // A chunk whose length points past the end.
    gBytes lying = Png(false, {}, {linearGamma});
    lying[8 + 12 + 13 + 3] = 0xFF;
    EXPECT_FALSE(FromPng(lying));
    EXPECT_EQ(gPngColourProfile(nullptr, 0, true), nullptr);
}

// A profile is refused for its size only past 16 MB, and then whatever the
// other chunks say: the photograph is read as sRGB, and the user told.
TEST(PngColour, AProfileIsRefusedForItsSizeOnlyPastTheBound)
{
    gProfile proPhoto(ProPhotoLike());
    const uint32_t bound = uint32_t(16) << 20;
    for (const uint32_t size : {bound, bound + 1})
    {
        SCOPED_TRACE(size);
        // ProPhoto's profile, zeros after its tags to `size`, which its header gives.
        gBytes profile = SerialisedProfile(ProPhotoLike());
        profile.resize(size, 0);
        for (int i = 0; i < 4; ++i)
            profile[static_cast<size_t>(i)] = static_cast<unsigned char>(size >> (24 - 8 * i));
        const gBytes png = Png(false, {}, {Chunk("sRGB", {0}), IccpChunk(Deflated(profile))});
        gRefusedProfile refused;
        gBytes embedded;
        gProfile found(gPngColourProfile(png.data(), png.size(), false, &refused, &embedded));
        EXPECT_EQ(refused.check.fault, gIccProfileFault::None);
        if (size > bound)
        {
            EXPECT_FALSE(found);
            EXPECT_EQ(refused.declaredPastBound, size);
            continue;
        }
        EXPECT_EQ(refused.declaredPastBound, 0u);
        ASSERT_TRUE(found);
        ExpectSameColours(found.get(), proPhoto.get());
        EXPECT_EQ(embedded.size(), size);
    }
}

TEST(PngColour, ChunksAfterTheImageDataDoNotCount)
{
    gBytes png = Png(false, {});
    const gBytes gamma = Chunk("gAMA", Words({100000}));
    png.insert(png.end() - 12, gamma.begin(), gamma.end()); // before IEND
    EXPECT_FALSE(FromPng(png));
}

} // namespace

// FreeImage is given a PNG without its profile's chunk where the profile
// outweighs the rest of the file: the same pixels, every other chunk as it
// was. Where the picture outweighs it, or there is none, the file as it is.
TEST(PngColour, AProfileThatOutweighsThePictureIsLeftOutOfWhatFreeImageReads)
{
    const gBytes profile = SerialisedProfile(ProPhotoLike());
    const gBytes chunk = IccpChunk(Deflated(profile));
    const gBytes withProfile = Png(false, {}, {chunk, Chunk("tEXt", {'a', 0, 'b'})});
    const gBytes without = Png(false, {}, {Chunk("tEXt", {'a', 0, 'b'})});
    gBytes outweighed = Png(false, {}, {chunk});
    // A long text after the profile: the rest of the file outweighs it.
    const gBytes text = Chunk("tEXt", gBytes(profile.size() + 100, 'x'));
    outweighed.insert(outweighed.begin() + 8 + 25 + static_cast<std::ptrdiff_t>(chunk.size()), text.begin(),
                      text.end());

    const gPngWithoutProfile left(withProfile.data(), withProfile.size());
    ASSERT_NE(left.Data(), nullptr);
    EXPECT_EQ(gBytes(left.Data(), left.Data() + left.Size()), without);
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(left.Data()), static_cast<DWORD>(left.Size()));
    FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
    ASSERT_NE(decoded, nullptr);
    FIBITMAP* expected = MakeFixtureBitmap(FIT_BITMAP, 24, 4, 3);
    for (unsigned y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(FreeImage_GetScanLine(decoded, static_cast<int>(y)),
                              FreeImage_GetScanLine(expected, static_cast<int>(y)), 12),
                  0)
            << "row " << y;
    FreeImage_Unload(expected);
    FreeImage_Unload(decoded);
    FreeImage_CloseMemory(memory);

    for (const gBytes* kept : {static_cast<const gBytes*>(&outweighed), &without})
        EXPECT_EQ(gPngWithoutProfile(kept->data(), kept->size()).Data(), nullptr);
    EXPECT_EQ(gPngWithoutProfile(nullptr, 0).Data(), nullptr);

    // A text that makes the rest of the file exactly as large as the
    // profile: no copy is worth it. One byte less, and the profile outweighs.
    for (const size_t less : {0, 1})
    {
        SCOPED_TRACE(less);
        const size_t rest = withProfile.size() - chunk.size();
        const gBytes fill = Chunk("tEXt", gBytes(profile.size() - rest - 12 - less, 'y'));
        gBytes edge = withProfile;
        edge.insert(edge.end() - 12, fill.begin(), fill.end()); // before IEND
        ASSERT_EQ(edge.size() - chunk.size(), profile.size() - less);
        EXPECT_EQ(gPngWithoutProfile(edge.data(), edge.size()).Data() != nullptr, less == 1);
    }
}
