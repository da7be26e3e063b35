// The small disk that the tests of a full disk mount in a namespace of their
// own: where it cannot be mounted, the skip must say why in words a reader
// can act on.

#include <gtest/gtest.h>

#include "tests/support/save_failures.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace
{

std::string ReadAll(int descriptor)
{
    std::string text;
    char block[512];
    for (;;)
    {
        const ssize_t n = read(descriptor, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(block, static_cast<size_t>(n));
    }
}

// Inside a chroot made on a plain folder the mount fails with "Invalid
// argument" (the root folder is no mount point, so the namespace's mounts
// cannot be made private): the reason names the chroot. The chroot is made
// in a forked copy of the test, which needs root and a machine where the
// small disk mounts outside one.
TEST(SmallDisk, InsideAChrootTheSkipReasonNamesTheChroot)
{
    testsupport::TempFolder root{"mz-chroot"};
    ASSERT_FALSE(root.Path().empty());
    ASSERT_EQ(mkdir(root.Path("disk").c_str(), 0700), 0);
    std::string message;
    const auto nothing = [](const std::string&) { return std::string(); };
    if (testsupport::RunOnSmallDisk(root.Path("disk"), 1 << 20, nothing, &message) != testsupport::SmallDiskResult::Ran)
        GTEST_SKIP() << "no chroot is tried where the small disk does not mount at all: " << message;

    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(channel[0]);
        std::string said;
        if (chroot(root.Path().c_str()) != 0 || chdir("/") != 0)
            said = std::string("no chroot: ") + std::strerror(errno);
        else if (testsupport::RunOnSmallDisk("/disk", 1 << 20, nothing, &said) == testsupport::SmallDiskResult::Ran)
            said = "mounted inside the chroot";
        else
            said = "skipped: " + said;
        [[maybe_unused]] const ssize_t written = write(channel[1], said.data(), said.size());
        _exit(0);
    }
    close(channel[1]);
    const std::string said = ReadAll(channel[0]);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (said.rfind("no chroot: ", 0) == 0)
        GTEST_SKIP() << said;
    if (said == "mounted inside the chroot")
        GTEST_SKIP() << "this system mounts inside a chroot: nothing to explain";
    EXPECT_EQ(said, "skipped: cannot mount a small file system inside a chroot, whose root folder is not a mount "
                    "point: Invalid argument");
}

} // namespace
