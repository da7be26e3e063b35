// The full-resolution render: a small photograph through the filters into a
// 16-bit grey TIFF, read back and checked.

#include "engine/engine_messages.h"
#include "engine/monoline.h"
#include "engine/parallel_rows.h"
#include "engine/process_and_save.h"
#include "ktl/src/callback.h"
#include "render_test_support.h"

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace rendertest;

namespace
{
constexpr unsigned kDotsPerMeter = 5906; // 150 dpi

// The 16-bit value a neutral Lab lightness takes in the gamma-2.2 grey file.
double GreyFor(double L)
{
    const double f = (L + 16.0) / 116.0;
    const double Y = L > 8.0 ? f * f * f : L / 903.3;
    return 65535.0 * std::pow(Y, 1.0 / 2.2);
}

// A photograph that went through a file, so that it carries the resolution
// the render must copy.
gImage* LoadPhotograph(int width, int height, const std::function<gARGB8(int, int)>& colour)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            const gARGB8 c = colour(x, y);
            row[x * 3 + FI_RGBA_RED] = c.red;
            row[x * 3 + FI_RGBA_GREEN] = c.green;
            row[x * 3 + FI_RGBA_BLUE] = c.blue;
        }
    }
    FreeImage_SetDotsPerMeterX(bitmap, kDotsPerMeter);
    FreeImage_SetDotsPerMeterY(bitmap, kDotsPerMeter);
    const std::string path = TempPath("source.tif");
    FreeImage_Save(FIF_TIFF, bitmap, path.c_str(), TIFF_NONE);
    FreeImage_Unload(bitmap);
    gImage* image = gImage::Load(path.c_str());
    std::remove(path.c_str());
    return image;
}

class Render : public RenderFixture
{
};

TEST_F(Render, WritesSixteenBitGreyWithProfileResolutionAndFilteredLightness)
{
    FakeFilter* filter = AddFakeFilter();
    filter->SetPending(50.0); // applied by the render: the filter is not up to date
    pipeLine->SetSourceImage(LoadPhotograph(64, 48, [](int x, int) { return gARGB8{255, uint8_t(x * 4), 80, 20}; }));

    ASSERT_TRUE(Save());
    EXPECT_TRUE(g_messages.empty());
    const SavedTiff tiff = ReadTiff(output);
    ASSERT_TRUE(tiff.loaded);
    EXPECT_EQ(tiff.type, FIT_UINT16);
    EXPECT_EQ(tiff.width, 64);
    EXPECT_EQ(tiff.height, 48);
    EXPECT_NEAR(tiff.dotsPerMeterX, kDotsPerMeter, 1);
    EXPECT_EQ(tiff.profileDescription, "Gray Gamma 2.2");
    EXPECT_NEAR(tiff.At(0, 0), GreyFor(50.0), 65535 * 0.003);
    EXPECT_NEAR(tiff.At(63, 47), GreyFor(50.0), 65535 * 0.003);

    // Full-size work for the pass, preview mode again afterwards.
    EXPECT_EQ(filter->modeChanges, (std::vector<bool>{false, true}));
    EXPECT_FALSE(filter->lastPreviewMode);
    EXPECT_EQ(filter->lastRect, wxRect(0, 0, 64, 48));
    EXPECT_TRUE(pipeLine->IsPreviewMode());
}

TEST_F(Render, SaveRightAfterAToneChangeHoldsTheNewCurve)
{
    gMonoline* filter = AddFilmFilter();
    pipeLine->SetSourceImage(LoadPhotograph(40, 30, [](int, int) { return gARGB8{255, 119, 119, 119}; }));
    filter->SetGrainEnabled(false);
    filter->Update(true); // what the last preview pass did: the identity tone curve

    gCurve flat; // every lightness becomes 20
    flat.AddPoint(0.0, 0.2);
    flat.AddPoint(0.5, 0.2);
    flat.AddPoint(1.0, 0.2);
    filter->SetToneCurve(flat);
    ASSERT_TRUE(Save());

    const SavedTiff tiff = ReadTiff(output);
    ASSERT_TRUE(tiff.loaded);
    EXPECT_NEAR(tiff.At(10, 10), GreyFor(20.0), 65535 * 0.003);
    EXPECT_TRUE(filter->IsUpToDate());
}

TEST_F(Render, UnusableEmbeddedProfileFallsBackToSrgb)
{
    AddFakeFilter(); // leaves the pixels: the render shows the colour's lightness
    auto colour = [](int x, int y) { return gARGB8{255, uint8_t(x * 5), uint8_t(y * 7), 90}; };
    pipeLine->SetSourceImage(MakeColourImage(40, 30, colour));
    ASSERT_TRUE(Save());
    const SavedTiff plain = ReadTiff(output);

    struct ProfileCase
    {
        const char* name;
        cmsHPROFILE profile;
    };
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    const ProfileCase cases[] = {
        {"grey profile on colour pixels", cmsCreateGrayProfile(cmsD50_xyY(), gamma)},
        {"Lab profile on colour pixels", cmsCreateLab4Profile(nullptr)},
    };
    cmsFreeToneCurve(gamma);
    for (const ProfileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gImage* image = MakeColourImage(40, 30, colour);
        image->SetProfile(c.profile);
        pipeLine->SetSourceImage(image);
        EXPECT_NE(pipeLine->GetInputTransform(), nullptr);
        ASSERT_TRUE(Save());
        const SavedTiff tiff = ReadTiff(output);
        ASSERT_TRUE(tiff.loaded);
        EXPECT_TRUE(tiff.grey == plain.grey);
    }
}

// Sets the lightness of every pixel by its column, from a list, neutral.
class LightnessByColumn : public gFilterPlugin
{
public:
    explicit LightnessByColumn(std::vector<double> lightness) : gFilterPlugin(nullptr), lightness(std::move(lightness))
    {
    }
    void Filter(gImage* lab, wxRect) override
    {
        auto* image = static_cast<gImageVirtual<gLab>*>(lab);
        for (int y = 0; y < image->GetHeight(); ++y)
            for (int x = 0; x < image->GetWidth(); ++x)
                image->GetRow(y)[x] = gLab{lightness[static_cast<size_t>(x) % lightness.size()], 0.0, 0.0};
    }

private:
    std::vector<double> lightness;
};

// The gamma-2.2 curve is steepest near black, where a lightness rounded to
// LittleCMS's 16-bit Lab loses up to 155 grey levels per step. Large enough
// for the conversions' large-image paths.
TEST_F(Render, DeepShadowsKeepTheirExactGreyLevels)
{
    const std::vector<double> lightness = {0, 0.1, 0.3, 0.5, 1, 1.5, 2, 3, 5, 10, 50, 100, 0.0123, 0.004, 0.0007};
    pipeLine->AddFilter(new LightnessByColumn(lightness));
    const int width = static_cast<int>(lightness.size()) * 70;
    pipeLine->SetSourceImage(MakeColourImage(width, 1100));

    ASSERT_TRUE(Save());
    const SavedTiff tiff = ReadTiff(output);
    ASSERT_TRUE(tiff.loaded);
    for (int x = 0; x < static_cast<int>(lightness.size()); ++x)
    {
        SCOPED_TRACE(lightness[x]);
        EXPECT_NEAR(tiff.At(x, 0), GreyFor(lightness[x]), 1.0);
        EXPECT_NEAR(tiff.At(x + static_cast<int>(lightness.size()) * 37, 1099), GreyFor(lightness[x]), 1.0);
    }
}

TEST_F(Render, ResultDoesNotDependOnTheNumberOfThreads)
{
    gMonoline* filter = AddFilmFilter();
    ASSERT_GT(filter->films.Load(kSamplePack), 0);
    pipeLine->SetSourceImage(LoadPhotograph(120, 90, [](int x, int y) {
        return gARGB8{255, uint8_t(x * 2), uint8_t(y * 2), uint8_t(x + y)};
    }));
    filter->SetFilm(0, false);
    filter->SetGrainIntensity(150);
    filter->Update(true);

    gSetRowThreadCount(1);
    ASSERT_TRUE(Save());
    const SavedTiff one = ReadTiff(output);
    gSetRowThreadCount(7);
    ASSERT_TRUE(Save());
    const SavedTiff many = ReadTiff(output);
    gSetRowThreadCount(0);
    ASSERT_TRUE(one.loaded);
    EXPECT_TRUE(one.grey == many.grey);
}

TEST_F(Render, ResolutionBelowOneStillSavesFullSize)
{
    AddFakeFilter();
    pipeLine->SetSourceImage(MakeColourImage(90, 60));
    pipeLine->SetResolution(0.5);
    gImage* source = pipeLine->GetFullImage();
    ASSERT_TRUE(Save());
    EXPECT_EQ(pipeLine->GetFullImage(), source);
    const SavedTiff tiff = ReadTiff(output);
    EXPECT_EQ(tiff.width, 90);
    EXPECT_EQ(tiff.height, 60);
}

TEST_F(Render, FailuresAnswerFalseAndRestorePreviewMode)
{
    FakeFilter* filter = AddFakeFilter();

    // No source: false, nothing said.
    EXPECT_FALSE(Save());
    EXPECT_TRUE(g_messages.empty());

    // Cancelled from the first question on: no file, nothing said.
    pipeLine->SetSourceImage(MakeColourImage(30, 20));
    struct Refusing : gPipeLineCallBack
    {
        bool Progress(int, int) override
        {
            return false;
        }
    } refusing;
    {
        gPipeLineCallBackScope scope(&refusing);
        EXPECT_FALSE(Save());
    }
    EXPECT_TRUE(g_messages.empty());
    EXPECT_FALSE(ReadTiff(output).loaded);
    EXPECT_TRUE(pipeLine->IsPreviewMode());

    // A destination that cannot be written.
    output = TempPath("missing-folder/out.tif");
    EXPECT_FALSE(Save());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Saving Image: Error writing " + output + ": the folder no longer exists.");
    EXPECT_TRUE(pipeLine->IsPreviewMode());
    EXPECT_FALSE(filter->modeChanges.empty());
    EXPECT_TRUE(filter->modeChanges.back());
}
} // namespace
