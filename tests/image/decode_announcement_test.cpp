// The decoding process's announcement of its picture, as its service reads
// it while the process may still be writing it.

#include <gtest/gtest.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FreeImage.h>

#include <cerrno>
#include <cstdint>

#include "image/answer/announcement.h"

namespace
{

// The magic word goes in after the size: an announcement whose size was not
// (or not yet) written is none, never one whose header told nothing. The
// write of the size is made to fail in a child of the test, under a filter
// of its own.
TEST(DecodeAnnouncement, OneWhoseSizeWasNotWrittenIsNoAnnouncement)
{
    const int result = memfd_create("announcement", MFD_CLOEXEC);
    ASSERT_GE(result, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const scmp_datum_t sizeBytes = sizeof(gDecodeAnnouncement) - sizeof(uint32_t);
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        if (!filter ||
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(EIO), SCMP_SYS(pwrite64), 1, SCMP_A2(SCMP_CMP_EQ, sizeBytes)) !=
                0 ||
            seccomp_load(filter) != 0)
            _exit(2);
        gAnnounceSize(result, FIF_PNG, 64, 48);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    uint64_t width = 0, height = 0;
    EXPECT_FALSE(gReadAnnouncement(result, &width, &height)) << width << " x " << height;

    // Written whole, it reads as written.
    gAnnounceSize(result, FIF_PNG, 64, 48);
    int format = -1;
    ASSERT_TRUE(gReadAnnouncement(result, &width, &height, &format));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
    EXPECT_EQ(format, FIF_PNG);
    close(result);
}

} // namespace
