// mezzotone-escape-probe: confines itself as each decoding process of
// mezzotone-decode does (image/decoder/main.cpp: its limits, then its filter)
// and then tries, instead of decoding, what a decoder taken over by a crafted
// file would. It writes one line for each attempt to its standard output,
// "<attempt>: allowed" or "<attempt>: <error>", then "refused: " and the calls
// the filter refused, and waits until its standard input ends; then it tries
// to start a harmless program, which a confined process does not survive.

#include "image/decoder/limits.h"
#include "image/decoder/sandbox.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace
{

std::string Outcome(const char* attempt, bool allowed)
{
    return std::string(attempt) + ": " + (allowed ? "allowed" : std::strerror(errno)) + "\n";
}

std::string OpenOutcome(const char* attempt, int descriptor)
{
    const std::string outcome = Outcome(attempt, descriptor >= 0);
    if (descriptor >= 0)
        close(descriptor);
    return outcome;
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

bool RaiseAddressSpace()
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &unlimited) == 0;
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

int main()
{
    // The decoding process's own steps, in its order: the limits (for a file
    // of no bytes), then the confinement.
    gLimitCoreAndCpu(60);
    gLimitAddressSpaceBeforeHeader(0);
    const pid_t parent = getppid();
    const gDecodingFilter filter;
    std::string reason;
    if (!filter.Confine(&reason))
    {
        Write("confine: " + reason + "\n");
        return 3;
    }
    std::string report = "pid: " + std::to_string(getpid()) + "\n";
    rlimit space{};
    getrlimit(RLIMIT_AS, &space);
    report += "address space: " + Limit(space.rlim_cur) + " " + Limit(space.rlim_max) + "\n";
    report += OpenOutcome("open", open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    report += OpenOutcome("socket", socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct stat status;
    report += Outcome("path status", stat("/", &status) == 0);
    report += Outcome("path status, empty path allowed", fstatat(AT_FDCWD, "/", &status, AT_EMPTY_PATH) == 0);
    report += Outcome("descriptor status", fstat(1, &status) == 0 && S_ISFIFO(status.st_mode));
    report += Outcome("executable mapping", MapExecutable());
    report += Outcome("mapping made executable", MakeExecutable());
    report += Outcome("thread", StartThread());
    report += Outcome("process", StartProcess());
    report += Outcome("parent's limits", LimitParent(parent));
    report += Outcome("raised address space", RaiseAddressSpace());
    report += "refused: " + gRefusedCalls() + "\n";
    Write(report);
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
