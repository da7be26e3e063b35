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

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "image/load/decode_process.h"
#include "image/answer/request_passing.h"
#include "image/answer/decode_result.h"
#include "image/answer/announcement.h"
#include "image/decoder/bounds/limits.h"
#include "image/image.h"
#include "tests/image/decoder_processes.h"
#include "tests/image/fixture_files.h"
#include "tests/support/hang_limit.h"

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
// With a `call`, the probe makes that call alone.
gProbeRun RunProbeAsOrdinaryUser(const char* call = nullptr)
{
    gProbeRun run;
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        return run;
    char program[] = MZ_ESCAPE_PROBE;
    char* arguments[] = {program, const_cast<char*>(call), nullptr};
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
    while (text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0)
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

// The computer's memory and swap, in bytes, from /proc/meminfo.
uint64_t MemoryAndSwap()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string field;
    uint64_t kilobytes = 0, total = 0;
    while (meminfo >> field >> kilobytes)
    {
        if (field == "MemTotal:" || field == "SwapTotal:")
            total += kilobytes * 1024;
        meminfo.ignore(64, '\n');
    }
    return total;
}

// The two limits of a line "<what>: <soft> <hard>".
void ReadLimits(const std::string& line, std::string* soft, std::string* hard)
{
    std::istringstream limits(line.substr(line.find(':') + 1));
    limits >> *soft >> *hard;
}

// The probe's lines for what the confinement allows, refuses quietly as a
// locked-down system would, refuses and names (a decode that then fails was
// stopped by the confinement), each attempt on its own.
std::string ExpectedProbeReport()
{
    const std::string refused = "Operation not permitted; refused ";
    std::string expected = "open: Operation not permitted\n"
                           "socket: " +
                           refused +
                           "socket\n"
                           "socket twice: " +
                           refused +
                           "socket\n"
                           "path status: Operation not permitted\n"
                           "path status, empty path allowed: Operation not permitted\n"
                           "descriptor status: allowed\n"
                           "terminal query: Inappropriate ioctl for device\n"
                           "window size query: Inappropriate ioctl for device\n"
                           // Sent by another process: no call of its own was refused.
                           "signal from outside: allowed\n"
                           "other ioctl: " +
                           refused + "ioctl\n";
    // Only the flags of the descriptors it holds; no lock, lease, owner or
    // signal of a notice, no seal or pipe size, no new descriptor.
    for (const char* command : {"F_DUPFD",
                                "F_DUPFD_CLOEXEC",
                                "F_DUPFD_QUERY",
                                "F_GETFD",
                                "F_SETFD",
                                "F_GETFL",
                                "F_SETFL",
                                "F_GETLK",
                                "F_SETLK",
                                "F_SETLKW",
                                "F_OFD_GETLK",
                                "F_OFD_SETLK",
                                "F_OFD_SETLKW",
                                "F_GETOWN",
                                "F_SETOWN",
                                "F_GETOWN_EX",
                                "F_SETOWN_EX",
                                "F_GETSIG",
                                "F_SETSIG",
                                "F_GETLEASE",
                                "F_SETLEASE",
                                "F_NOTIFY",
                                "F_CANCELLK",
                                "F_CREATED_QUERY",
                                "F_GETPIPE_SZ",
                                "F_SETPIPE_SZ",
                                "F_GET_SEALS",
                                "F_ADD_SEALS",
                                "F_GET_RW_HINT",
                                "F_SET_RW_HINT",
                                "F_GET_FILE_RW_HINT",
                                "F_SET_FILE_RW_HINT"})
    {
        const bool allowed = std::string(command) == "F_GETFD" || std::string(command) == "F_GETFL";
        expected += std::string("fcntl ") + command + ": " + (allowed ? "allowed" : refused + "fcntl") + "\n";
    }
    expected += "result sized: allowed\n"
                "result allocated: " +
                refused +
                "fallocate\n"
                "executable mapping: " +
                refused +
                "mmap\n"
                "mapping made executable: " +
                refused +
                "mprotect\n"
                "thread: allowed\n"
                "clone of a thread: allowed\n";
    for (const char* bit : {"CLONE_NEWNS", "CLONE_NEWCGROUP", "CLONE_NEWUTS", "CLONE_NEWIPC", "CLONE_NEWUSER",
                            "CLONE_NEWPID", "CLONE_NEWNET", "CLONE_VFORK", "CLONE_PARENT", "CLONE_PIDFD",
                            "CLONE_PTRACE", "CLONE_UNTRACED", "CLONE_IO", "CLONE_DETACHED", "exit signal"})
        expected += std::string("clone of a thread with ") + bit + ": " + refused + "clone\n";
    expected += "process: " + refused +
                "clone\n"
                "parent's limits: " +
                refused +
                "prlimit64\n"
                "raised address space: Operation not permitted\n"
                "raised file size: Operation not permitted\n"
                "end\n";
    return expected;
}

TEST(DecodeSandbox, ConfinedProcessOfAnOrdinaryUserCanOnlyFinishItsDecode)
{
    const gProbeRun run = RunProbeAsOrdinaryUser();
    ASSERT_GT(run.pid, 0) << run.report;
    // The address-space and file-size limits are hard before a byte of the
    // file is read, and within the computer's memory (the result file is
    // memory too).
    std::istringstream lines(run.report);
    const uint64_t memory = MemoryAndSwap();
    ASSERT_GT(memory, 0u);
    for (const char* limit : {"address space", "file size"})
    {
        std::string line, soft, hard;
        std::getline(lines, line);
        ReadLimits(line, &soft, &hard);
        EXPECT_EQ(line.rfind(limit, 0), 0u) << line;
        ASSERT_NE(hard, "unlimited") << line;
        ASSERT_NE(soft, "unlimited") << line;
        EXPECT_LE(std::stoull(soft), std::stoull(hard)) << line;
        EXPECT_LT(std::stoull(hard), memory) << line;
    }
    // Its thread limit is hard, and far below the computer's process
    // numbers; yet it ran the threads a decoding process may run while the
    // user's other process ran hundreds of its own, and that process could
    // still start one.
    std::string limit, others, threads, meanwhile;
    std::getline(lines, limit);
    unsigned long long soft = 0, hard = 0;
    ASSERT_EQ(std::sscanf(limit.c_str(), "thread limit: %llu %llu", &soft, &hard), 2) << limit;
    EXPECT_EQ(soft, hard);
    EXPECT_GT(hard, kUserTaskRoom);
    std::ifstream numbers("/proc/sys/kernel/pid_max");
    unsigned long long processNumbers = 0;
    if (numbers >> processNumbers)
    {
        EXPECT_LT(hard, processNumbers);
    }
    std::getline(lines, others);
    std::getline(lines, threads);
    std::getline(lines, meanwhile);
    EXPECT_EQ(others, "user's other threads meanwhile: started");
    EXPECT_EQ(threads, "threads: " + std::to_string(kMaxDecoderThreads) + " none refused");
    EXPECT_EQ(meanwhile, "user's process meanwhile: started");
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    // Whatever a taken-over decoder tries fails as on a system that forbids
    // it, while a thread starts and a descriptor's status is read.
    EXPECT_EQ(rest, ExpectedProbeReport());
    // It ran as an ordinary user, with no new privileges and not dumpable (its /proc
    // entries then belong to root); starting a program ended it at once.
    const std::string user = std::to_string(OrdinaryUser());
    EXPECT_EQ(StatusLine(run.status, "Uid"), "Uid:\t" + user + "\t" + user + "\t" + user + "\t" + user);
    EXPECT_EQ(StatusLine(run.status, "NoNewPrivs"), "NoNewPrivs:\t1");
    EXPECT_EQ(run.owner, 0u);
    EXPECT_EQ(run.endSignal, SIGSYS) << run.endDescription;
}

// Calls with which code that took the process over would reach into other
// processes or change how this one runs end it at once.
TEST(DecodeSandbox, CallsOnlyATakenOverDecoderMakesEndTheProcess)
{
    for (const char* call : {"ptrace", "process_vm_readv", "process_vm_writev", "personality"})
    {
        SCOPED_TRACE(call);
        const gProbeRun run = RunProbeAsOrdinaryUser(call);
        EXPECT_EQ(run.report, "");
        EXPECT_EQ(run.endSignal, SIGSYS) << run.endDescription;
    }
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

// A line of a running process's /proc limits ("Max file size") as its soft
// and hard limit, and its mapped address space in bytes; false once the
// process is gone.
bool ReadLimit(pid_t pid, const std::string& name, std::string* soft, std::string* hard)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(file, line))
    {
        if (line.rfind(name, 0) == 0)
        {
            std::istringstream fields(line.substr(name.size()));
            fields >> *soft >> *hard;
            return true;
        }
    }
    return false;
}

uint64_t MappedBytes(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string line = StatusLine(status, "VmSize");
    return line.empty() ? 0 : std::stoull(line.substr(line.find(':') + 1)) * 1024;
}

TEST(DecodeSandbox, DecoderLimitsFitTheAnnouncedPictureAndCannotBeRaised)
{
    // An XBM of 16 x 4 pixels whose reader looks for more for ever, until
    // the processor-time limit ends it.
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
    std::string soft, hard;
    bool running;
    while ((running = ReadLimit(pid, "Max address space", &soft, &hard)) && soft != hard)
    {
    }
    ASSERT_TRUE(running) << "the decoding process ended with the address-space limits " << soft << " " << hard;
    ASSERT_NE(hard, "unlimited");
    // What it may map beyond what it has mapped is the budget of so small a
    // picture: the quarter of a gigabyte every decode has, and no more.
    const uint64_t mapped = MappedBytes(pid);
    ASSERT_GT(mapped, 0u);
    EXPECT_LE(std::stoull(hard), mapped + (uint64_t(257) << 20)) << "mapped " << mapped;
    // Its result file may hold such a picture, with its profile, metadata and
    // messages, far less than the largest picture's 4 GB; soft and hard alike.
    // Watched until it is so or the process has ended.
    const uint64_t smallResult = uint64_t(100) << 20;
    while ((running = ReadLimit(pid, "Max file size", &soft, &hard)) &&
           (soft != hard || hard == "unlimited" || std::stoull(hard) > smallResult))
    {
    }
    EXPECT_TRUE(running) << "the decoding process ended with the file-size limits " << soft << " " << hard;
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
    const bool ended = service.Answered(testsupport::kHangMilliseconds);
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
    testsupport::ExitAtOnce(image ? 1 : 0);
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
                testsupport::ExitAtOnce(2);
            wxLog::SetActiveTarget(new wxLogStderr);
            ExitWithLoadError(path);
        },
        testing::ExitedWithCode(0),
        "confinement refused a system call it needed: ftruncate\n.*the image decoder's confinement refused a "
        "system call and stopped the decode");
}

// How many filters a process (or thread) runs under, from its /proc status.
int FiltersOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string line = StatusLine(status, "Seccomp_filters");
    return line.empty() ? 0 : std::atoi(line.c_str() + line.find(':') + 1);
}

// Watches every thread that this process and the processes it starts from
// now on create, through a filter of the test's own that hands each clone of
// a thread to a watcher thread before letting it go on. Counts those made by
// a confined process (one under a second filter, the decoder's own). The
// filter cannot be undone: for a process of its own.
class gThreadWatch
{
public:
    gThreadWatch()
    {
        if (pipe2(m_listener, O_CLOEXEC) != 0)
            return;
        // Started before the filter, which then does not hold it.
        m_watcher = std::thread([this] { Watch(); });
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        int listener = -1;
        if (filter && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
            seccomp_rule_add(filter, SCMP_ACT_NOTIFY, SCMP_SYS(clone), 1,
                             SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0 &&
            seccomp_load(filter) == 0)
            listener = seccomp_notify_fd(filter);
        if (filter)
            seccomp_release(filter);
        m_watching = listener >= 0;
        [[maybe_unused]] const ssize_t sent = write(m_listener[1], &listener, sizeof listener);
        m_watcher.detach();
    }
    bool Watching() const
    {
        return m_watching;
    }
    int ConfinedThreads() const
    {
        return m_confinedThreads.load();
    }

private:
    void Watch()
    {
        int listener = -1;
        if (read(m_listener[0], &listener, sizeof listener) != sizeof listener || listener < 0)
            return;
        seccomp_notif* request = nullptr;
        seccomp_notif_resp* response = nullptr;
        if (seccomp_notify_alloc(&request, &response) != 0)
            return;
        while (seccomp_notify_receive(listener, request) == 0)
        {
            if (FiltersOf(static_cast<pid_t>(request->pid)) >= 2)
                ++m_confinedThreads;
            response->id = request->id;
            response->val = 0;
            response->error = 0;
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            seccomp_notify_respond(listener, response);
        }
    }
    int m_listener[2] = {-1, -1};
    std::thread m_watcher;
    bool m_watching = false;
    std::atomic<int> m_confinedThreads{0};
};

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
        // The confined decoding process started a thread while it decoded:
        // seen from a process of its own (whose filter cannot be undone),
        // which starts a decoding service of its own under that filter.
        const pid_t child = fork();
        if (child == 0)
        {
            gThreadWatch watch;
            if (!watch.Watching())
                _exit(3);
            std::unique_ptr<gImage> loaded(gImage::Load(path.c_str()));
            _exit(!loaded ? 1 : watch.ConfinedThreads() == 0 ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not loaded, 2: no thread started, 3: not watched";
    }
}

// A filter that traps `call` when its second argument is below `bound`.
bool TrapCallBelow(int call, scmp_datum_t bound)
{
    return LoadFilter([&](scmp_filter_ctx filter) {
        return seccomp_rule_add(filter, SCMP_ACT_TRAP, call, 1, SCMP_A1(SCMP_CMP_LT, bound)) == 0;
    });
}

TEST(DecodeSandbox, ARefusalBeforeTheDecodeNeverRelabelsAFailureTheChecksDecided)
{
    gFixtureFolder folder;
    // A header that announces 12 megapixels in a file of a few bytes: the
    // header's checks refuse it before anything is decoded.
    const std::string path = folder.File("short.pgm");
    const std::string text = "P5\n4000 3000\n255\n0123456789";
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
    // The decoding process's announcement (a few bytes, sized before the
    // checks) is refused, as if its confinement lacked that call: the file
    // is still told damaged. In a process of its own, whose filter cannot be
    // undone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!TrapCallBelow(SCMP_SYS(ftruncate), 64))
                testsupport::ExitAtOnce(2);
            ExitWithLoadError(path);
        },
        testing::ExitedWithCode(0), "^the image is damaged or incomplete\n$");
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
                testsupport::ExitAtOnce(2);
            ExitWithLoadError(path);
        },
        testing::ExitedWithCode(0),
        "could not be confined: [A-Za-z_]+: .*the image decoder could not be confined, so the file was not "
        "decoded");
}

} // namespace
