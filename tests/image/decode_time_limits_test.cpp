// How long a decoding process may take: a fixed wait of the clock for its
// header, then the processor time its announced picture needs, and the clock
// again only for a process that stops working.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "image/decode_result.h"
#include "image/decode_time_limits.h"
#include "image/decoder/announcement.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"

namespace
{

using gClock = std::chrono::steady_clock;

// The processor time the deadline reads of the announced process: the test's.
double usedSeconds = 0.0;
bool readable = true;

bool ReadUsed(pid_t, double* seconds)
{
    *seconds = usedSeconds;
    return readable;
}

gClock::time_point At(gClock::time_point start, double seconds)
{
    return start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// A result file, as the loader shares it with the decoding process.
class ResultFile
{
public:
    ResultFile() : m_descriptor(memfd_create("deadline-test", MFD_CLOEXEC))
    {
    }
    ~ResultFile()
    {
        close(m_descriptor);
    }
    int Get() const
    {
        return m_descriptor;
    }

private:
    int m_descriptor;
};

constexpr uint64_t kFileBytes = 3u << 20;

TEST(DecodeDeadline, TheProcessorTimeOfTheAnnouncedPictureIsTheLimit)
{
    // Pictures whose honest work is far below what a picture of unknown size
    // may take; no service: the test's own limits stay as they are.
    const struct
    {
        int format;
        uint64_t width, height;
    } cases[] = {{FIF_PNG, 1000, 800}, {FIF_JPEG, 5472, 3648}, {FIF_EXR, 8000, 8000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        ResultFile result;
        const gClock::time_point start = gClock::now();
        gDecodeDeadline deadline(result.Get(), kFileBytes, 0, 0.0, start, ReadUsed);
        usedSeconds = 0.0;
        readable = true;
        EXPECT_FALSE(deadline.Passed(At(start, 1)));
        gAnnounceSize(result.Get(), c.format, c.width, c.height);
        const double limit = gDecodeProcessorLimit(c.format, c.width * c.height, kFileBytes);
        ASSERT_LT(limit, gDecodeProcessorLimit(c.format, 0, kFileBytes) / 2);
        // Long after the header's wait, still within the processor time.
        usedSeconds = limit - 0.5;
        EXPECT_FALSE(deadline.Passed(At(start, kHeaderSeconds + 1)));
        EXPECT_EQ(deadline.ProcessorLimit(), limit);
        usedSeconds = limit + 0.1;
        EXPECT_TRUE(deadline.Passed(At(start, kHeaderSeconds + 2)));
    }
}

TEST(DecodeDeadline, OnlyTheHeaderIsTimedByTheClock)
{
    ResultFile result;
    const gClock::time_point start = gClock::now();
    gDecodeDeadline silent(result.Get(), kFileBytes, 0, 0.0, start, ReadUsed);
    EXPECT_FALSE(silent.Passed(At(start, kHeaderSeconds - 0.5)));
    EXPECT_TRUE(silent.Passed(At(start, kHeaderSeconds + 0.5)));

    // Announced: a process that goes on working is never stopped by the
    // clock, however busy the computer keeps it; one that stops working is,
    // after the idle wait.
    gDecodeDeadline working(result.Get(), kFileBytes, 0, 0.0, start, ReadUsed);
    gAnnounceSize(result.Get(), FIF_TIFF, 5472, 3648);
    usedSeconds = 0.0;
    readable = true;
    double lastWork = 1.0;
    for (double seconds = lastWork; seconds < 20 * kIdleSeconds; seconds += kIdleSeconds / 2)
    {
        usedSeconds += 0.01;
        ASSERT_FALSE(working.Passed(At(start, seconds))) << seconds;
        lastWork = seconds;
    }
    EXPECT_FALSE(working.Passed(At(start, lastWork + kIdleSeconds - 1)));
    EXPECT_TRUE(working.Passed(At(start, lastWork + kIdleSeconds + 1)));

    // Nothing tells its processor time: the clock counts it.
    gDecodeDeadline unread(result.Get(), kFileBytes, 0, 0.0, start, ReadUsed);
    readable = false;
    EXPECT_FALSE(unread.Passed(At(start, 1)));
    const double limit = std::max(unread.ProcessorLimit(), kIdleSeconds);
    EXPECT_FALSE(unread.Passed(At(start, limit)));
    EXPECT_TRUE(unread.Passed(At(start, limit + 2)));
    readable = true;
}

TEST(DecodeDeadline, AFixedLimitReplacesEveryOther)
{
    ResultFile result;
    const gClock::time_point start = gClock::now();
    gDecodeDeadline fixed(result.Get(), kFileBytes, 0, 3600.0, start, ReadUsed);
    gAnnounceSize(result.Get(), FIF_PNG, 10, 10);
    usedSeconds = 1000.0;
    EXPECT_FALSE(fixed.Passed(At(start, 3599)));
    EXPECT_TRUE(fixed.Passed(At(start, 3601)));
}

TEST(DecodeProcessorLimit, GrowsWithThePictureAndBoundsWhatIsNotKnown)
{
    constexpr uint64_t kMegapixel = 1000000;
    for (int format : {FIF_JPEG, FIF_PNG, FIF_TIFF, FIF_EXR, FIF_JP2, FIF_WEBP, FIF_PPM})
    {
        SCOPED_TRACE(format);
        const double small = gDecodeProcessorLimit(format, 2 * kMegapixel, kFileBytes);
        const double photograph = gDecodeProcessorLimit(format, 20 * kMegapixel, kFileBytes);
        const double unknown = gDecodeProcessorLimit(format, 0, kFileBytes);
        EXPECT_LT(small, photograph);
        EXPECT_LT(photograph, unknown);
        EXPECT_EQ(unknown, gDecodeProcessorLimit(format, kMaxLoadPixels, kFileBytes));
        // More bytes to read, more time.
        EXPECT_LT(photograph, gDecodeProcessorLimit(format, 20 * kMegapixel, 100 * kFileBytes));
        // A format the rates do not know is given the slowest one's time.
        EXPECT_LE(photograph, gDecodeProcessorLimit(-1, 20 * kMegapixel, kFileBytes));
        // The start alone takes more than a tiny picture's decode.
        EXPECT_GE(gDecodeProcessorLimit(format, 1, 0), 1.0);
        EXPECT_LE(gDecodeProcessorLimit(format, kMaxLoadPixels, 4000 * kFileBytes),
                  gLargestDecodeProcessorLimit(4000 * kFileBytes));
    }
}

// Once the decoding process has announced its picture and the loader has
// read that (at its next look, one progress report later), reads the
// process's processor-time limit and cancels the load.
class ReadsTheDecodersProcessorLimit : public FindsTheDecoder
{
public:
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        if (decoder == 0)
            return true;
        if (!m_announced)
        {
            m_announced = DecoderAnnounced(decoder);
            return true;
        }
        limitRead = prlimit(decoder, RLIMIT_CPU, nullptr, &limit) == 0;
        return false;
    }
    bool limitRead = false;
    rlimit limit{};

private:
    bool m_announced = false;
};

TEST(DecodeProcessorLimit, TheDecodingProcessIsHeldToItsAnnouncedPicturesLimit)
{
    // An XBM of 16 x 4 pixels whose text never ends: announced, then decoded
    // until the load is cancelled.
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    const uint64_t fileBytes = ReadBytes(endless).size();
    ReadsTheDecodersProcessorLimit reads;
    {
        gPipeLineCallBackScope scope(&reads);
        std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
        EXPECT_EQ(image, nullptr);
    }
    ASSERT_TRUE(reads.limitRead) << gImage::GetLoadError();
    const rlim_t expected = static_cast<rlim_t>(std::ceil(gDecodeProcessorLimit(FIF_XBM, 16 * 4, fileBytes))) + 1;
    EXPECT_EQ(reads.limit.rlim_cur, expected);
    EXPECT_EQ(reads.limit.rlim_max, expected + 1);
}

} // namespace
