// A loaded image keeps what the save copies from its file's bitmap (its
// resolution) without keeping the decoded pixels.

#include <gtest/gtest.h>

#include <memory>

#include "image/image.h"
#include "tests/image/fixture_files.h"

namespace
{

TEST(SourceBitmap, KeepsResolutionButNotThePixels)
{
    gFixtureFolder folder;
    const std::string path = folder.File("photo.png");
    FIBITMAP* photo = MakeFixtureBitmap(FIT_BITMAP, 24, 400, 300);
    FreeImage_SetDotsPerMeterX(photo, 11811);
    FreeImage_SetDotsPerMeterY(photo, 5906);
    ASSERT_TRUE(SaveFixture(photo, FIF_PNG, path)); // unloads the bitmap

    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    ASSERT_TRUE(image);
    FIBITMAP* kept = image->GetSourceBitmap();
    ASSERT_NE(kept, nullptr);
    EXPECT_LT(FreeImage_GetMemorySize(kept), 400u * 300u * 3u / 10u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(kept), 11811u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(kept), 5906u);
}

} // namespace
