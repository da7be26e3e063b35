// The values of the entries a save writes itself: held in the entry up to
// four bytes, stored apart past that, as TIFF readers look for them.

#include <gtest/gtest.h>

#include "tests/image/camera_fixture.h"

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// The embedded profile of the TIFF at `path`, as libtiff reads it; empty
// when it has none.
std::vector<unsigned char> ProfileAsLibtiffReadsIt(const std::string& path)
{
    std::vector<unsigned char> profile;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return profile;
    uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &data) == 1 && data)
        profile.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
    TIFFClose(tiff);
    return profile;
}

} // namespace

// A value of three, four or five bytes (the embedded profile's) reads
// back as it was given.
TEST(SavedEntryValues, ValuesUpToFourBytesAreHeldInTheEntryAndLongerOnesStoredApart)
{
    for (const size_t bytes : {3u, 4u, 5u})
    {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        std::vector<unsigned char> profile;
        for (size_t i = 0; i < bytes; ++i)
            profile.push_back(static_cast<unsigned char>(0xA1 + i));
        gFixtureFolder folder;
        const std::string path = folder.File("saved.tif");
        ASSERT_EQ(WritePhotoMetadataAs(ThroughTheCheck(gPhotoMetadata()), 30, 40, path, nullptr, profile),
                  gPhotoMetadataWrite::Written);
        EXPECT_EQ(ProfileAsLibtiffReadsIt(path), profile);
    }
}
