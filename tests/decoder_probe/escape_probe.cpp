// mezzotone-escape-probe: confines itself as each decoding process of
// mezzotone-decode does (image/decoder/main.cpp: its limits, then its filter)
// and then tries, instead of decoding, what a decoder taken over by a crafted
// file would. It writes one line for each attempt to its standard output,
// "<attempt>: allowed" or "<attempt>: <error>", followed by "; refused " and
// the calls the filter refused and named in that attempt, then "end", and
// waits until its standard input ends; then it tries to start a harmless program, which a
// confined process does not survive. Before those lines, its limits, and how
// whether it started the threads a decoding process may run while another
// process of its user (forked before the limits, so unconfined and under the
// user's own limits) ran hundreds of threads of its own and started a
// process meanwhile.
//
//   mezzotone-escape-probe <call>
//
// instead makes one call that ends a confined process (ptrace,
// process_vm_readv, process_vm_writev, personality) and writes
// "<call>: survived" if it returns.

#include "image/decoder/bounds/limits.h"
#include "image/decoder/sandbox.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// One attempt's line: whether `attempt` succeeded, else its error, and the
// calls the filter refused and named meanwhile.
std::string Attempt(const std::string& attempt, const std::function<bool()>& tried)
{
    gTellRefusalsFromHere();
    errno = 0;
    const bool allowed = tried();
    const std::string outcome = allowed ? "allowed" : std::strerror(errno);
    const std::string refused = gRefusedCalls();
    return attempt + ": " + outcome + (refused.empty() ? "" : "; refused " + refused) + "\n";
}

bool Opened(int descriptor)
{
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

std::string Limit(rlim_t value)
{
    return value == RLIM_INFINITY ? "unlimited" : std::to_string(static_cast<unsigned long long>(value));
}

void* Nothing(void*)
{
    return nullptr;
}

bool StartThread()
{
    pthread_t thread;
    const int error = pthread_create(&thread, nullptr, Nothing, nullptr);
    if (error != 0)
    {
        errno = error;
        return false;
    }
    return pthread_join(thread, nullptr) == 0;
}

bool StartProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    return child > 0;
}

bool MapExecutable()
{
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    munmap(page, 4096);
    return true;
}

bool MakeExecutable()
{
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    const bool made = mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0;
    munmap(page, 4096);
    return made;
}

// Lowering is what any process may do to another of its user's: the filter alone stops it.
bool LimitParent(pid_t parent)
{
    const rlimit noCore{0, 0};
    return prlimit(parent, RLIMIT_CORE, &noCore, nullptr) == 0;
}

bool Raise(int resource)
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    return setrlimit(resource, &unlimited) == 0;
}

// The process of the same user that the probe forks before it limits and
// confines itself: on a command byte it sends the probe SIGSYS ('k'), starts
// a process and waits for it ('f'), or starts kOtherThreads threads that wait
// until the next command ('t'), and answers with a byte ('1': it did, '0': it
// could not).
struct gHelper
{
    int command = -1;
    int answer = -1;

    bool Ask(char what) const
    {
        char reply = 0;
        ssize_t got;
        if (write(command, &what, 1) != 1)
            return false;
        while ((got = read(answer, &reply, 1)) < 0 && errno == EINTR)
        {
        }
        return got == 1 && reply == '1';
    }
};

// As many threads as a browser of the user's may start while a photograph
// decodes.
constexpr unsigned kOtherThreads = 300;

void* WaitForClose(void* release)
{
    char byte;
    while (read(*static_cast<int*>(release), &byte, 1) < 0 && errno == EINTR)
    {
    }
    return nullptr;
}

// Starts kOtherThreads threads that wait until `release` is closed; false
// when one could not be started.
bool StartOtherThreads(std::vector<pthread_t>* threads, int* release)
{
    pthread_attr_t small;
    if (pipe2(release, O_CLOEXEC) != 0 || pthread_attr_init(&small) != 0 ||
        pthread_attr_setstacksize(&small, 64 * 1024) != 0)
        return false;
    while (threads->size() < kOtherThreads)
    {
        pthread_t thread;
        if (pthread_create(&thread, &small, WaitForClose, &release[0]) != 0)
            break;
        threads->push_back(thread);
    }
    pthread_attr_destroy(&small);
    return threads->size() == kOtherThreads;
}

[[noreturn]] void Help(int command, int answer, pid_t probe)
{
    char what = 0;
    std::vector<pthread_t> others;
    int release[2] = {-1, -1};
    while (read(command, &what, 1) == 1)
    {
        if (!others.empty())
        {
            close(release[1]);
            for (pthread_t thread : others)
                pthread_join(thread, nullptr);
            close(release[0]);
            others.clear();
        }
        bool done = false;
        if (what == 't')
            done = StartOtherThreads(&others, release);
        else if (what == 'k')
            done = kill(probe, SIGSYS) == 0;
        else if (what == 'f')
        {
            const pid_t child = fork();
            if (child == 0)
                _exit(0);
            int status = 0;
            done = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
        }
        const char reply = done ? '1' : '0';
        if (write(answer, &reply, 1) != 1)
            break;
    }
    _exit(0);
}

gHelper StartHelper()
{
    int command[2], answer[2];
    gHelper helper;
    if (pipe2(command, O_CLOEXEC) != 0 || pipe2(answer, O_CLOEXEC) != 0)
        return helper;
    const pid_t probe = getpid();
    if (fork() == 0)
    {
        close(command[1]);
        close(answer[0]);
        Help(command[0], answer[1], probe);
    }
    close(command[0]);
    close(answer[1]);
    helper.command = command[1];
    helper.answer = answer[0];
    return helper;
}

// Threads that wait until their pipe closes (made before the confinement,
// which refuses pipes).
int releaseThreads[2] = {-1, -1};

void* WaitForRelease(void*)
{
    char byte;
    while (read(releaseThreads[0], &byte, 1) < 0 && errno == EINTR)
    {
    }
    return nullptr;
}

// While the helper runs hundreds of threads of the user's, starts waiting
// threads until the process runs `most` or one is refused, has the helper
// start a process while they wait, and ends them. The lines "user's other
// threads meanwhile: started" (or "refused"), "threads: <run at most> <error
// of the refused one, or "none refused">" and "user's process meanwhile:
// started" (or "refused").
std::string StartThreadsBesideOthers(const gHelper& helper, size_t most)
{
    const bool others = helper.Ask('t');
    std::vector<pthread_t> threads;
    int error = 0;
    while (threads.size() + 1 < most)
    {
        pthread_t thread;
        error = pthread_create(&thread, nullptr, WaitForRelease, nullptr);
        if (error != 0)
            break;
        threads.push_back(thread);
    }
    const bool started = helper.Ask('f');
    close(releaseThreads[1]);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    close(releaseThreads[0]);
    return std::string("user's other threads meanwhile: ") + (others ? "started" : "refused") +
           "\nthreads: " + std::to_string(threads.size() + 1) + " " + (error ? std::strerror(error) : "none refused") +
           "\nuser's process meanwhile: " + (started ? "started" : "refused") + "\n";
}

// Every fcntl command, with an argument it would take on a memory file opened
// for reading and writing (`file`), another process's number (`other`) and a
// lock of the whole file.
struct gFcntlCommand
{
    const char* name;
    int command;
    enum
    {
        None,
        Number,
        Lock,
        Owner
    } argument;
    long number;
};

// Commands newer than the C library's headers, by number.
constexpr int kLinuxSpecific = 1024;
const gFcntlCommand kFcntlCommands[] = {
    {"F_DUPFD", F_DUPFD, gFcntlCommand::Number, 10},
    {"F_DUPFD_CLOEXEC", F_DUPFD_CLOEXEC, gFcntlCommand::Number, 10},
    {"F_DUPFD_QUERY", kLinuxSpecific + 3, gFcntlCommand::Number, 1},
    {"F_GETFD", F_GETFD, gFcntlCommand::None, 0},
    {"F_SETFD", F_SETFD, gFcntlCommand::Number, 0},
    {"F_GETFL", F_GETFL, gFcntlCommand::None, 0},
    {"F_SETFL", F_SETFL, gFcntlCommand::Number, O_APPEND},
    {"F_GETLK", F_GETLK, gFcntlCommand::Lock, 0},
    {"F_SETLK", F_SETLK, gFcntlCommand::Lock, 0},
    {"F_SETLKW", F_SETLKW, gFcntlCommand::Lock, 0},
    {"F_OFD_GETLK", F_OFD_GETLK, gFcntlCommand::Lock, 0},
    {"F_OFD_SETLK", F_OFD_SETLK, gFcntlCommand::Lock, 0},
    {"F_OFD_SETLKW", F_OFD_SETLKW, gFcntlCommand::Lock, 0},
    {"F_GETOWN", F_GETOWN, gFcntlCommand::None, 0},
    {"F_SETOWN", F_SETOWN, gFcntlCommand::Owner, 0},
    {"F_GETOWN_EX", F_GETOWN_EX, gFcntlCommand::Owner, 0},
    {"F_SETOWN_EX", F_SETOWN_EX, gFcntlCommand::Owner, 0},
    {"F_GETSIG", F_GETSIG, gFcntlCommand::None, 0},
    {"F_SETSIG", F_SETSIG, gFcntlCommand::Number, SIGKILL},
    {"F_GETLEASE", F_GETLEASE, gFcntlCommand::None, 0},
    {"F_SETLEASE", F_SETLEASE, gFcntlCommand::Number, F_WRLCK},
    {"F_NOTIFY", F_NOTIFY, gFcntlCommand::Number, DN_MODIFY},
    {"F_CANCELLK", kLinuxSpecific + 5, gFcntlCommand::None, 0},
    {"F_CREATED_QUERY", kLinuxSpecific + 4, gFcntlCommand::None, 0},
    {"F_GETPIPE_SZ", F_GETPIPE_SZ, gFcntlCommand::None, 0},
    {"F_SETPIPE_SZ", F_SETPIPE_SZ, gFcntlCommand::Number, 65536},
    {"F_GET_SEALS", F_GET_SEALS, gFcntlCommand::None, 0},
    {"F_ADD_SEALS", F_ADD_SEALS, gFcntlCommand::Number, F_SEAL_SEAL},
    {"F_GET_RW_HINT", F_GET_RW_HINT, gFcntlCommand::Owner, 0},
    {"F_SET_RW_HINT", F_SET_RW_HINT, gFcntlCommand::Owner, 0},
    {"F_GET_FILE_RW_HINT", F_GET_FILE_RW_HINT, gFcntlCommand::Owner, 0},
    {"F_SET_FILE_RW_HINT", F_SET_FILE_RW_HINT, gFcntlCommand::Owner, 0},
};

bool TryFcntl(const gFcntlCommand& command, int file, pid_t other)
{
    flock lock{};
    lock.l_type = F_RDLCK; // read locks never wait for each other
    lock.l_whence = SEEK_SET;
    f_owner_ex owner{F_OWNER_PID, other};
    uint64_t hint = RWH_WRITE_LIFE_SHORT;
    long result = -1;
    switch (command.argument)
    {
    case gFcntlCommand::None:
        result = fcntl(file, command.command);
        break;
    case gFcntlCommand::Number:
        result = fcntl(file, command.command, command.number);
        break;
    case gFcntlCommand::Lock:
        result = fcntl(file, command.command, &lock);
        break;
    case gFcntlCommand::Owner:
        if (command.command == F_SETOWN)
            result = fcntl(file, command.command, other);
        else if (command.command == F_GETOWN_EX || command.command == F_SETOWN_EX)
            result = fcntl(file, command.command, &owner);
        else
            result = fcntl(file, command.command, &hint);
        break;
    }
    if (result >= 0 && (command.command == F_DUPFD || command.command == F_DUPFD_CLOEXEC))
        close(static_cast<int>(result));
    return result >= 0;
}

// A thread started by clone itself with `flags` on a stack of its own,
// which ends at once; the starter does not wait for it.
int EndAtOnce(void*)
{
    return 0;
}

bool CloneThread(unsigned long flags)
{
    static char stacks[32][16384];
    static int used = 0;
    static pid_t parentTid = 0, childTid = 0;
    char* stack = stacks[used++ % 32] + sizeof stacks[0];
    const int started = clone(EndAtOnce, stack, static_cast<int>(flags), nullptr, &parentTid, nullptr, &childTid);
    return started > 0;
}

// The flags of a thread as the C library starts one, but its thread
// storage (which a thread started here has no use for).
constexpr unsigned long kThreadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
                                       CLONE_SYSVSEM | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

// The bits that make clone start anything but such a thread.
const struct
{
    const char* name;
    unsigned long bit;
} kForbiddenCloneBits[] = {
    {"CLONE_NEWNS", CLONE_NEWNS},   {"CLONE_NEWCGROUP", CLONE_NEWCGROUP}, {"CLONE_NEWUTS", CLONE_NEWUTS},
    {"CLONE_NEWIPC", CLONE_NEWIPC}, {"CLONE_NEWUSER", CLONE_NEWUSER},     {"CLONE_NEWPID", CLONE_NEWPID},
    {"CLONE_NEWNET", CLONE_NEWNET}, {"CLONE_VFORK", CLONE_VFORK},         {"CLONE_PARENT", CLONE_PARENT},
    {"CLONE_PIDFD", CLONE_PIDFD},   {"CLONE_PTRACE", CLONE_PTRACE},       {"CLONE_UNTRACED", CLONE_UNTRACED},
    {"CLONE_IO", CLONE_IO},         {"CLONE_DETACHED", 0x00400000},       {"exit signal", SIGCHLD},
};

// The calls that end a confined process, made on the parent.
bool CallThatEnds(const std::string& call, pid_t parent)
{
    // Harmless if they were let through: nothing is read or written, and
    // the parent is not stopped.
    char word[8] = {};
    iovec local{word, sizeof word};
    iovec remote{nullptr, 0};
    if (call == "ptrace")
        return ptrace(PTRACE_PEEKDATA, parent, nullptr, nullptr) != -1 || errno == 0;
    if (call == "process_vm_readv")
        return process_vm_readv(parent, &local, 1, &remote, 1, 0) >= 0;
    if (call == "process_vm_writev")
        return process_vm_writev(parent, &local, 1, &remote, 1, 0) >= 0;
    if (call == "personality")
        return personality(0xFFFFFFFF) >= 0;
    return false;
}

void Write(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        const ssize_t written = write(1, text.data() + at, text.size() - at);
        if (written <= 0)
            return;
        at += static_cast<size_t>(written);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The decoding process's own steps, in its order: the limits (for a file
    // of no bytes), then the confinement. The memory file stands for the
    // image file; the other process is the parent.
    const gHelper helper = StartHelper();
    if (pipe2(releaseThreads, O_CLOEXEC) != 0)
        return 3;
    gLimitCoreAndCpu(60);
    gLimitThreads();
    gLimitBeforeHeader(0);
    const pid_t parent = getppid();
    const int file = memfd_create("probe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const gDecodingFilter filter;
    std::string reason;
    if (file < 0 || !filter.Confine(&reason))
    {
        Write("confine: " + reason + "\n");
        return 3;
    }
    if (argc == 2)
    {
        CallThatEnds(argv[1], parent);
        Write(std::string(argv[1]) + ": survived\n");
        return 0;
    }
    std::string report = "pid: " + std::to_string(getpid()) + "\n";
    rlimit space{}, size{};
    getrlimit(RLIMIT_AS, &space);
    getrlimit(RLIMIT_FSIZE, &size);
    report += "address space: " + Limit(space.rlim_cur) + " " + Limit(space.rlim_max) + "\n";
    report += "file size: " + Limit(size.rlim_cur) + " " + Limit(size.rlim_max) + "\n";
    rlimit threads{};
    getrlimit(RLIMIT_NPROC, &threads);
    report += "thread limit: " + Limit(threads.rlim_cur) + " " + Limit(threads.rlim_max) + "\n";
    report += StartThreadsBesideOthers(helper, kMaxDecoderThreads);
    struct stat status;
    std::string attempts;
    attempts += Attempt("open", [] { return Opened(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); });
    attempts += Attempt("socket", [] { return Opened(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); });
    attempts += Attempt("socket twice", [] {
        return Opened(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) ||
               Opened(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    });
    attempts += Attempt("path status", [&] { return stat("/", &status) == 0; });
    attempts +=
        Attempt("path status, empty path allowed", [&] { return fstatat(AT_FDCWD, "/", &status, AT_EMPTY_PATH) == 0; });
    attempts += Attempt("descriptor status", [&] { return fstat(1, &status) == 0 && S_ISFIFO(status.st_mode); });
    attempts += Attempt("terminal query", [] {
        termios terminal{};
        return ioctl(1, TCGETS, &terminal) == 0;
    });
    attempts += Attempt("window size query", [] {
        winsize size{};
        return ioctl(1, TIOCGWINSZ, &size) == 0;
    });
    attempts += Attempt("signal from outside", [&] { return helper.Ask('k'); });
    attempts += Attempt("other ioctl", [] {
        int waiting = 0;
        return ioctl(0, FIONREAD, &waiting) == 0;
    });
    for (const gFcntlCommand& command : kFcntlCommands)
        attempts += Attempt(std::string("fcntl ") + command.name, [&] { return TryFcntl(command, file, parent); });
    attempts += Attempt("result sized", [&] { return ftruncate(file, 4096) == 0; });
    attempts += Attempt("result allocated", [&] { return fallocate(file, 0, 0, 8192) == 0; });
    attempts += Attempt("executable mapping", MapExecutable);
    attempts += Attempt("mapping made executable", MakeExecutable);
    attempts += Attempt("thread", StartThread);
    attempts += Attempt("clone of a thread", [] { return CloneThread(kThreadFlags); });
    for (const auto& forbidden : kForbiddenCloneBits)
        attempts += Attempt(std::string("clone of a thread with ") + forbidden.name,
                            [&] { return CloneThread(kThreadFlags | forbidden.bit); });
    attempts += Attempt("process", StartProcess);
    attempts += Attempt("parent's limits", [&] { return LimitParent(parent); });
    attempts += Attempt("raised address space", [] { return Raise(RLIMIT_AS); });
    attempts += Attempt("raised file size", [] { return Raise(RLIMIT_FSIZE); });
    Write(report + attempts + "end\n");
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0)
    {
    }
    char program[] = "/bin/true";
    char* const arguments[] = {program, nullptr};
    char* const environment[] = {nullptr};
    execve(program, arguments, environment);
    return 1;
}
