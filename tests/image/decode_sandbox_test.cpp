// The decoding process's confinement: once it holds its file and its result,
// a process taken over by a crafted file can open or look up no file, make no
// socket or process, map no code, touch no other process and start no
// program, while the decoders' own threads run; a confinement that cannot be
// set up refuses the load with its reason instead of decoding unconfined, and
// a call it refuses that a decode needed is told as such, never as damage.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <sstream>
#include <string>

#include "image/decode_process.h"
#include "image/decode_result.h"
#include "image/decoder/announcement.h"
#include "image/image.h"
#include "tests/image/decoder_processes.h"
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

    // Whether the service has answered (the decoding process has ended), waiting `milliseconds` at most.
    bool Answered(int milliseconds = 1)
    {
        pollfd reply{m_socket, POLLIN, 0};
        return poll(&reply, 1, milliseconds) != 0;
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

// The user and group nobody: an ordinary user, for whom the filter loads only
// with no new privileges, and who cannot look into a process that is not
// dumpable. Taken when the tests run as root; an ordinary user stays itself.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

uid_t OrdinaryUser()
{
    return geteuid() == 0 ? kNobody : geteuid();
}

// What the escape probe (tests/decoder_probe) reported and how it ended,
// and what the test saw of it while it ran.
struct gProbeRun
{
    std::string report; // its lines after the first
    pid_t pid = 0;
    std::string status;           // its /proc status
    uid_t owner = OrdinaryUser(); // of its /proc status
    int endSignal = 0;            // the signal that ended it; 0 when none did
    std::string endDescription;   // how it ended otherwise
};

// A line of /proc/<pid>/status, such as "NoNewPrivs:\t1"; empty when missing.
std::string StatusLine(const std::string& status, const std::string& field)
{
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind(field + ":", 0) == 0)
            return line;
    }
    return std::string();
}

// Runs the escape probe as an ordinary user, from a parent that runs as that
// user too (so that nothing but the filter keeps the probe from changing its
// parent's limits); looks at it while it waits for its standard input to end.
gProbeRun RunProbeAsOrdinaryUser()
{
    gProbeRun run;
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        return run;
    char program[] = MZ_ESCAPE_PROBE;
    char* arguments[] = {program, nullptr};
    char* environment[] = {const_cast<char*>("LC_ALL=C"), const_cast<char*>("LD_BIND_NOW=1"), nullptr};
    // Opened before the user changes: the build folder may lie where the
    // ordinary user cannot reach (under root's home), the program itself is
    // anybody's to run.
    const int programFile = open(program, O_RDONLY | O_CLOEXEC);
    if (programFile < 0)
        return run;
    const pid_t parent = fork();
    if (parent == 0)
    {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
                               setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(101);
        const pid_t probe = fork();
        if (probe == 0)
        {
            if (dup2(go[0], 0) == 0 && dup2(report[1], 1) == 1)
                fexecve(programFile, arguments, environment);
            _exit(102);
        }
        close(report[0]);
        close(report[1]);
        close(go[0]);
        close(go[1]);
        int status = 0;
        if (probe < 0 || waitpid(probe, &status, 0) != probe)
            _exit(103);
        // The signal that ended it, or 100 and more for an exit.
        _exit(WIFSIGNALED(status) ? WTERMSIG(status) : 100 + (WEXITSTATUS(status) & 0x7F));
    }
    close(programFile);
    close(report[1]);
    close(go[0]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while (text.find("refused: ") == std::string::npos || text.back() != '\n')
    {
        if ((got = read(report[0], buffer, sizeof buffer)) <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(report[0]);
    if (text.rfind("pid: ", 0) == 0)
    {
        run.pid = static_cast<pid_t>(std::atoi(text.c_str() + 5));
        run.report = text.substr(text.find('\n') + 1);
        std::ifstream status("/proc/" + std::to_string(run.pid) + "/status");
        run.status.assign(std::istreambuf_iterator<char>(status), std::istreambuf_iterator<char>());
        struct stat entry;
        if (stat(("/proc/" + std::to_string(run.pid) + "/status").c_str(), &entry) == 0)
            run.owner = entry.st_uid;
    }
    else
    {
        run.report = text;
    }
    close(go[1]);
    int status = 0;
    if (parent > 0 && waitpid(parent, &status, 0) == parent && WIFEXITED(status))
    {
        const int code = WEXITSTATUS(status);
        run.endSignal = code < 100 ? code : 0;
        run.endDescription = code < 100 ? strsignal(code) : "exit code " + std::to_string(code);
    }
    return run;
}

TEST(DecodeSandbox, ConfinedProcessOfAnOrdinaryUserCanOnlyFinishItsDecode)
{
    const gProbeRun run = RunProbeAsOrdinaryUser();
    ASSERT_GT(run.pid, 0) << run.report;
    // The address-space limit is hard before a byte of the file is read.
    std::istringstream lines(run.report);
    std::string line, soft, hard;
    std::getline(lines, line);
    std::istringstream limits(line.substr(line.find(':') + 1));
    limits >> soft >> hard;
    EXPECT_NE(hard, "unlimited") << line;
    EXPECT_LE(std::stoull(soft), std::stoull(hard)) << line;
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    // Whatever a taken-over decoder tries fails as on a system that forbids
    // it, while a thread starts and a descriptor's status is read; the
    // refusals are told by name.
    EXPECT_EQ(rest, "open: Operation not permitted\n"
                    "socket: Operation not permitted\n"
                    "path status: Operation not permitted\n"
                    "path status, empty path allowed: Operation not permitted\n"
                    "descriptor status: allowed\n"
                    "executable mapping: Operation not permitted\n"
                    "mapping made executable: Operation not permitted\n"
                    "thread: allowed\n"
                    "process: Operation not permitted\n"
                    "parent's limits: Operation not permitted\n"
                    "raised address space: Operation not permitted\n"
                    "refused: socket, mmap, mprotect, clone, prlimit64\n");
    // It ran as an ordinary user, with no new privileges and not dumpable (its /proc
    // entries then belong to root); starting a program ended it at once.
    const std::string user = std::to_string(OrdinaryUser());
    EXPECT_EQ(StatusLine(run.status, "Uid"), "Uid:\t" + user + "\t" + user + "\t" + user + "\t" + user);
    EXPECT_EQ(StatusLine(run.status, "NoNewPrivs"), "NoNewPrivs:\t1");
    EXPECT_EQ(run.owner, 0u);
    EXPECT_EQ(run.endSignal, SIGSYS) << run.endDescription;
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

// The endless XBM as a file of its own, read from its start; -1 when it
// could not be made.
int EndlessImage()
{
    const int image = memfd_create("endless.xbm", MFD_CLOEXEC);
    const ssize_t length = static_cast<ssize_t>(std::strlen(kEndlessXbm));
    if (image >= 0 && write(image, kEndlessXbm, static_cast<size_t>(length)) != length)
    {
        close(image);
        return -1;
    }
    return image;
}

TEST(DecodeSandbox, DecoderCannotRaiseItsAddressSpaceLimit)
{
    // An XBM whose reader looks for more for ever, until the processor-time
    // limit ends it.
    const int image = EndlessImage();
    const int result = memfd_create("result", MFD_CLOEXEC);
    ASSERT_GE(image, 0);
    ASSERT_GE(result, 0);
    gTestService service;
    ASSERT_TRUE(service.Start(image, result, "endless.xbm", 30));
    // The process announces its picture before it decodes; the limit it
    // decodes under is its last, and the same as soft and as hard limit.
    // Watched until it is so or the process has ended.
    uint64_t width = 0, height = 0;
    while (!gReadAnnouncement(result, &width, &height))
        ASSERT_FALSE(service.Answered()) << "the decoding process ended before it announced itself";
    // The decoding process: the service's child, this process's grandchild.
    pid_t pid = 0;
    for (const pid_t below : Descendants(getpid()))
    {
        if (ParentOf(below) != getpid())
            pid = below;
    }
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

TEST(DecodeSandbox, TheProcessorTimeLimitEndsASpinningDecodeByItself)
{
    // An XBM whose reader looks for more text for ever, on processor time.
    const int image = EndlessImage();
    const int result = memfd_create("result", MFD_CLOEXEC);
    ASSERT_GE(image, 0);
    ASSERT_GE(result, 0);
    gTestService service;
    ASSERT_TRUE(service.Start(image, result, "endless.xbm", 1));
    // Never stopped from here: the limit of one second ends it (a long wait
    // only keeps a test without the limit from waiting for ever).
    const bool ended = service.Answered(120000);
    if (!ended)
        service.Stop();
    int status = 0;
    ASSERT_TRUE(service.Finish(&status));
    EXPECT_TRUE(ended) << "the decoding process spun on";
    EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        << "wait status " << status;
    close(image);
    close(result);
}

// Lossy WebP pictures from 512 pixels wide on are decoded with a thread of
// the WebP library's own.
std::string LossyWebp(const gFixtureFolder& folder, const char* name, int bpp)
{
    const std::string path = folder.File(name);
    return SaveFixture(MakeFixtureBitmap(FIT_BITMAP, bpp, 640, 480), FIF_WEBP, path) ? path : std::string();
}

TEST(DecodeSandbox, DecodersThatStartThreadsLoadConfined)
{
    gFixtureFolder folder;
    for (const int bpp : {24, 32})
    {
        SCOPED_TRACE(bpp);
        const std::string path = LossyWebp(folder, bpp == 24 ? "photo.webp" : "photo-alpha.webp", bpp);
        ASSERT_FALSE(path.empty());
        std::unique_ptr<gImage> image(gImage::Load(path.c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError();
        EXPECT_EQ(image->GetWidth(), 640);
        EXPECT_EQ(image->GetHeight(), 480);
    }
}

// Loads a filter of the test's own on this process, which every process it
// starts inherits and which cannot be undone: it allows every call but those
// `addRules` adds rules for.
bool LoadFilter(const std::function<bool(scmp_filter_ctx filter)>& addRules)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const bool loaded =
        filter && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && addRules(filter) && seccomp_load(filter) == 0;
    if (filter)
        seccomp_release(filter);
    return loaded;
}

// A filter that traps `call` when its second argument is at least `least`.
bool TrapCallFrom(int call, scmp_datum_t least)
{
    return LoadFilter([&](scmp_filter_ctx filter) {
        return seccomp_rule_add(filter, SCMP_ACT_TRAP, call, 1, SCMP_A1(SCMP_CMP_GE, least)) == 0;
    });
}

// Loads `path`, writes the load's error and ends the process: with 0 when
// the load was refused.
[[noreturn]] void ExitWithLoadError(const std::string& path)
{
    gImage* image = gImage::Load(path.c_str());
    std::fprintf(stderr, "%s\n", gImage::GetLoadError().utf8_str().data());
    std::fflush(stderr);
    std::_Exit(image ? 1 : 0);
}

TEST(DecodeSandbox, ACallTheConfinementRefusesIsToldAsSuchNeverAsDamage)
{
    gFixtureFolder folder;
    const std::string path = folder.File("honest.png");
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_PNG, path));
    // The load runs in a process of its own, whose filter cannot be undone.
    // The decoding process may size its result file for a failure's report,
    // but not for the picture: as if its confinement lacked that call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!TrapCallFrom(SCMP_SYS(ftruncate), 4096))
                std::_Exit(2);
            wxLog::SetActiveTarget(new wxLogStderr);
            ExitWithLoadError(path);
        },
        testing::ExitedWithCode(0),
        "confinement refused a system call it needed: ftruncate\n.*the image decoder's confinement refused a "
        "system call and stopped the decode");
}

// Makes every system-call filter this process and its children set up fail,
// as on a kernel without them.
bool RefuseFilters()
{
    return LoadFilter([](scmp_filter_ctx filter) {
        return seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) == 0 &&
               seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) == 0;
    });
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
            ExitWithLoadError(path);
        },
        testing::ExitedWithCode(0),
        "could not be confined: [A-Za-z_]+: .*the image decoder could not be confined, so the file was not "
        "decoded");
}

} // namespace
