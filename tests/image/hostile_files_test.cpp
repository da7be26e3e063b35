// Small files that would cost gigabytes or minutes to decode, and files cut
// with their end put back: refused as damaged, quickly, while the honest
// files they resemble load.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/decode_result.h"
#include "image/image.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"

namespace
{

using gBytes = std::vector<unsigned char>;

const std::string kDamaged = "the image is damaged or incomplete";

void Append(gBytes& b, const gBytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A JPEG stream's segments: each marker's position, and for scans where their
// coded data starts and ends.
struct gJpegSegment
{
    unsigned char marker;
    size_t at;
    size_t dataStart = 0, dataEnd = 0;
};

std::vector<gJpegSegment> JpegSegments(const gBytes& b)
{
    std::vector<gJpegSegment> segments;
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF)
    {
        const gJpegSegment segment{b[i + 1], i};
        if (segment.marker == 0xD9)
            break;
        i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
        segments.push_back(segment);
        if (segment.marker != 0xDA)
            continue;
        segments.back().dataStart = i;
        while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7)))
            ++i;
        segments.back().dataEnd = i;
    }
    return segments;
}

struct Outcome
{
    bool loaded = false;
    int width = 0, height = 0;
    std::string error;
};

class HostileFiles : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const gBytes& bytes)
    {
        const std::string path = folder.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    Outcome Load(const std::string& name, const gBytes& bytes)
    {
        std::unique_ptr<gImage> image(gImage::Load(Write(name, bytes).c_str()));
        if (!image)
            return {false, 0, 0, std::string(gImage::GetLoadError().utf8_str())};
        return {true, image->GetWidth(), image->GetHeight(), ""};
    }
    gBytes Saved(const std::string& name, FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags)
    {
        EXPECT_TRUE(SaveFixture(bitmap, format, folder.File(name), flags)) << name;
        return ReadBytes(folder.File(name));
    }
    gFixtureFolder folder;
};

} // namespace

// A JPEG cut inside the coded data of a scan, with its end marker put back:
// the decoder fills the rest with grey and the file looks whole.
TEST_F(HostileFiles, AJpegCutInsideAScanIsRefusedEndMarkerOrNot)
{
    const gBytes baseline = Saved("whole.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 300, 200), FIF_JPEG, 0);
    const gBytes progressive =
        Saved("whole-progressive.jpg", MakeFixtureBitmap(FIT_BITMAP, 24, 300, 200), FIF_JPEG, JPEG_PROGRESSIVE);
    for (const auto& whole : {std::make_pair("baseline", baseline), std::make_pair("progressive", progressive)})
    {
        std::vector<gJpegSegment> scans;
        for (const gJpegSegment& segment : JpegSegments(whole.second))
            if (segment.marker == 0xDA)
                scans.push_back(segment);
        ASSERT_FALSE(scans.empty());
        // In the first scan and in the last, near its start and near its end.
        for (const gJpegSegment& scan : {scans.front(), scans.back()})
            for (int percent : {10, 90})
            {
                SCOPED_TRACE(std::string(whole.first) + " scan at " + std::to_string(scan.at) + ", cut at " +
                             std::to_string(percent) + "%");
                const size_t cutAt = scan.dataStart + (scan.dataEnd - scan.dataStart) * percent / 100;
                gBytes cut(whole.second.begin(), whole.second.begin() + static_cast<long>(cutAt));
                Append(cut, {0xFF, 0xD9});
                const Outcome outcome = Load("cut.jpg", cut);
                EXPECT_FALSE(outcome.loaded);
                EXPECT_EQ(outcome.error, kDamaged);
            }
    }
}

// A PICT without the frame every picture begins with (here nothing but
// zeros), or with an empty one, is refused at once: its decoder would search
// the file until the time allowed runs out.
TEST_F(HostileFiles, APictWithoutAFrameIsRefused)
{
    gBytes emptyFrame(512 + 100, 0);
    const unsigned char frame[] = {0, 0, 0, 10, 0, 20, 0, 10, 0, 20, 0x00, 0x11, 0x02, 0xFF}; // top = bottom
    std::memcpy(emptyFrame.data() + 512, frame, sizeof frame);
    for (const auto& file : {std::make_pair("zeros.pict", gBytes(100, 0)), std::make_pair("empty.pct", emptyFrame)})
    {
        SCOPED_TRACE(file.first);
        const Outcome outcome = Load(file.first, file.second);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, kDamaged);
    }
}
