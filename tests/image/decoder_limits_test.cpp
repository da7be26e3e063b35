// The limits a load runs under: the user's file-size, open-file and
// address-space limits, and the decoding program that may be run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/decode_process.h"
#include "image/decoder/announcement.h"
#include "image/image.h"
#include "ktl/src/callback.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"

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
    const std::string reason(gImage::GetLoadError().utf8_str());
    for (int descriptor : taken)
        close(descriptor);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(reason, "too many files are open to load the picture");

    image.reset(gImage::Load(folder.File("grey.png").c_str()));
    EXPECT_NE(image, nullptr) << gImage::GetLoadError();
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

} // namespace
