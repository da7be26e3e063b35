// The decoding process's confinement: once it holds its file and its result,
// a process taken over by a crafted file can open no file, make no socket and
// start no program; and a confinement that cannot be set up refuses the load
// with its reason instead of decoding unconfined.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "image/decode_process.h"
#include "image/decode_result.h"
#include "image/decoder/announcement.h"
#include "image/image.h"
#include "tests/image/fixture_files.h"

namespace
{

// A decoding service of the test's own, started with `option` (if any) after --serve.
class gTestService
{
public:
    explicit gTestService(const char* option = nullptr)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        m_socket = pair[0];
        // Above descriptor 3, so that its dup2 to 3 clears close-on-exec.
        const int handed = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        close(pair[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, handed, kDecodeServiceDescriptor);
        posix_spawn_file_actions_addclosefrom_np(&actions, kDecodeServiceDescriptor + 1);
        const std::string program = gDecoderPath();
        char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"),
                             const_cast<char*>(option), nullptr};
        char* environment[] = {const_cast<char*>("LC_ALL=C"), nullptr};
        if (handed < 0 || posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environment) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (handed >= 0)
            close(handed);
    }
    ~gTestService()
    {
        // Its socket closed, the service ends.
        if (m_socket >= 0)
            close(m_socket);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    gTestService(const gTestService&) = delete;
    gTestService& operator=(const gTestService&) = delete;

    // Runs one decoding process on `image`, called `name`, and `result`, with a
    // limit of `cpuSeconds` of processor time; false when the service could not be asked.
    bool Start(int image, int result, const char* name = "probe.png", unsigned cpuSeconds = 30)
    {
        if (m_pid <= 0)
            return false;
        gDecodeRequest request{};
        request.cpuSeconds = cpuSeconds;
        std::strncpy(request.name, name, sizeof request.name - 1);
        return gSendDecodeRequest(m_socket, request, image, result);
    }

    // Waits until the decoding process has ended; false when the service did not answer.
    bool Finish(int* status)
    {
        gDecodeReply reply{};
        if (recv(m_socket, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply))
            return false;
        *status = reply.status;
        return true;
    }

    // Whether the service has answered (the decoding process has ended), waiting a moment at most.
    bool Answered()
    {
        pollfd reply{m_socket, POLLIN, 0};
        return poll(&reply, 1, 1) != 0;
    }

    // Has the service end the running decoding process.
    void Stop()
    {
        send(m_socket, &kDecodeStop, 1, MSG_NOSIGNAL);
    }

private:
    int m_socket = -1;
    pid_t m_pid = -1;
};

std::string Contents(int descriptor)
{
    std::string text(4096, '\0');
    const ssize_t length = pread(descriptor, &text[0], text.size(), 0);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

TEST(DecodeSandbox, ConfinedProcessCannotOpenFilesMakeSocketsOrStartPrograms)
{
    gTestService service("--try-escape");
    const int image = memfd_create("image", MFD_CLOEXEC);
    const int result = memfd_create("result", MFD_CLOEXEC);
    ASSERT_GE(image, 0);
    ASSERT_GE(result, 0);
    int status = 0;
    ASSERT_TRUE(service.Start(image, result));
    ASSERT_TRUE(service.Finish(&status));
    // The opening and the socket fail as on a system that forbids them;
    // starting a program ends the process at once.
    EXPECT_EQ(Contents(result), "open: Operation not permitted\nsocket: Operation not permitted\n");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "wait status " << status;
    close(image);
    close(result);
}

// The soft and hard address-space limits of a running process, as text;
// empty once the process is gone.
std::string AddressSpaceLimits(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(file, line))
    {
        if (line.rfind("Max address space", 0) == 0)
        {
            std::istringstream fields(line.substr(17));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return std::string();
}

TEST(DecodeSandbox, DecoderCannotRaiseItsAddressSpaceLimit)
{
    // An XBM whose text ends inside its data: its reader looks for more for
    // ever, until the processor-time limit ends it.
    const std::string text = "#define e_width 16\n#define e_height 4\nstatic char e_bits[] = {\n0x00, 0xff, 0x0";
    const int image = memfd_create("endless.xbm", MFD_CLOEXEC);
    const int result = memfd_create("result", MFD_CLOEXEC);
    ASSERT_GE(image, 0);
    ASSERT_GE(result, 0);
    ASSERT_EQ(write(image, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    gTestService service;
    ASSERT_TRUE(service.Start(image, result, "endless.xbm", 2));
    // The process announces itself before it decodes; the limit it decodes
    // under is its last, and the same as soft and as hard limit. Watched
    // until it is so or the process has ended.
    uint64_t width = 0, height = 0;
    pid_t pid = 0;
    while (!gReadAnnouncement(result, &width, &height, &pid))
        ASSERT_FALSE(service.Answered()) << "the decoding process ended before it announced itself";
    std::string limits = AddressSpaceLimits(pid);
    std::string last;
    for (; !limits.empty(); limits = AddressSpaceLimits(pid))
    {
        last = limits;
        const size_t space = limits.find(' ');
        if (limits.substr(0, space) == limits.substr(space + 1))
            break;
    }
    EXPECT_FALSE(limits.empty()) << "the decoding process ended with the limits " << last;
    EXPECT_NE(limits.substr(0, limits.find(' ')), "unlimited");
    int status = 0;
    service.Stop();
    EXPECT_TRUE(service.Finish(&status));
    close(image);
    close(result);
}

// Makes every system-call filter this process and its children set up fail,
// as on a kernel without them.
bool RefuseFilters()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const bool refused = filter && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                         seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) == 0 &&
                         seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                          SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) == 0 &&
                         seccomp_load(filter) == 0;
    if (filter)
        seccomp_release(filter);
    return refused;
}

TEST(DecodeSandbox, ConfinementThatFailsRefusesTheLoadWithItsReason)
{
    gFixtureFolder folder;
    const std::string path = folder.File("honest.png");
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 8, 8), FIF_PNG, path));
    // The load runs in a process of its own, whose filter cannot be undone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!RefuseFilters())
                std::_Exit(2);
            gImage* image = gImage::Load(path.c_str());
            std::fprintf(stderr, "%s\n", gImage::GetLoadError().utf8_str().data());
            std::fflush(stderr);
            std::_Exit(image ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "could not be confined: [A-Za-z_]+: .*the image decoder could not be confined, so the file was not "
        "decoded");
}

} // namespace
