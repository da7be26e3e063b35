// A WebP whose colour profile outweighs its picture goes to FreeImage without
// its profile's chunk, and the profile to the loader from the file's own
// bytes: the place found is the profile's, and the WebP without it decodes to
// the same pixels. One whose picture outweighs its profile is read as it is.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>
#include <webp/mux.h>

#include <memory>
#include <string>
#include <vector>

#include "image/decoder/profiles/webp_without_profile.h"
#include "image/image.h"
#include "tests/image/fixture_files.h"

namespace
{

using gBytes = std::vector<unsigned char>;

// The WebP FreeImage writes of a fixture picture of `side` pixels a side
// (made of noise when `noisy`, which no coding shrinks), with `profile`.
gBytes Webp(const gFixtureFolder& folder, int side, bool noisy, const gBytes& profile)
{
    FIBITMAP* bitmap = MakeFixtureBitmap(FIT_BITMAP, 24, side, side);
    if (noisy)
    {
        uint32_t state = 12345;
        for (int y = 0; y < side; ++y)
        {
            BYTE* row = FreeImage_GetScanLine(bitmap, y);
            for (int x = 0; x < side * 3; ++x)
            {
                state = state * 1664525u + 1013904223u;
                row[x] = static_cast<BYTE>(state >> 24);
            }
        }
    }
    AttachProfile(bitmap, profile);
    const std::string path = folder.File("picture.webp");
    EXPECT_TRUE(SaveFixture(bitmap, FIF_WEBP, path, WEBP_LOSSLESS));
    return ReadBytes(path);
}

// The pixels FreeImage decodes from `webp`, and whether it found a profile.
struct gDecoded
{
    gBytes pixels;
    bool hasProfile = false;
};

gDecoded Decode(const unsigned char* webp, size_t size)
{
    gDecoded decoded;
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<unsigned char*>(webp), static_cast<DWORD>(size));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_WEBP, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!bitmap)
        return decoded;
    decoded.hasProfile = FreeImage_GetICCProfile(bitmap)->size > 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y)
    {
        const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        decoded.pixels.insert(decoded.pixels.end(), row, row + FreeImage_GetLine(bitmap));
    }
    FreeImage_Unload(bitmap);
    return decoded;
}

TEST(WebpWithoutProfile, OnlyAProfileThatOutweighsThePictureIsTakenOut)
{
    gFixtureFolder folder;
    const gBytes profile = SrgbProfileBytes();
    struct gCase
    {
        const char* name;
        int side;
        bool noisy;
        bool takenOut;
    };
    const gCase cases[] = {
        {"a small picture", 8, false, true},
        {"a picture larger than its profile", 64, true, false},
    };
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const gBytes file = Webp(folder, test.side, test.noisy, profile);
        ASSERT_EQ(profile.size() > file.size() - profile.size(), test.takenOut) << file.size();
        const gWebpWithoutProfile rest(file.data(), file.size());
        ASSERT_EQ(rest.Data() != nullptr, test.takenOut);
        if (!test.takenOut)
            continue;

        ASSERT_LE(rest.ProfileOffset() + rest.ProfileBytes(), file.size());
        const gBytes found(file.begin() + static_cast<long>(rest.ProfileOffset()),
                           file.begin() + static_cast<long>(rest.ProfileOffset() + rest.ProfileBytes()));
        EXPECT_EQ(found, profile);
        const gDecoded before = Decode(file.data(), file.size());
        const gDecoded after = Decode(rest.Data(), rest.Size());
        EXPECT_TRUE(before.hasProfile);
        EXPECT_FALSE(after.hasProfile);
        EXPECT_FALSE(after.pixels.empty());
        EXPECT_EQ(after.pixels, before.pixels);
    }
}

// Through the decoding process, the profile of a small WebP is kept.
TEST(WebpWithoutProfile, ASmallWebpKeepsItsProfile)
{
    gFixtureFolder folder;
    const gBytes file = Webp(folder, 8, false, SrgbProfileBytes());
    const std::string path = folder.File("small.webp");
    WriteBytes(path, file);

    testsupport::LogRecorder log;
    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    EXPECT_NE(image->GetProfile(), nullptr);
    EXPECT_EQ(image->GetProfileDescription(), "sRGB built-in");
    EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());
    EXPECT_EQ(image->GetWidth(), 8);
}

} // namespace
