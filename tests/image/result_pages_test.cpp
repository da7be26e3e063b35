// The decoding service allocates the pages of an announced picture's pixels
// in the result file while the process decodes (image/decoder/result_pages.h),
// and gives back whatever the process did not fill before its reply: a
// result smaller than the picture announced, or a failure, leaves no page
// past its end, which would otherwise stay with the file as long as the
// loader maps its pixels.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "image/answer/announcement.h"
#include "image/answer/decode_result.h"
#include "image/decoder/decode_result_writer.h"
#include "image/decoder/service.h"
#include "tests/support/hang_limit.h"

namespace
{

constexpr int32_t kPng = 13; // FreeImage's number for PNG
constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 1024;
// The pixels' pages as the service plans them: 8-bit colour rows.
constexpr uint64_t kPlannedBytes = uint64_t(kWidth) * 4 * kHeight;

// The process's exit status when the service never allocated the planned pages.
constexpr int kNoPagesSeen = 3;

uint64_t AllocatedBytes(int descriptor)
{
    struct stat status;
    return fstat(descriptor, &status) == 0 ? static_cast<uint64_t>(status.st_blocks) * 512 : 0;
}

// Announces the picture, waits until the service has allocated its pixels'
// pages, then reports a failure, whose result is a few hundred bytes.
[[noreturn]] void AnnounceThenFail(pid_t, const gDecodeJob& job, const void*)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    gAnnounceSize(job.result, kPng, kWidth, kHeight);
    const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (AllocatedBytes(job.result) < kPlannedBytes)
    {
        if (std::chrono::steady_clock::now() > end)
            _exit(kNoPagesSeen);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gDecodeResultWriter writer(job.result);
    _exit(writer.WriteFailure(gLoadFailure::Damaged, 0, 0) ? 0 : 1);
}

TEST(DecodeResultPages, TheServiceGivesBackWhatTheProcessDidNotFill)
{
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
    const int result = memfd_create("result-pages-test", MFD_CLOEXEC);
    ASSERT_GE(result, 0);
    gDecodeJob job;
    job.request.sequence = 7;
    job.image = open("/dev/null", O_RDONLY | O_CLOEXEC);
    job.result = dup(result);
    ASSERT_GE(job.image, 0);
    ASSERT_GE(job.result, 0);

    ASSERT_TRUE(gServeDecodeJob(sockets[1], job, AnnounceThenFail, nullptr));
    gDecodeReply reply{};
    ASSERT_EQ(recv(sockets[0], &reply, sizeof reply, 0), static_cast<ssize_t>(sizeof reply));
    ASSERT_TRUE(WIFEXITED(reply.status)) << reply.status;
    ASSERT_EQ(WEXITSTATUS(reply.status), 0) << "the service allocated no pages for the announced picture";

    struct stat status;
    ASSERT_EQ(fstat(result, &status), 0);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t filePages = (static_cast<uint64_t>(status.st_size) + page - 1) / page * page;
    EXPECT_GT(status.st_size, 0);
    EXPECT_LE(AllocatedBytes(result), filePages) << "of a result of " << status.st_size << " bytes";
    close(result);
    close(sockets[0]);
    close(sockets[1]);
}

} // namespace
