// Grey PNGs that FreeImage hands on as colour (grey with alpha, 16-bit grey
// with a transparent level, 4-bit grey) keep the colour space their chunks
// declare: the program sees each grey level exactly as in the same picture
// stored plainly grey.

#include "engine/colour_transforms.h"
#include "image/image.h"
#include "tests/image/png_bytes.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace testpng;

// The Lab the program computes for each pixel of the picture's only row.
std::vector<cmsCIELab> ProgramLab(const std::string& path, const gBytes& png, int* bytesPerPixel)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    EXPECT_NE(image, nullptr) << gImage::GetLoadError();
    if (!image)
        return {};
    *bytesPerPixel = image->GetBytesPerPixel();
    cmsHPROFILE lab = gCreateLabProfile();
    const gSharedTransform transform = gCreateInputTransform(image.get(), gInputFormatFor(*bytesPerPixel), lab);
    cmsCloseProfile(lab);
    EXPECT_NE(transform, nullptr);
    if (!transform)
        return {};
    std::vector<cmsUInt16Number> encoded(3 * static_cast<size_t>(image->GetWidth()));
    cmsDoTransform(transform.get(), image->GetPixelPtr(0, 0), encoded.data(),
                   static_cast<cmsUInt32Number>(image->GetWidth()));
    std::vector<cmsCIELab> colours(static_cast<size_t>(image->GetWidth()));
    for (size_t i = 0; i < colours.size(); ++i)
        cmsLabEncoded2Float(&colours[i], &encoded[3 * i]);
    return colours;
}

gBytes LinearGreyProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(grey, nullptr, &size);
    gBytes bytes(size);
    cmsSaveProfileToMem(grey, bytes.data(), &size);
    cmsCloseProfile(grey);
    return bytes;
}

TEST(GreyPngColour, PixelsHandedOnAsColourSeeTheSameSpaceAsPlainGrey)
{
    testsupport::TempFolder folder("grey_png_colour");
    const std::vector<unsigned> levels8 = {0, 1, 30, 64, 128, 200, 254, 255};
    const std::vector<unsigned> levels16 = {0, 1, 300, 16448, 32896, 40000, 51400, 65535};
    const std::vector<unsigned> levels4 = {0, 1, 5, 8, 15};
    std::vector<unsigned> levels4As8;
    for (unsigned level : levels4)
        levels4As8.push_back(level * 17);
    const gBytes tRNS16 = Chunk("tRNS", {0x12, 0x34});

    struct gSpace
    {
        const char* name;
        gBytes chunk;
    };
    const gSpace spaces[] = {
        {"gAMA 1.0", Chunk("gAMA", Words({100000}))},
        {"linear grey profile", IccpChunk(Deflated(LinearGreyProfile()))},
    };
    struct gKind
    {
        const char* name;
        int depth;
        bool alpha;
        std::vector<unsigned> levels;
        int plainDepth; // the same picture, stored plainly grey
        std::vector<unsigned> plainLevels;
        std::vector<gBytes> extra;
    };
    const gKind kinds[] = {
        {"8-bit grey with alpha", 8, true, levels8, 8, levels8, {}},
        {"16-bit grey with alpha", 16, true, levels16, 16, levels16, {}},
        {"16-bit grey with a transparent level", 16, false, levels16, 16, levels16, {tRNS16}},
        {"4-bit grey", 4, false, levels4, 8, levels4As8, {}},
    };
    for (const gSpace& space : spaces)
    {
        for (const gKind& kind : kinds)
        {
            SCOPED_TRACE(std::string(space.name) + ", " + kind.name);
            std::vector<gBytes> chunks{space.chunk};
            chunks.insert(chunks.end(), kind.extra.begin(), kind.extra.end());
            int bytesPerPixel = 0;
            int plainBytesPerPixel = 0;
            const std::vector<cmsCIELab> seen = ProgramLab(
                folder.Path("picture.png"), GreyPng(kind.depth, kind.alpha, kind.levels, chunks), &bytesPerPixel);
            const std::vector<cmsCIELab> meant =
                ProgramLab(folder.Path("plain.png"), GreyPng(kind.plainDepth, false, kind.plainLevels, {space.chunk}),
                           &plainBytesPerPixel);
            // These are the pictures FreeImage makes colour; the plain ones stay grey.
            EXPECT_GE(bytesPerPixel, 4);
            EXPECT_LE(plainBytesPerPixel, 2);
            ASSERT_EQ(seen.size(), kind.levels.size());
            ASSERT_EQ(meant.size(), kind.levels.size());
            for (size_t i = 0; i < seen.size(); ++i)
            {
                // LittleCMS interpolates 16-bit grey between 49 samples: in
                // the deepest shadows (L* 4 at 300 of 65535) it is some
                // tenths off where the RGB transform is exact.
                const double lightness = meant[i].L < 10.0 ? 0.7 : 0.02;
                EXPECT_NEAR(seen[i].L, meant[i].L, lightness) << "level " << kind.levels[i];
                EXPECT_NEAR(seen[i].a, meant[i].a, 0.02) << "level " << kind.levels[i];
                EXPECT_NEAR(seen[i].b, meant[i].b, 0.02) << "level " << kind.levels[i];
            }
        }
    }
    // Linear light: mid-grey is L* 76, not sRGB's 54.
    int bytesPerPixel = 0;
    const std::vector<cmsCIELab> mid =
        ProgramLab(folder.Path("mid.png"), GreyPng(8, true, {128}, {spaces[0].chunk}), &bytesPerPixel);
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_NEAR(mid[0].L, 76.2, 0.3);
}

} // namespace
