// The decoding process's life and the hand-over of its result: it ends with
// the program however the program ends, a Cancel ends it at the next progress
// report, a result is checked before a byte of it is used, and the decoded
// rows become the image's own buffer.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/load/decode_process.h"
#include "image/answer/decode_result.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"
#include "tests/support/hang_limit.h"

namespace
{

TEST(DecodeProcess, EndsAsSoonAsTheProgramIsKilledDuringALoad)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            if (pid > 0 && kill(pid, SIGKILL) == 0)
                waitpid(pid, nullptr, 0);
        }
    } reaper{program};
    if (program == 0)
    {
        // The program: a load with a limit far beyond the test's, which says
        // when its decoding process runs.
        close(ready[0]);
        gImage::SetLoadTimeLimit(3600);
        class Tells : public FindsTheDecoder
        {
        public:
            explicit Tells(int pipe) : m_pipe(pipe)
            {
            }
            bool Progress(int total, int done) override
            {
                const bool known = decoder != 0;
                FindsTheDecoder::Progress(total, done);
                if (!known && decoder != 0 && write(m_pipe, "x", 1) != 1)
                    _exit(3);
                return true;
            }

        private:
            int m_pipe;
        } tells(ready[1]);
        gPipeLineCallBackScope scope(&tells);
        delete gImage::Load(endless.c_str());
        _exit(2);
    }
    close(ready[1]);
    char word = 0;
    pollfd told{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&told, 1, testsupport::kHangMilliseconds), 1) << "the load never started its decoding process";
    ASSERT_EQ(read(ready[0], &word, 1), 1);
    close(ready[0]);

    // The service and the decoding process, and whatever else runs below the program.
    std::vector<int> processes;
    for (pid_t pid : Descendants(program))
        processes.push_back(OpenProcess(pid));
    ASSERT_GE(processes.size(), 2u);
    kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (int process : processes)
    {
        ASSERT_GE(process, 0);
        // An event: the process's end. The hang limit only keeps a failing
        // run from waiting for the decode limit of an hour.
        EXPECT_TRUE(Ended(process, testsupport::kHangMilliseconds));
        syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
        close(process);
    }
}

TEST(DecodeProcess, ACancelEndsTheDecodeAtTheNextProgressReport)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    // The decode runs until stopped; a Cancel answered at the twentieth
    // report while it runs ends it long before the limit, and no report
    // follows the cancelling one.
    constexpr int kAnswered = 20;
    class CancelsLater : public FindsTheDecoder
    {
    public:
        bool Progress(int total, int done) override
        {
            FindsTheDecoder::Progress(total, done);
            if (total == 1 && done == 0)
            {
                if (process < 0 && decoder != 0)
                    process = OpenProcess(decoder);
                ++waits;
            }
            else
            {
                ++others;
            }
            return waits < kAnswered;
        }
        int waits = 0;
        int others = 0;
        int process = -1;
    } cancels;
    gImage::SetLoadTimeLimit(testsupport::kHangLimit.count());
    {
        gPipeLineCallBackScope scope(&cancels);
        std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
        EXPECT_EQ(image, nullptr);
    }
    gImage::SetLoadTimeLimit(0);
    EXPECT_EQ(std::string(gImage::GetLoadError().utf8_str()), "loading was cancelled");
    EXPECT_EQ(cancels.waits, kAnswered);
    EXPECT_EQ(cancels.others, 1); // the start's
    // Gone, and collected, before the load returned.
    ASSERT_GE(cancels.process, 0);
    EXPECT_TRUE(Ended(cancels.process, 0));
    close(cancels.process);

    // The service takes the next file.
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
    EXPECT_NE(image, nullptr) << gImage::GetLoadError();
}

TEST(DecodeProcess, TheServiceKeepsTheUsersLibraryTunablesAndAddsHugePages)
{
    // What the service's GLIBC_TUNABLES hold for the program's own (null: unset).
    const struct
    {
        const char* user;
        const char* service;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2"},
        // The user's own choice comes last, and so wins.
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=1:glibc.malloc.hugetlb=0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gDecoderTunables(c.user), c.service) << (c.user ? c.user : "unset");
}

// Once the decoding process runs, sends its service `signal`; keeps process
// descriptors of both, which it closes when it goes.
class SignalsTheService : public FindsTheDecoder
{
public:
    explicit SignalsTheService(int signal) : m_signal(signal)
    {
    }
    ~SignalsTheService() override
    {
        for (int descriptor : {service, process})
        {
            if (descriptor >= 0)
                close(descriptor);
        }
    }
    bool Progress(int total, int done) override
    {
        const bool known = decoder != 0;
        FindsTheDecoder::Progress(total, done);
        if (!known && decoder != 0)
        {
            // Signalled through a descriptor of the service, taken while the
            // decoding process is still its child: a parent that cannot be
            // read (0) would otherwise make kill() signal this process's
            // whole group, the test runner with it.
            const pid_t parent = ParentOf(decoder);
            if (parent > 1 && parent != getpid())
                service = OpenProcess(parent);
            process = OpenProcess(decoder);
            if (service >= 0 && ParentOf(decoder) == parent)
                syscall(SYS_pidfd_send_signal, service, m_signal, nullptr, 0);
        }
        return true;
    }
    int service = -1;
    int process = -1;

private:
    int m_signal;
};

TEST(DecodeProcess, EndsWithItsServiceAndTheNextLoadStartsAnother)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    // Once the decoding process runs, its service is killed.
    SignalsTheService kills(SIGKILL);
    gImage::SetLoadTimeLimit(3600);
    {
        gPipeLineCallBackScope scope(&kills);
        std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
        EXPECT_EQ(image, nullptr);
    }
    gImage::SetLoadTimeLimit(0);
    EXPECT_EQ(std::string(gImage::GetLoadError().utf8_str()), "the image could not be decoded (the decoder failed)");
    ASSERT_GE(kills.process, 0);
    EXPECT_TRUE(Ended(kills.process, testsupport::kHangMilliseconds));
    syscall(SYS_pidfd_send_signal, kills.process, SIGKILL, nullptr, 0);

    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
    EXPECT_NE(image, nullptr) << gImage::GetLoadError();
}

// Once the decoding process has set its limits (no core file among them),
// sends it (and not its service) `signal`; keeps a process descriptor of the
// service, which it closes when it goes.
class SignalsTheDecoder : public FindsTheDecoder
{
public:
    explicit SignalsTheDecoder(int signal) : m_signal(signal)
    {
    }
    ~SignalsTheDecoder() override
    {
        if (service >= 0)
            close(service);
    }
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        if (!m_sent && decoder != 0 && DecoderAnnounced(decoder))
        {
            service = OpenProcess(ParentOf(decoder));
            m_sent = kill(decoder, m_signal) == 0;
        }
        return true;
    }
    int service = -1;

private:
    int m_signal;
    bool m_sent = false;
};

TEST(DecodeProcess, ADecodingProcessEndedByASignalIsReportedAndItsServiceTakesTheNextFile)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    const struct
    {
        int signal;
        const char* reason;
    } cases[] = {
        // A process ended from outside.
        {SIGKILL, "the image could not be decoded (the decoder failed)"},
        {SIGTERM, "the image could not be decoded (the decoder failed)"},
        // A decoder that crashed on the file: each signal a fault of its own
        // ends a process with.
        {SIGSEGV, "the file could not be decoded and is probably damaged"},
        {SIGBUS, "the file could not be decoded and is probably damaged"},
        {SIGILL, "the file could not be decoded and is probably damaged"},
        {SIGFPE, "the file could not be decoded and is probably damaged"},
        {SIGABRT, "the file could not be decoded and is probably damaged"},
        {SIGTRAP, "the file could not be decoded and is probably damaged"},
        // The processor-time backstop.
        {SIGXCPU, "decoding took too long"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(strsignal(c.signal));
        SignalsTheDecoder signals(c.signal);
        gImage::SetLoadTimeLimit(3600);
        {
            gPipeLineCallBackScope scope(&signals);
            std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
            EXPECT_EQ(image, nullptr);
        }
        gImage::SetLoadTimeLimit(0);
        EXPECT_EQ(std::string(gImage::GetLoadError().utf8_str()), c.reason);

        // The service lived on, and decodes the next file.
        ASSERT_GE(signals.service, 0);
        EXPECT_FALSE(Ended(signals.service, 0));
        std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
        EXPECT_NE(image, nullptr) << gImage::GetLoadError();
        EXPECT_FALSE(Ended(signals.service, 0));
    }
}

TEST(DecodeProcess, TheLoaderKeepsWhatTheLastDecodingProcessUsed)
{
    gFixtureFolder folder;
    constexpr int kWidth = 1000, kHeight = 800;
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, kWidth, kHeight), FIF_PNG, folder.File("rgb.png")));
    std::unique_ptr<gImage> image(gImage::Load(folder.File("rgb.png").c_str()));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    const gDecoderUsage usage = gLastDecoderUsage();
    EXPECT_GT(usage.userMicroseconds + usage.systemMicroseconds, 0u);
    // The decoder held at least the decoded bitmap (3 bytes a pixel), and a
    // 2.4 MB picture takes nowhere near a gigabyte.
    EXPECT_GE(usage.peakBytes, uint64_t(kWidth) * kHeight * 3);
    EXPECT_LT(usage.peakBytes, uint64_t(1) << 30);
}

TEST(DecodeProcess, AServiceThatNoLongerAnswersIsKilledWhenItsDecodeRunsOutOfTime)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    // Once the decoding process runs, its service is stopped: it can then
    // neither stop the decode nor answer.
    SignalsTheService stops(SIGSTOP);
    gImage::SetLoadTimeLimit(2);
    {
        gPipeLineCallBackScope scope(&stops);
        std::unique_ptr<gImage> image(gImage::Load(endless.c_str()));
        EXPECT_EQ(image, nullptr);
    }
    gImage::SetLoadTimeLimit(0);
    EXPECT_EQ(std::string(gImage::GetLoadError().utf8_str()), "decoding took too long");
    ASSERT_GE(stops.service, 0);
    ASSERT_GE(stops.process, 0);
    EXPECT_TRUE(Ended(stops.service, testsupport::kHangMilliseconds));
    EXPECT_TRUE(Ended(stops.process, testsupport::kHangMilliseconds));
    for (int process : {stops.service, stops.process})
        syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
}

TEST(DecodedBuffer, IsTheImagesOwnAndPrivateAndGoesWithIt)
{
    gFixtureFolder folder;
    // Five grey pixels a row: one byte each, padded to eight.
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();
    ASSERT_EQ(image->GetBytesPerPixel(), 1);
    EXPECT_EQ(image->GetStride(), 8);
    EXPECT_TRUE(image->OwnsBuffer());
    for (int y = 0; y < 3; ++y)
    {
        const unsigned char* row = static_cast<const unsigned char*>(image->GetPixelPtr(y, 0));
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(row[x], FixtureRed(x, y)) << x << ", " << y;
        for (int x = 5; x < 8; ++x)
            EXPECT_EQ(row[x], 0) << "padding at " << x << ", " << y;
    }

    // A change stays in this image: the next load of the file has the file's pixels.
    const unsigned char changed = static_cast<unsigned char>(FixtureRed(4, 2) ^ 0xFF);
    image->SetPixel(4, 2, &changed);
    std::unique_ptr<gImage> again(gImage::Load(folder.File("grey.png").c_str()));
    ASSERT_NE(again, nullptr);
    unsigned char pixel = 0;
    again->GetPixel(4, 2, &pixel);
    EXPECT_EQ(pixel, FixtureRed(4, 2));

    // Handed on with its mapping; the donor is left empty and frees nothing.
    gImageGray<unsigned char> taker;
    taker.Create(9, 9);
    ASSERT_TRUE(taker.Adopt(image.get()));
    EXPECT_FALSE(image->IsValid());
    image.reset();
    taker.GetPixel(4, 2, &pixel);
    EXPECT_EQ(pixel, changed);
    // Replaced by an allocation: the mapping goes, the image is whole again.
    taker.Create(4, 4);
    ASSERT_TRUE(taker.IsValid());
    taker.GetPixel(3, 3, &pixel);
    EXPECT_EQ(pixel, 0);
}

TEST(DecodedBuffer, AMappingTooSmallForThePixelsIsRefused)
{
    const long page = sysconf(_SC_PAGESIZE);
    gImageColor<gARGB8> image;
    struct Case
    {
        int width, height;
        size_t offset;
    } cases[] = {{64, 64, 0}, {3, 1, static_cast<size_t>(page) - 8}, {1, 1, static_cast<size_t>(page) - 3}};
    for (const Case& c : cases)
    {
        void* mapping =
            mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        EXPECT_FALSE(image.AdoptMapping(c.width, c.height, mapping, static_cast<size_t>(page), c.offset));
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetWidth(), 0);
    }
    void* mapping =
        mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    EXPECT_TRUE(image.AdoptMapping(2, 1, mapping, static_cast<size_t>(page), static_cast<size_t>(page) - 16));
    EXPECT_EQ(image.GetData(), static_cast<unsigned char*>(mapping) + page - 16);
}

} // namespace
