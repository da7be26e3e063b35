// The limits a load runs under: the user's file-size, open-file and
// address-space limits, and the decoding program that may be run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/decoder/bounds/limits.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"
#include "tests/support/hang_limit.h"

namespace
{

// What a load of each of `paths` reports, run in a child process that takes
// `limit` on `resource` as its hard and soft limit (which no process can raise
// again): an empty text for each picture loaded.
std::vector<std::string> LoadsUnderLimit(int resource, rlim_t limit, const std::vector<std::string>& paths)
{
    int report[2];
    if (pipe(report) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        close(report[0]);
        const rlimit both{limit, limit};
        if (setrlimit(resource, &both) != 0)
            _exit(1);
        for (const std::string& path : paths)
        {
            std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
            const std::string error = image ? std::string() : std::string(gImage::GetLoadError().utf8_str());
            const std::string line = error + "\n";
            if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(1);
        }
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(report[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    std::vector<std::string> reasons;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        reasons.push_back(text.substr(start, end - start));
    return reasons;
}

TEST(LoadLimits, BeforeTheHeaderTheAddressSpaceAndResultFileTogetherStayWithinWhatIsAvailable)
{
    constexpr uint64_t kMegabyte = uint64_t(1) << 20;
    constexpr uint64_t kGigabyte = uint64_t(1) << 30;
    constexpr uint64_t kInUse = 80 * kMegabyte;
    for (const uint64_t available : {kGigabyte, 6 * kGigabyte, 64 * kGigabyte})
    {
        for (const uint64_t fileBytes : {uint64_t(0), 300 * kMegabyte})
        {
            SCOPED_TRACE(std::to_string(available) + " available, a file of " + std::to_string(fileBytes));
            const gLimitsWithoutHeader limits = gLimitsBeforeHeader(fileBytes, available, kInUse, 0);
            // Both are memory: what a taken-over decoder maps and what it
            // writes to its result file, together, and each on its own.
            EXPECT_LE(limits.fileSize, available);
            ASSERT_GE(limits.hardSpace, kInUse);
            EXPECT_LE(limits.hardSpace - kInUse + limits.fileSize, available);
            EXPECT_LE(limits.softSpace, limits.hardSpace);
            EXPECT_GT(limits.softSpace, kInUse);
            // Room for a photograph's result, and for the largest picture's
            // where there is memory enough for it.
            EXPECT_GE(limits.fileSize, gResultBytesFor(20000000, 0));
            if (available / 2 >= gResultBytesFor(kMaxLoadPixels, fileBytes))
            {
                EXPECT_EQ(limits.fileSize, gResultBytesFor(kMaxLoadPixels, fileBytes));
            }
        }
    }
    // Within the address space the program let the decoding process have.
    const gLimitsWithoutHeader inherited = gLimitsBeforeHeader(0, 64 * kGigabyte, kInUse, 2 * kGigabyte);
    EXPECT_LE(inherited.hardSpace, 2 * kGigabyte);
    EXPECT_LE(inherited.softSpace, inherited.hardSpace);
}

TEST(LoadLimits, APictureLargerThanTheFileSizeLimitIsRefusedForThatReason)
{
    gFixtureFolder folder;
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 1000, 800), FIF_PNG, folder.File("large.png")));
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("small.png")));
    // The large picture's 3.2 MB of pixels do not fit under a 1 MB limit; the small one's do.
    const std::vector<std::string> reasons =
        LoadsUnderLimit(RLIMIT_FSIZE, 1 << 20, {folder.File("large.png"), folder.File("small.png")});
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0],
              "the picture is larger than the file-size limit this program runs under allows (1000 x 800 pixels)");
    EXPECT_EQ(reasons[1], "");
}

TEST(LoadLimits, NoDescriptorLeftForTheResultIsReportedAsTooManyOpenFiles)
{
    gFixtureFolder folder;
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Every descriptor under a low limit taken but one, which the image file
    // takes: none is left for the decoder's result.
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(descriptor);
    ASSERT_FALSE(taken.empty());
    close(taken.back());
    taken.pop_back();
    std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
    for (int descriptor : taken)
        close(descriptor);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    // Read with descriptors to spare: the sanitizer's checks of the
    // message's conversion take some.
    const std::string reason(gImage::GetLoadError().utf8_str());
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(reason, "too many files are open to load the picture");

    image.reset(gImage::Load(folder.File("grey.png").c_str()));
    EXPECT_NE(image, nullptr) << gImage::GetLoadError();
}

TEST(LoadLimits, AFullSystemFileTableIsReportedAsTooManyOpenFiles)
{
    gFixtureFolder folder;
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    const std::string path = folder.File("grey.png");
    // The system's table of open files is full when the result file is
    // made: told by a filter of the test's own, in a process of its own
    // (the filter cannot be undone).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
            if (!filter || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENFILE), SCMP_SYS(memfd_create), 0) != 0 ||
                seccomp_load(filter) != 0)
                testsupport::ExitAtOnce(2);
            gImage* image = gImage::Load(path.c_str());
            std::fprintf(stderr, "%s\n", gImage::GetLoadError().utf8_str().data());
            std::fflush(stderr);
            testsupport::ExitAtOnce(image ? 1 : 0);
        },
        testing::ExitedWithCode(0), "too many files are open to load the picture");
}

TEST(LoadLimits, ADecoderNamedWithoutItsFolderIsNeverRunFromTheCurrentOne)
{
    gFixtureFolder folder;
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    // A working decoder, in the folder the program runs in.
    ASSERT_EQ(symlink(MZ_BUILD_DIR "/app/mezzotone-decode", folder.File("mezzotone-decode").c_str()), 0);
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(folder.File("").c_str()), 0);
    gImage::SetDecoderPath("mezzotone-decode");
    std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
    const std::string reason(gImage::GetLoadError().utf8_str());
    gImage::SetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(reason.rfind("the image decoder could not be started", 0), 0u) << reason;
}

bool IsDecoder(pid_t pid)
{
    char name[32] = {};
    FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
    if (!comm)
        return false;
    const bool read = std::fgets(name, sizeof name, comm) != nullptr;
    std::fclose(comm);
    return read && std::strncmp(name, "mezzotone-decod", 15) == 0;
}

// The soft address-space limit of every idle decoding service; set to one
// value by the constructor, put back by the destructor.
class ServiceAddressSpace
{
public:
    ServiceAddressSpace()
    {
        for (pid_t pid : Descendants(getpid()))
        {
            rlimit limit{};
            if (ParentOf(pid) == getpid() && IsDecoder(pid) && prlimit(pid, RLIMIT_AS, nullptr, &limit) == 0)
                m_services.push_back({pid, limit});
        }
    }
    ~ServiceAddressSpace()
    {
        for (const Service& service : m_services)
            prlimit(service.pid, RLIMIT_AS, &service.before, nullptr);
    }
    bool Limit(rlim_t soft)
    {
        for (const Service& service : m_services)
        {
            const rlimit limit{soft, service.before.rlim_max};
            if (prlimit(service.pid, RLIMIT_AS, &limit, nullptr) != 0)
                return false;
        }
        return !m_services.empty();
    }
    // The largest address space one of them has mapped, in bytes.
    uint64_t LargestInUse() const
    {
        uint64_t largest = 0;
        for (const Service& service : m_services)
        {
            const std::string path = "/proc/" + std::to_string(service.pid) + "/statm";
            unsigned long long pages = 0;
            if (FILE* statm = std::fopen(path.c_str(), "r"))
            {
                if (std::fscanf(statm, "%llu", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            largest = std::max<uint64_t>(largest, pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
        }
        return largest;
    }

private:
    struct Service
    {
        pid_t pid;
        rlimit before;
    };
    std::vector<Service> m_services;
};

// Once the decoding process has announced the picture (it has set its limits
// by then), reads its address-space limit and cancels the load.
class ReadsTheDecodersAddressSpace : public FindsTheDecoder
{
public:
    bool Progress(int total, int done) override
    {
        FindsTheDecoder::Progress(total, done);
        if (decoder == 0 || !DecoderAnnounced(decoder))
            return true;
        limitRead = prlimit(decoder, RLIMIT_AS, nullptr, &limit) == 0;
        return false;
    }
    bool limitRead = false;
    rlimit limit{};
};

TEST(LoadLimits, TheUsersSoftAddressSpaceLimitBoundsTheDecodingProcess)
{
    gFixtureFolder folder;
    const std::string endless = EndlessFile(folder);
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 8, 5, 3), FIF_PNG, folder.File("grey.png")));
    // A load leaves its service waiting for the next file.
    std::unique_ptr<gImage> image(gImage::Load(folder.File("grey.png").c_str()));
    ASSERT_NE(image, nullptr) << gImage::GetLoadError();

    // The user's limit leaves the decoding process far less than the least
    // budget it would set itself (a quarter of a gigabyte past what it has
    // mapped), and enough to decode a header.
    ServiceAddressSpace services;
    const uint64_t userLimit = services.LargestInUse() + (uint64_t(64) << 20);
    ASSERT_TRUE(services.Limit(static_cast<rlim_t>(userLimit)));
    ReadsTheDecodersAddressSpace reads;
    gImage::SetLoadTimeLimit(testsupport::kHangLimit.count());
    {
        gPipeLineCallBackScope scope(&reads);
        image.reset(gImage::Load(endless.c_str()));
    }
    gImage::SetLoadTimeLimit(0);
    EXPECT_EQ(image, nullptr);
    ASSERT_TRUE(reads.limitRead) << gImage::GetLoadError();
    EXPECT_LE(reads.limit.rlim_cur, userLimit);
}

} // namespace
