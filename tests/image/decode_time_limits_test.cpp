// How long a decoding process may take: a fixed wait of the clock for its
// header, then the processor time its announced picture needs and a whole
// wait set from that picture, which neither a process that trickles nor one
// that sleeps moves.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "image/load/decode_process.h"
#include "image/answer/decode_result.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/answer/announcement.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"

namespace
{

using gClock = std::chrono::steady_clock;

// What the deadline reads of the announced process: the test's.
gProcessUse use;
bool readable = true;

bool ReadUse(pid_t, gProcessUse* read)
{
    *read = use;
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

// Ways of using processor time, in seconds used by `seconds` after the start.
double Trickles(double seconds) // 30 ms every 5 seconds
{
    return 0.03 * std::floor(seconds / 5.0);
}
double Sleeps(double)
{
    return 0.02;
}
double WorksOnHalfAProcessor(double seconds)
{
    return seconds / 2.0;
}
double WorksOnAFifteenthOfAProcessor(double seconds) // as on a computer busy fifteen times over
{
    return seconds / 15.0;
}
double WorksOnAFiftiethOfAProcessor(double seconds)
{
    return seconds / 50.0;
}
// Shares around the two least shares, and the trickle of a process taken over.
double Uses4Point9Percent(double seconds)
{
    return 0.049 * seconds;
}
double Uses5Point1Percent(double seconds)
{
    return 0.051 * seconds;
}
double Uses6Percent(double seconds)
{
    return 0.06 * seconds;
}
double Uses19Point9Percent(double seconds)
{
    return 0.199 * seconds;
}
double Uses20Point1Percent(double seconds)
{
    return 0.201 * seconds;
}

// Ways of waiting on a run queue, in seconds that the thread which waits most
// has waited by `seconds` after the start.
double NeverWaits(double)
{
    return 0.0;
}
double WaitsOnAComputerBusyFifteenTimesOver(double seconds)
{
    return seconds * 14.0 / 15.0;
}
double WaitsOnAComputerBusyFiftyTimesOver(double seconds)
{
    return seconds * 49.0 / 50.0;
}
// Each of sixteen threads that share one processor, which they keep busy.
double WorksOnAProcessor(double seconds)
{
    return seconds;
}
double WaitsAsOneOfSixteenOnAProcessor(double seconds)
{
    return seconds * 15.0 / 16.0;
}

// A picture announced one second after the start (none: 0 x 0 with
// `announces` false), and how the process uses processor time meanwhile and
// waits on a run queue (null: the kernel keeps no such wait).
struct gWaitCase
{
    const char* what;
    bool announces;
    int format;
    uint64_t width, height;
    double (*used)(double seconds);
    double (*waited)(double seconds);
    bool readable;
    double fixedSeconds;
    double endsAt; // seconds after the start, of the clock
};

constexpr double kAnnouncedAt = 1.0;
constexpr double kStep = 0.25;

// The first look (one every step, as the service looks every so often) at
// which the deadline has passed; a day when none has.
double EndOf(const gWaitCase& c)
{
    ResultFile result;
    const gClock::time_point start = gClock::now();
    gDecodeDeadline deadline(result.Get(), 0, kFileBytes, c.fixedSeconds, start, ReadUse);
    readable = c.readable;
    for (double seconds = 0.0; seconds < 86400.0; seconds += kStep)
    {
        if (c.announces && seconds == kAnnouncedAt)
            gAnnounceSize(result.Get(), c.format, c.width, c.height);
        use.processorSeconds = c.used(seconds);
        use.runQueueKnown = c.waited != nullptr;
        use.longestThreadWaitSeconds = c.waited ? c.waited(seconds) - c.waited(std::max(0.0, seconds - kStep)) : 0.0;
        if (deadline.Passed(At(start, seconds)))
            return seconds;
    }
    return 86400.0;
}

TEST(DecodeDeadline, EachBoundEndsTheWaitWhenItPasses)
{
    constexpr uint64_t kSmall = 64 * 48;
    const double smallWait = gDecodeWaitLimit(FIF_PNG, kSmall, kFileBytes);
    const double photograph = gDecodeProcessorLimit(FIF_JPEG, 5472 * 3648, kFileBytes);
    const double tiffWait = gDecodeWaitLimit(FIF_TIFF, 5472 * 3648, kFileBytes);
    const gWaitCase cases[] = {
        {"announces nothing", false, 0, 0, 0, WorksOnHalfAProcessor, NeverWaits, true, 0.0, kHeaderSeconds},
        {"a photograph, on half a processor, to its processor time", true, FIF_JPEG, 5472, 3648, WorksOnHalfAProcessor,
         NeverWaits, true, 0.0, 2 * photograph},
        {"a small picture that trickles", true, FIF_PNG, 64, 48, Trickles, NeverWaits, true, 0.0,
         kAnnouncedAt + smallWait},
        {"a small picture that sleeps", true, FIF_PNG, 64, 48, Sleeps, NeverWaits, true, 0.0,
         kAnnouncedAt + std::min(smallWait, kStallWindowSeconds)},
        {"a photograph that trickles", true, FIF_TIFF, 5472, 3648, Trickles, NeverWaits, true, 0.0,
         kAnnouncedAt + kStallWindowSeconds},
        {"a photograph that sleeps", true, FIF_TIFF, 5472, 3648, Sleeps, NeverWaits, true, 0.0,
         kAnnouncedAt + kStallWindowSeconds},
        {"500 megapixels of JPEG 2000 that trickle", true, FIF_J2K, 25000, 20000, Trickles, NeverWaits, true, 0.0,
         kAnnouncedAt + kStallWindowSeconds},
        {"500 megapixels of JPEG 2000 on 6 % of a processor", true, FIF_J2K, 25000, 20000, Uses6Percent, NeverWaits,
         true, 0.0, kAnnouncedAt + kStallWindowSeconds},
        {"a picture of unknown size that trickles", true, FIF_JPEG, 0, 0, Trickles, NeverWaits, true, 0.0,
         kAnnouncedAt + kStallWindowSeconds},
        {"a format the decoder does not have", true, 99, 64, 48, WorksOnHalfAProcessor, NeverWaits, true, 0.0,
         kAnnouncedAt},
        {"no format", true, -1, 64, 48, WorksOnHalfAProcessor, NeverWaits, true, 0.0, kAnnouncedAt},
        {"processor time that cannot be read", true, FIF_PNG, 64, 48, Sleeps, nullptr, false, 0.0,
         kAnnouncedAt + smallWait},
        {"a fixed limit", true, FIF_PNG, 64, 48, WorksOnHalfAProcessor, NeverWaits, true, 3600.0, 3600.0},
        // The time spent waiting for a processor is not the decode's: a busy
        // computer only slows the count down.
        {"announces nothing on a computer busy fifteen times over", false, 0, 0, 0, WorksOnAFifteenthOfAProcessor,
         WaitsOnAComputerBusyFifteenTimesOver, true, 0.0, 15 * kHeaderSeconds},
        {"a photograph on a computer busy fifty times over, to its processor time", true, FIF_JPEG, 5472, 3648,
         WorksOnAFiftiethOfAProcessor, WaitsOnAComputerBusyFiftyTimesOver, true, 0.0, 50 * photograph},
        // Threads that keep one another waiting use the processor they wait
        // for: their time is counted at the clock's pace.
        {"announces nothing, its sixteen threads sharing a processor", false, 0, 0, 0, WorksOnAProcessor,
         WaitsAsOneOfSixteenOnAProcessor, true, 0.0, kHeaderSeconds},
        // The least share of the time it could have run, at its edge.
        {"a photograph on 19.9 % of the time it could run", true, FIF_TIFF, 5472, 3648, Uses19Point9Percent, NeverWaits,
         true, 0.0, kAnnouncedAt + kStallWindowSeconds},
        {"a photograph on 20.1 % of the time it could run", true, FIF_TIFF, 5472, 3648, Uses20Point1Percent, NeverWaits,
         true, 0.0, kAnnouncedAt + tiffWait},
        // Where the kernel keeps no run-queue wait, the clock counts as it
        // stands, and the share asked is of the clock.
        {"a photograph on a fifteenth of a processor, no run-queue wait kept, to its whole wait", true, FIF_TIFF, 5472,
         3648, WorksOnAFifteenthOfAProcessor, nullptr, true, 0.0, kAnnouncedAt + tiffWait},
        {"a photograph on 4.9 % of a processor, no run-queue wait kept", true, FIF_TIFF, 5472, 3648, Uses4Point9Percent,
         nullptr, true, 0.0, kAnnouncedAt + kStallWindowSeconds},
        {"a photograph on 5.1 % of a processor, no run-queue wait kept", true, FIF_TIFF, 5472, 3648, Uses5Point1Percent,
         nullptr, true, 0.0, kAnnouncedAt + tiffWait},
        {"announces nothing, no run-queue wait kept", false, 0, 0, 0, WorksOnAFifteenthOfAProcessor, nullptr, true, 0.0,
         kHeaderSeconds},
    };
    for (const gWaitCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(EndOf(c), c.endsAt, kStep + 0.01);
    }
    readable = true;
}

TEST(DecodeDeadline, TheWholeWaitIsBoundedAndLeavesABusyComputerRoom)
{
    for (int format : {int(FIF_JPEG), int(FIF_PNG), int(FIF_TIFF), int(FIF_EXR), int(FIF_JP2), int(FIF_WEBP), -1})
    {
        for (const uint64_t pixels : {uint64_t(64 * 48), uint64_t(20000000), kMaxLoadPixels, uint64_t(0)})
        {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(pixels));
            const double processor = gDecodeProcessorLimit(format, pixels, kFileBytes);
            const double wait = gDecodeWaitLimit(format, pixels, kFileBytes);
            // A decode that gets a third of a processor finishes its whole
            // processor time within the wait.
            EXPECT_GE(wait, 3 * processor);
            EXPECT_GE(wait, kLeastWaitSeconds);
            EXPECT_LE(kHeaderSeconds + wait, gLargestDecodeWait(kFileBytes));
        }
    }
    // A small picture's wait is the least one, not minutes.
    EXPECT_EQ(gDecodeWaitLimit(FIF_PNG, 64 * 48, kFileBytes), kLeastWaitSeconds);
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
        // The ceiling for a picture of unknown size is below what the
        // largest picture may take once announced.
        EXPECT_LT(unknown, gDecodeProcessorLimit(format, kMaxLoadPixels, kFileBytes));
        // Minutes, even at the slowest format's rate, not the hour of the largest picture.
        EXPECT_LT(gDecodeProcessorLimit(-1, 0, kFileBytes), 600.0);
        // More bytes to read, more time.
        EXPECT_LT(photograph, gDecodeProcessorLimit(format, 20 * kMegapixel, 100 * kFileBytes));
        // A format the rates do not know is given the slowest one's time.
        EXPECT_LE(photograph, gDecodeProcessorLimit(-1, 20 * kMegapixel, kFileBytes));
        // The start alone takes more than a tiny picture's decode.
        EXPECT_GE(gDecodeProcessorLimit(format, 1, 0), 1.0);
        EXPECT_LE(gDecodeProcessorLimit(format, kMaxLoadPixels, 4000 * kFileBytes),
                  gLargestDecodeProcessorLimit(4000 * kFileBytes));
    }
    // Half an hour at the slowest rate, where it was an hour.
    EXPECT_LT(gDecodeProcessorLimit(-1, 0, kFileBytes), 1810.0);
}

// Once the decoding process has announced its picture, waits until its
// service has lowered the process's processor-time limit to `wanted` (the
// look that reads it comes some time later), reads it and cancels the load.
class ReadsTheDecodersProcessorLimit : public FindsTheDecoder
{
public:
    explicit ReadsTheDecodersProcessorLimit(rlim_t wanted) : m_wanted(wanted)
    {
    }
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        if (decoder == 0 || !DecoderAnnounced(decoder))
            return true;
        limitRead = prlimit(decoder, RLIMIT_CPU, nullptr, &limit) == 0;
        return limitRead && limit.rlim_cur != m_wanted;
    }
    bool limitRead = false;
    rlimit limit{};

private:
    rlim_t m_wanted;
};

TEST(DecodeProcessorLimit, TheDecodingProcessIsHeldToItsAnnouncedPicturesLimit)
{
    // An XBM of 16 x 4 pixels whose text never ends: announced, then decoded
    // until the load is cancelled.
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    const uint64_t fileBytes = ReadBytes(endless).size();
    const rlim_t expected = static_cast<rlim_t>(std::ceil(gDecodeProcessorLimit(FIF_XBM, 16 * 4, fileBytes))) + 1;
    ReadsTheDecodersProcessorLimit reads(expected);
    {
        gPipeLineCallBackScope scope(&reads);
        std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
        EXPECT_EQ(image, nullptr);
    }
    ASSERT_TRUE(reads.limitRead) << gImage::GetLoadError();
    EXPECT_EQ(reads.limit.rlim_cur, expected);
    EXPECT_EQ(reads.limit.rlim_max, expected + 1);
}

TEST(DecodeProcessorLimit, AFixedLimitOfSomeSecondsIsTheDecodingProcesssOwnWithASecondMore)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    gSetDecodeTimeLimit(5);
    ReadsTheDecodersProcessorLimit reads(6);
    {
        gPipeLineCallBackScope scope(&reads);
        std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
        EXPECT_EQ(image, nullptr);
    }
    gSetDecodeTimeLimit(0);
    ASSERT_TRUE(reads.limitRead) << gImage::GetLoadError();
    EXPECT_EQ(reads.limit.rlim_cur, 6u);
    EXPECT_EQ(reads.limit.rlim_max, 7u);
}

} // namespace
