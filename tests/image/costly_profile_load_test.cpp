// Photographs whose colour profile would cost LittleCMS far more than its
// bytes: loaded through the decoding program, they keep their pixels, lose
// the profile with words that say why, and are read as sRGB.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/log_recorder.h"

#include "image/decoder/profiles/png_colour.h"
#include "image/image.h"
#include "tests/image/crafted_profiles.h"
#include "tests/image/png_bytes.h"
// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/image/fixture_files.h"

namespace
{

gProfileBytes WithPipeline(const gProfileBytes& pipeline)
{
    return gSrgbProfileWith({{gSignature("D2B0"), 0}, {gSignature("D2B1"), 0}, {gSignature("D2B2"), 0}}, {pipeline});
}

std::string LeftOut(const std::string& cause)
{
    return "The photograph's colour profile was left out: " + cause + ". Its colours are read as sRGB.";
}

struct gCostCase
{
    const char* name;
    gProfileBytes profile;
    std::string warning; // empty: the profile is kept
};

std::vector<gCostCase> Cases()
{
    const gProfileBytes srgb = gSrgbProfileWith({}, {});
    return {
        {"a pipeline of three steps", WithPipeline(gPipelineNamingOneStep(3, gMatrixStep())), ""},
        {"10000 steps naming one matrix", WithPipeline(gPipelineNamingOneStep(10000, gMatrixStep())),
         LeftOut("at 10000 steps its colour pipeline is longer than any real profile's (at most 64)")},
        {"45 steps naming one 1.5 MB colour table", WithPipeline(gPipelineNamingOneStep(45, gColourTableStep(50))),
         LeftOut("at 1.5 MB it names parts of itself more than once, so often that reading it would take at least "
                 "17.2 MB, more than any real profile takes (at most 16 MB)")},
        {"three curves of 4096 segments", gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 4096, 2)}),
         LeftOut("at 0.3 MB its curves, tables and texts would take at least 998 million steps to read and to convert "
                 "colours by, more than any real profile takes (at most 33 million)")},
        {"a tag past its end", gWithWord(srgb, 132 + 8, static_cast<uint32_t>(srgb.size())),
         LeftOut("it is damaged (a part of it cannot be read, or lies outside it)")},
        // A profile of a few kilobytes is not told as one of none.
        {"a text that claims four billion records",
         gSrgbProfileWith({{gSignature("priv"), 0}},
                          {testpng::Words({cmsSigMultiLocalizedUnicodeType, 0, UINT32_MAX, 12})}),
         LeftOut("at 0.1 MB its curves, tables and texts would take at least 274878 million steps to read and to "
                 "convert colours by, more than any real profile takes (at most 33 million)")},
    };
}

class CostlyProfiles : public ::testing::Test
{
protected:
    gFixtureFolder folder;

    void ExpectLoad(const std::string& path, const gCostCase& test)
    {
        testsupport::LogRecorder log;
        std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError();
        EXPECT_EQ(image->GetProfile() != nullptr, test.warning.empty());
        const std::vector<std::string> expected =
            test.warning.empty() ? std::vector<std::string>() : std::vector<std::string>{test.warning};
        EXPECT_EQ(log.At(wxLOG_Warning), expected);
    }

    // Each case's profile attached by FreeImage to a picture saved as `format`.
    void ExpectEachCaseSavedAs(FREE_IMAGE_FORMAT format, const char* name)
    {
        for (const gCostCase& test : Cases())
        {
            SCOPED_TRACE(test.name);
            FIBITMAP* bitmap = MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48);
            AttachProfile(bitmap, test.profile);
            const std::string path = folder.File(name);
            ASSERT_TRUE(SaveFixture(bitmap, format, path));
            ExpectLoad(path, test);
        }
    }
};

TEST_F(CostlyProfiles, ATiffLoadsWithoutItsProfileAndTheUserIsTold)
{
    ExpectEachCaseSavedAs(FIF_TIFF, "costly.tif");
}

// A JPEG whose profile outweighs its picture sends it from the file's own
// segments: the loader judges it, and tells of it, as any other.
TEST_F(CostlyProfiles, AJpegLoadsWithoutItsProfileAndTheUserIsTold)
{
    ExpectEachCaseSavedAs(FIF_JPEG, "costly.jpg");
}

// A PNG's profile is opened by the decoding program itself, to fit it to the
// pixels: a costly one is never opened, and only its check's reason goes on,
// which the loader tells in the same words as for any other.
TEST_F(CostlyProfiles, APngLoadsWithoutItsProfileAndTheDecoderNeverOpensIt)
{
    for (const gCostCase& test : Cases())
    {
        SCOPED_TRACE(test.name);
        FIBITMAP* bitmap = MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48);
        const std::string path = folder.File("costly.png");
        ASSERT_TRUE(SaveFixture(bitmap, FIF_PNG, path));
        std::vector<unsigned char> png = ReadBytes(path);
        const std::vector<unsigned char> iccp = testpng::IccpChunk(testpng::Deflated(test.profile));
        png.insert(png.begin() + 8 + 12 + 13, iccp.begin(), iccp.end()); // after the header chunk
        WriteBytes(path, png);

        gRefusedProfile refused;
        cmsHPROFILE opened = gPngColourProfile(png.data(), png.size(), false, &refused);
        EXPECT_EQ(opened != nullptr, test.warning.empty());
        EXPECT_EQ(refused.bytes, test.warning.empty() ? std::vector<unsigned char>() : test.profile);
        EXPECT_EQ(refused.check.fault, gCheckIccProfile(test.profile.data(), test.profile.size()).fault);
        if (opened)
            cmsCloseProfile(opened);
        ExpectLoad(path, test);
    }
}

// A PNG's profile whose header declares more than any real profile holds is
// told by that size, as in any other container, and not inflated; one whose
// stream gives no whole profile is told as damaged, as a TIFF's or a JPEG's
// profile that lies partly outside its bytes is.
TEST_F(CostlyProfiles, APngProfilePastTheBoundOrDamagedIsTold)
{
    const gProfileBytes srgb = gSrgbProfileWith({}, {});
    const uint32_t declared = 20u << 20;
    const gProfileBytes declaredPastBound = gWithWord(srgb, 0, declared);
    std::vector<unsigned char> cutShort = testpng::Deflated(srgb);
    cutShort.resize(cutShort.size() / 2);
    // The profile followed by zeros to 17 MB, which its header does not count.
    gProfileBytes overrun = srgb;
    overrun.resize(size_t(17) << 20, 0);
    const std::string damaged = LeftOut("it is damaged (a part of it cannot be read, or lies outside it)");
    const struct
    {
        const char* name;
        std::vector<unsigned char> stream;
        std::string warning;
        uint64_t declaredPastBound;
    } cases[] = {
        {"declared 20 MB", testpng::Deflated(declaredPastBound),
         LeftOut("at 20.0 MB it is larger than any real profile (at most 16 MB)"), declared},
        {"a stream cut short", cutShort, damaged, 0},
        {"a stream past its profile and the bound", testpng::Deflated(overrun), damaged, 0},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        FIBITMAP* bitmap = MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48);
        const std::string path = folder.File("told.png");
        ASSERT_TRUE(SaveFixture(bitmap, FIF_PNG, path));
        std::vector<unsigned char> png = ReadBytes(path);
        const std::vector<unsigned char> iccp = testpng::IccpChunk(item.stream);
        png.insert(png.begin() + 8 + 12 + 13, iccp.begin(), iccp.end()); // after the header chunk
        WriteBytes(path, png);

        gRefusedProfile refused;
        EXPECT_EQ(gPngColourProfile(png.data(), png.size(), false, &refused), nullptr);
        EXPECT_EQ(refused.declaredPastBound, item.declaredPastBound);
        ExpectLoad(path, {item.name, {}, item.warning});
    }
}

} // namespace
