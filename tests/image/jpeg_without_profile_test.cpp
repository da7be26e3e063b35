// A JPEG whose colour profile outweighs the rest of it goes to FreeImage
// without its profile's segments, and its profile to the loader from the
// file's own bytes, put together as the JPEG library's own
// jpeg_read_icc_profile puts it together (or not at all where the library
// finds none), whatever order, numbers and counts its segments have. A file
// whose profile the library could find elsewhere too, or whose rest
// outweighs its profile, is read as it is.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/decoder/bounds/jpeg_errors.h"
#include "image/decoder/profiles/jpeg_without_profile.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/crafted_profiles.h"
#include "tests/image/handmade_files.h"
#include "tests/image/save_grey.h"

#include <exiv2/exiv2.hpp>

namespace
{

// What the JPEG library reads of a JPEG: the profile jpeg_read_icc_profile
// gives, and the pixels.
struct gLibraryRead
{
    bool read = false;
    bool hasProfile = false;
    gBytes profile;
    gBytes pixels;
};

// Filled in `out`, which lives outside the library's jump.
void ReadWithLibrary(const gBytes& jpeg, gLibraryRead* out)
{
    jpeg_decompress_struct info{};
    gJpegErrors errors{};
    gUseJpegErrors(&info, &errors);
    if (setjmp(errors.failed))
    {
        jpeg_destroy_decompress(&info);
        out->read = false;
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // Asked for where FreeImage asks for it: once the decompression has
    // started, which reads every scan of a progressive JPEG first, and the
    // segments between them.
    jpeg_start_decompress(&info);
    JOCTET* icc = nullptr;
    unsigned int iccBytes = 0;
    out->hasProfile = jpeg_read_icc_profile(&info, &icc, &iccBytes);
    if (icc)
    {
        out->profile.assign(icc, icc + iccBytes);
        std::free(icc);
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
    {
        jpeg_read_scanlines(&info, row, 1);
        out->pixels.insert(out->pixels.end(), row[0], row[0] + info.output_width * info.output_components);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out->read = true;
}

gLibraryRead LibraryRead(const gBytes& jpeg)
{
    gLibraryRead read;
    ReadWithLibrary(jpeg, &read);
    return read;
}

// A JPEG the JPEG library wrote with `profile`, coded by `code`.
gBytes JpegWithProfile(
    unsigned width, unsigned height, const gBytes& profile,
    const std::function<void(jpeg_compress_struct&)>& code = [](jpeg_compress_struct&) {})
{
    return LibraryJpeg(
        width, height, 3, code,
        [](unsigned y, std::vector<unsigned char>& row) {
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = static_cast<unsigned char>(x * 5 + y * 11);
        },
        [&](jpeg_compress_struct& info) {
            jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned int>(profile.size()));
        });
}

// A JPEG apart: its profile's segments (whole, marker and length with them),
// which the JPEG library writes one after another, and the bytes before and
// after them, for a case to move, renumber or drop before they are put
// together again.
struct gSplitJpeg
{
    gBytes before;
    std::vector<gBytes> segments;
    gBytes after;

    gBytes Joined() const
    {
        gBytes joined = before;
        for (const gBytes& segment : segments)
            Append(joined, segment);
        Append(joined, after);
        return joined;
    }
};

gSplitJpeg Split(const gBytes& jpeg)
{
    gSplitJpeg split;
    size_t at = 2;
    const auto length = [&] { return 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]); };
    const auto isProfile = [&] {
        return jpeg[at + 1] == 0xE2 &&
               std::equal(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at) + 16, "ICC_PROFILE");
    };
    while (jpeg[at + 1] != 0xDA && !isProfile())
        at += length();
    split.before.assign(jpeg.begin(), jpeg.begin() + long(at));
    for (; isProfile(); at += length())
        split.segments.emplace_back(jpeg.begin() + long(at), jpeg.begin() + long(at + length()));
    split.after.assign(jpeg.begin() + long(at), jpeg.end());
    return split;
}

// A profile segment's sequence number and count.
constexpr size_t kNumberAt = 4 + 12;
constexpr size_t kCountAt = kNumberAt + 1;

gBytes ProfileSegment(unsigned char number, unsigned char count, size_t dataBytes)
{
    gBytes segment = {0xFF, 0xE2, static_cast<unsigned char>((dataBytes + 16) >> 8),
                      static_cast<unsigned char>(dataBytes + 16)};
    Append(segment, gBytes(std::begin("ICC_PROFILE"), std::end("ICC_PROFILE")));
    segment.push_back(number);
    segment.push_back(count);
    segment.resize(segment.size() + dataBytes, 0x5A);
    return segment;
}

// The profile as the decoding process sends it: its pieces of the file.
gLibraryRead Sent(const gBytes& jpeg, const gJpegWithoutProfile& rest)
{
    gLibraryRead sent;
    for (const gFileRange& piece : rest.ProfilePieces())
        sent.profile.insert(sent.profile.end(), jpeg.begin() + long(piece.offset),
                            jpeg.begin() + long(piece.offset + piece.size));
    sent.hasProfile = !sent.profile.empty();
    EXPECT_EQ(rest.ProfileBytes(), sent.profile.size());
    return sent;
}

struct gSegmentCase
{
    const char* name;
    std::function<void(gSplitJpeg&)> edit;
    bool takenOut; // the profile's segments are taken out of the file
    bool found;    // the JPEG library finds a profile in them
    bool progressive = false;
};

TEST(JpegWithoutProfile, TheProfileSentIsTheOneTheJpegLibraryReads)
{
    // Three segments' worth, which no reader looks into here.
    gBytes profile(150000);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    // One more segment, a copy of the second's numbered `number`.
    const auto another = [](unsigned char number) {
        return [=](gSplitJpeg& jpeg) {
            jpeg.segments.push_back(jpeg.segments[1]);
            jpeg.segments.back()[kNumberAt] = number;
        };
    };
    const gSegmentCase cases[] = {
        {"as the library wrote them", [](gSplitJpeg&) {}, true, true},
        {"in another order than their numbers",
         [](gSplitJpeg& jpeg) { std::rotate(jpeg.segments.begin(), jpeg.segments.begin() + 2, jpeg.segments.end()); },
         true, true},
        {"after a segment too short for a number and a count",
         [](gSplitJpeg& jpeg) {
             gBytes shortOne = ProfileSegment(1, 1, 0);
             shortOne.resize(shortOne.size() - 1);
             shortOne[3] -= 1;
             jpeg.segments.insert(jpeg.segments.begin(), shortOne);
         },
         true, true},
        {"a number missing", [](gSplitJpeg& jpeg) { jpeg.segments.erase(jpeg.segments.begin() + 1); }, true, false},
        {"a number repeated", another(2), true, false},
        {"a number of 0", another(0), true, false},
        {"a number past the count", another(4), true, false},
        {"counts that disagree", [](gSplitJpeg& jpeg) { jpeg.segments[1][kCountAt] = 4; }, true, false},
        {"a count of 0",
         [](gSplitJpeg& jpeg) {
             for (gBytes& segment : jpeg.segments)
                 segment[kCountAt] = 0;
         },
         true, false},
        {"no data in any of them",
         [](gSplitJpeg& jpeg) {
             jpeg.segments.clear();
             for (unsigned number = 1; number <= 255; ++number)
                 jpeg.segments.push_back(ProfileSegment(static_cast<unsigned char>(number), 255, 0));
         },
         true, false},
        // Read as they are.
        {"more bytes after the picture than in the profile",
         [&](gSplitJpeg& jpeg) { jpeg.after.resize(jpeg.after.size() + profile.size(), 0); }, false, true},
        {"stray bytes before a segment, which the library passes over",
         [](gSplitJpeg& jpeg) {
             jpeg.segments[2].insert(jpeg.segments[2].begin(), {0x00, 0x00});
         },
         false, true},
        {"a segment behind stray bytes that read as the start of a segment hiding it",
         [](gSplitJpeg& jpeg) {
             gBytes& last = jpeg.segments[2];
             const size_t hidden = last.size() + 2;
             last.insert(last.begin(),
                         {0xFF, 0x00, static_cast<unsigned char>(hidden >> 8), static_cast<unsigned char>(hidden)});
         },
         false, true},
        {"a segment between a progressive JPEG's scans, which FreeImage reads",
         [](gSplitJpeg& jpeg) {
             jpeg.after.insert(jpeg.after.end() - 2, jpeg.segments[1].begin(), jpeg.segments[1].end());
             jpeg.segments.erase(jpeg.segments.begin() + 1);
         },
         false, true, true},
    };
    for (const gSegmentCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        gSplitJpeg split = Split(JpegWithProfile(16, 16, profile, [&](jpeg_compress_struct& info) {
            if (test.progressive)
                jpeg_simple_progression(&info);
        }));
        ASSERT_EQ(split.segments.size(), 3u);
        test.edit(split);
        const gBytes jpeg = split.Joined();
        const gLibraryRead library = LibraryRead(jpeg);
        ASSERT_TRUE(library.read);
        EXPECT_EQ(library.hasProfile, test.found);

        const gJpegWithoutProfile rest(jpeg.data(), jpeg.size());
        ASSERT_EQ(rest.Data() != nullptr, test.takenOut);
        if (!test.takenOut)
            continue; // FreeImage reads the profile from the file as it is
        const gLibraryRead sent = Sent(jpeg, rest);
        EXPECT_EQ(sent.hasProfile, library.hasProfile);
        EXPECT_EQ(sent.profile, library.profile);
        // Without its profile's segments the JPEG reads as one without a profile.
        const gLibraryRead without = LibraryRead(gBytes(rest.Data(), rest.Data() + rest.Size()));
        ASSERT_TRUE(without.read);
        EXPECT_FALSE(without.hasProfile);
        EXPECT_FALSE(without.pixels.empty());
        EXPECT_EQ(without.pixels, library.pixels);
    }
}

// A profile of several segments that the loader keeps, in segments out of
// order, beside camera data: the photograph and its profile are saved as
// they are from the same JPEG whose picture outweighs its profile (bytes
// after its end make it so), which goes to FreeImage as it is.
TEST(JpegWithoutProfile, AKeptProfileIsSavedAsFromTheFileAsItIs)
{
    gFixtureFolder folder;
    const gBytes profile = gSrgbProfileWith({{gSignature("A2B0"), 0}}, {gLutAtoB(33, false)});
    ASSERT_GT(profile.size(), 3u * 65519);
    const std::string written = folder.File("written.jpg");
    WriteBytes(written, JpegWithProfile(64, 48, profile));
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(written);
        image->readMetadata();
        image->exifData()["Exif.Image.Artist"] = "A. Photographer";
        image->writeMetadata();
    }
    gSplitJpeg split = Split(ReadBytes(written));
    ASSERT_GE(split.segments.size(), 4u);
    std::reverse(split.segments.begin(), split.segments.end());
    const gBytes jpeg = split.Joined();
    gBytes padded = jpeg;
    padded.resize(padded.size() + profile.size(), 0);
    ASSERT_NE(gJpegWithoutProfile(jpeg.data(), jpeg.size()).Data(), nullptr);
    ASSERT_EQ(gJpegWithoutProfile(padded.data(), padded.size()).Data(), nullptr);

    std::vector<gBytes> saved;
    for (const gBytes& file : {jpeg, padded})
    {
        const std::string path = folder.File("photograph.jpg");
        WriteBytes(path, file);
        testsupport::LogRecorder log;
        std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError();
        ASSERT_NE(image->GetProfile(), nullptr);
        EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());
        gImageGray<unsigned short> grey;
        GreyOf(*image, &grey);
        const std::string savedPath = folder.File("saved.tif");
        ASSERT_TRUE(SaveGrey16(*image, &grey, savedPath.c_str(), image->GetProfile()));
        EXPECT_EQ(gExiv2Read(savedPath).Exif("Exif.Image.Artist"), "A. Photographer");
        saved.push_back(ReadBytes(savedPath));
    }
    EXPECT_TRUE(saved[0] == saved[1]);
}

} // namespace
