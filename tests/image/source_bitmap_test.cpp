// A loaded image keeps what the save copies from its file (resolution and
// metadata) without keeping the decoded pixels.

#include <gtest/gtest.h>

#include <memory>

#include "image/image.h"
#include "tests/image/fixture_files.h"

namespace
{

TEST(SourceBitmap, KeepsResolutionAndMetadataButNotThePixels)
{
    gFixtureFolder folder;
    const std::string path = folder.File("photo.png");
    FIBITMAP* photo = MakeFixtureBitmap(FIT_BITMAP, 24, 400, 300);
    FreeImage_SetDotsPerMeterX(photo, 11811);
    FreeImage_SetDotsPerMeterY(photo, 5906);
    FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, photo, "Comment", "kept");
    ASSERT_TRUE(SaveFixture(photo, FIF_PNG, path)); // unloads the bitmap

    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    ASSERT_TRUE(image);
    FIBITMAP* kept = image->GetSourceBitmap();
    ASSERT_NE(kept, nullptr);
    EXPECT_LT(FreeImage_GetMemorySize(kept), 400u * 300u * 3u / 10u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(kept), 11811u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(kept), 5906u);
    FITAG* comment = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, kept, "Comment", &comment));
    EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(comment)), "kept");
}

} // namespace
