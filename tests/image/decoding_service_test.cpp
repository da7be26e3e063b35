// The decoding service's own loop (image/decoder/service.h) with decoding
// processes and a service that misbehave (tests/slow_decoder): the service
// ends a process that works a little now and then, or sleeps, within the
// whole wait its announced picture allows, one that keeps a few percent of a
// processor busy within a window, one whose threads spin and keep one
// another waiting within its bound, and one that starts more threads than any
// decoder, but not one starved of its processor by other work; it takes no
// process id from the process; it takes the
// next file after a stop; and the loader takes each reply for its own request
// only, never from a service that sent what was not asked.

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "image/load/decode_process.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/decode_time/process_times.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"
#include "tests/support/hang_limit.h"

namespace
{

// The slow decoding service, started by the loads of this scope under the
// name `mode` (tests/slow_decoder tells them), and a small picture to load.
class gSlowService
{
public:
    explicit gSlowService(const char* mode) : m_program(m_folder.File(mode)), m_decoder(gDecoderPath())
    {
        m_ready = symlink(MZ_SLOW_DECODER, m_program.c_str()) == 0 &&
                  SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 64, 48), FIF_PNG, Picture("picture.png"));
        gSetDecoderPath(m_program.c_str());
    }
    ~gSlowService()
    {
        gSetDecoderPath(m_decoder.c_str());
    }
    gSlowService(const gSlowService&) = delete;
    gSlowService& operator=(const gSlowService&) = delete;

    bool Ready() const
    {
        return m_ready;
    }
    std::string Picture(const char* name) const
    {
        return m_folder.File(name);
    }
    // Whether the service wrote a line to the file `name` beside it.
    bool Noted(const char* name) const
    {
        std::ifstream file(m_folder.File(name));
        std::string line;
        return static_cast<bool>(std::getline(file, line));
    }
    // Waits until it has, woken by each change in the folder; false when it
    // has not within `seconds` (far more than it takes).
    bool AwaitNote(const char* name, int seconds) const
    {
        const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        const std::string folder = m_folder.File("");
        if (changes < 0 || inotify_add_watch(changes, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0)
        {
            if (changes >= 0)
                close(changes);
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool noted = Noted(name);
        while (!noted)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd changed{changes, POLLIN, 0};
            if (left <= 0 || poll(&changed, 1, static_cast<int>(left)) <= 0)
                break;
            char events[4096];
            while (read(changes, events, sizeof events) > 0)
            {
            }
            noted = Noted(name);
        }
        close(changes);
        return noted || Noted(name);
    }
    // How many requests each service process took, from the lines it wrote.
    std::map<int, int> RequestsByService() const
    {
        std::map<int, int> requests;
        std::ifstream served(m_folder.File("served"));
        int pid = 0;
        unsigned sequence = 0;
        while (served >> pid >> sequence)
            ++requests[pid];
        return requests;
    }

private:
    gFixtureFolder m_folder;
    std::string m_program;
    std::string m_decoder; // the tests' own, again when this goes
    bool m_ready = false;
};

std::string LoadError(const std::string& path)
{
    std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
    return image ? std::string() : std::string(gImage::GetLoadError().utf8_str());
}

TEST(DecodingService, AProcessThatTricklesOrSleepsIsEndedWithinItsPicturesWait)
{
    for (const char* mode : {"trickle", "sleep"})
    {
        SCOPED_TRACE(mode);
        gSlowService service(mode);
        ASSERT_TRUE(service.Ready());
        const std::string picture = service.Picture("picture.png");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadError(picture), "decoding took too long");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The process announced 64 x 48 pixels at once. Generous room for a
        // busy computer; far below what the loader's own backstop, or a
        // wait that moves with each bit of work, would take.
        const double bound = gDecodeWaitLimit(FIF_PNG, 64 * 48, ReadBytes(picture).size()) + kHeaderSeconds + 60.0;
        EXPECT_LT(took, bound);
    }
}

TEST(DecodingService, AnAnnouncementThatNamesAProcessIsNoneAndLeavesTheLoaderAlone)
{
    // The decoding process writes the announcement of an earlier layout,
    // which named the process that wrote it, naming this process instead.
    // No announcement has that layout now: the process is held to the wait
    // of a picture that told nothing, and this process's limits stay as
    // they were.
    gSlowService service("names-loader");
    ASSERT_TRUE(service.Ready());
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_CPU, &before), 0);
    EXPECT_EQ(LoadError(service.Picture("picture.png")), "decoding took too long");
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_CPU, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
}

TEST(DecodingService, AProcessThatRunsMoreThreadsThanAnyDecoderIsEnded)
{
    // Its threads are not held by a limit of the kernel, as root's are not,
    // and sleep: the service's own count ends it at once, or, at the
    // ceiling, its picture's whole wait ends it.
    const struct
    {
        const char* mode;
        const char* error;
    } cases[] = {
        {"threads-16", "decoding took too long"},
        {"threads-17", "the image could not be decoded (the decoder failed)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        gSlowService service(c.mode);
        ASSERT_TRUE(service.Ready());
        EXPECT_EQ(LoadError(service.Picture("picture.png")), c.error);
    }
}

// Keeps one processor busy, from a thread of this process, while it lives.
class gBusyProcessor
{
public:
    explicit gBusyProcessor(int processor) : m_processor(processor)
    {
        m_thread = std::thread([this] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(m_processor, &one);
            m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
            m_started = true;
            while (!m_stop.load(std::memory_order_relaxed))
            {
            }
        });
        while (!m_started)
            std::this_thread::yield();
    }
    ~gBusyProcessor()
    {
        m_stop = true;
        m_thread.join();
    }
    gBusyProcessor(const gBusyProcessor&) = delete;
    gBusyProcessor& operator=(const gBusyProcessor&) = delete;
    bool Pinned() const
    {
        return m_pinned;
    }

private:
    int m_processor;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stop{false};
    bool m_pinned = false;
    std::thread m_thread;
};

// Puts the decoding process, as soon as it exists, on `processor` at the
// lowest priority, so that a busy loop there leaves it about 1.5 % of it.
class StarvesTheDecoder : public FindsTheDecoder
{
public:
    explicit StarvesTheDecoder(int processor) : m_processor(processor)
    {
    }
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        if (decoder != 0 && !starved)
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(m_processor, &one);
            starved = sched_setaffinity(decoder, sizeof one, &one) == 0 && setpriority(PRIO_PROCESS, decoder, 19) == 0;
        }
        return true;
    }
    bool starved = false;

private:
    int m_processor;
};

TEST(DecodingService, AProcessStarvedOfItsProcessorIsNotEndedForTime)
{
    // The decode works without pause until its small picture's whole wait
    // (30 s) and 10 s more have passed on the clock, at a share of about
    // 1.5 % of its processor or less: the whole wait would end it first if
    // the time it spends waiting for its processor were its own. It so ends
    // at the same time however busy the computer is.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int processor = 0;
    while (!CPU_ISSET(processor, &allowed))
        ++processor;
    gSlowService service("work");
    ASSERT_TRUE(service.Ready());
    gBusyProcessor busy(processor);
    ASSERT_TRUE(busy.Pinned());
    StarvesTheDecoder starves(processor);
    {
        gPipeLineCallBackScope scope(&starves);
        EXPECT_EQ(LoadError(service.Picture("picture.png")), "the image is damaged or incomplete");
    }
    EXPECT_TRUE(starves.starved);
}

// Cancels the load once the decoding process has used `seconds` of
// processor time.
class CancelsAfterProcessorTime : public FindsTheDecoder
{
public:
    explicit CancelsAfterProcessorTime(double seconds) : m_seconds(seconds)
    {
    }
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        double user = 0.0, system = 0.0;
        return decoder == 0 || !gProcessTimes(decoder, &user, &system) || user + system < m_seconds;
    }

private:
    double m_seconds;
};

TEST(DecodingService, SixteenThreadsThatSpinOnOneProcessorAreEndedWithinTheirBound)
{
    // They announce nothing, and keep one processor busy: the header's bound
    // ends them before they have used that much processor time, however
    // busy the computer is. Each waits for the other fifteen meanwhile: taken
    // from the count, their waits would hold it still.
    gSlowService service("spin-16");
    ASSERT_TRUE(service.Ready());
    {
        CancelsAfterProcessorTime bound(2 * kHeaderSeconds);
        gPipeLineCallBackScope scope(&bound);
        EXPECT_EQ(LoadError(service.Picture("picture.png")), "decoding took too long");
    }
    const gDecoderUsage used = gLastDecoderUsage();
    EXPECT_LE(static_cast<double>(used.userMicroseconds + used.systemMicroseconds) / 1e6, kHeaderSeconds + 1.0);
}

// Cancels the load once `seconds` of the clock have passed: a load that the
// service does not end fails instead of lasting for hours.
class CancelsAfter : public gPipeLineCallBack
{
public:
    explicit CancelsAfter(int seconds) : m_end(std::chrono::steady_clock::now() + std::chrono::seconds(seconds))
    {
    }
    bool Progress(int, int) override
    {
        return std::chrono::steady_clock::now() < m_end;
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

TEST(DecodingService, AProcessThatKeepsAFewPercentOfAProcessorBusyIsEndedWithinAWindow)
{
    // Announced as 500 megapixels of JPEG 2000, whose whole wait is hours.
    gSlowService service("trickle-large");
    ASSERT_TRUE(service.Ready());
    CancelsAfter bound(static_cast<int>(testsupport::kHangLimit.count()));
    gPipeLineCallBackScope scope(&bound);
    EXPECT_EQ(LoadError(service.Picture("picture.png")), "decoding took too long");
}

TEST(DecodingService, AServiceThatQueuedTheNextRequestsReplyIsNotReused)
{
    gSlowService service("reply-next");
    ASSERT_TRUE(service.Ready());
    const std::string damaged = service.Picture("damaged.png");
    WriteBytes(damaged, ReadBytes(service.Picture("picture.png")));
    EXPECT_EQ(LoadError(damaged), "the image is damaged or incomplete");
    // The service has queued a reply to the next request, before that was sent.
    ASSERT_TRUE(service.AwaitNote("forged", static_cast<int>(testsupport::kHangLimit.count())))
        << "the service queued no reply to the next request";
    // Taken for this load's own, it would have it read a result never written.
    EXPECT_EQ(LoadError(damaged), "the image is damaged or incomplete");
    const std::map<int, int> requests = service.RequestsByService();
    EXPECT_EQ(requests.size(), 2u);
    for (const auto& taken : requests)
        EXPECT_EQ(taken.second, 1) << "service " << taken.first;
}

// Cancels the load as soon as its decoding process exists.
class CancelsOnceTheDecoderRuns : public FindsTheDecoder
{
public:
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        return decoder == 0;
    }
};

TEST(DecodingService, AfterAStopTheNextFileGoesToTheSameService)
{
    // A service that answers the stop at once takes the next file; one that
    // did not would be taken for stuck after the loader's wait for the answer,
    // and a new one started.
    gSlowService service("sleep");
    ASSERT_TRUE(service.Ready());
    for (int i = 0; i < 2; ++i)
    {
        CancelsOnceTheDecoderRuns cancels;
        gPipeLineCallBackScope scope(&cancels);
        EXPECT_EQ(LoadError(service.Picture("picture.png")), "loading was cancelled");
    }
    const std::map<int, int> requests = service.RequestsByService();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.begin()->second, 2);
}

TEST(DecodingService, EachLoadTakesTheReplyToItsOwnRequest)
{
    // One service sends each reply twice at once, the other sends it again
    // with the next request: a load that took the repeat for its own reply
    // would read a result not yet written.
    for (const char* mode : {"reply-twice", "reply-late"})
    {
        SCOPED_TRACE(mode);
        gSlowService service(mode);
        ASSERT_TRUE(service.Ready());
        const std::string damaged = service.Picture("damaged.png");
        const std::string large = service.Picture("large.png");
        WriteBytes(damaged, ReadBytes(service.Picture("picture.png")));
        WriteBytes(large, ReadBytes(service.Picture("picture.png")));
        EXPECT_EQ(LoadError(damaged), "the image is damaged or incomplete");
        EXPECT_EQ(LoadError(large), "the picture is too large (30000 x 30000 pixels; at most 500 megapixels)");
        EXPECT_EQ(LoadError(damaged), "the image is damaged or incomplete");
        EXPECT_EQ(LoadError(large), "the picture is too large (30000 x 30000 pixels; at most 500 megapixels)");
        // A service that sent what was not asked takes no further file once
        // that is seen: after the load whose reply it repeated, or the one
        // the repeat came in.
        const std::map<int, int> requests = service.RequestsByService();
        int total = 0;
        for (const auto& taken : requests)
        {
            EXPECT_LE(taken.second, 2) << "service " << taken.first;
            total += taken.second;
        }
        EXPECT_EQ(total, 4);
    }
}

} // namespace
