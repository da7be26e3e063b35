#include "image/decoder/sandbox.h"

#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

// What decoding needs, and only that: the calls of every decoder, of the
// metadata reader and of LittleCMS, gathered by decoding a file of each format
// under a filter that logged instead of refusing. Two they make are refused:
// the time zone's file (read by the service beforehand, see main.cpp) and the
// program's own path, which Exiv2 looks up for the translations of its error
// messages and goes on without.
constexpr int kAllowed[] = {
    // The descriptors it holds. Read through a stream (which positions and
    // looks at its file), written with pwrite; the result file is sized.
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(write), SCMP_SYS(pwrite64),
    SCMP_SYS(writev), SCMP_SYS(pwritev), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(ftruncate),
    SCMP_SYS(fallocate), SCMP_SYS(close), SCMP_SYS(dup), SCMP_SYS(fcntl),
    // Memory.
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    // Its own limits: the address-space limit is set once the picture's size is known.
    SCMP_SYS(getrlimit), SCMP_SYS(setrlimit),
    // The clock, the processor count and the memory size (sysconf), random
    // bytes (hash seeds of the XML parser).
    SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
    SCMP_SYS(sysinfo), SCMP_SYS(sched_getaffinity), SCMP_SYS(getrandom),
    // Locks, signals and its own identity.
    SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack), SCMP_SYS(getpid), SCMP_SYS(gettid),
    // The end.
    SCMP_SYS(exit), SCMP_SYS(exit_group)};

// Calls that no decoder makes: only code that has taken the process over
// would. The process ends at once, so that nothing it wrote is taken for a
// decoded picture.
constexpr int kHostile[] = {SCMP_SYS(execve),           SCMP_SYS(execveat),          SCMP_SYS(ptrace),
                            SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(personality)};

std::string Failure(const char* step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

struct gFilter
{
    // Everything else fails with EPERM rather than ending the process: a
    // library that looks for a file or a setting then goes on without it, as
    // on a locked-down system, and the picture still loads.
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    ~gFilter()
    {
        if (context)
            seccomp_release(context);
    }
};

// libseccomp's functions return a negative error number.
bool Added(int result, const char* step, std::string* reason)
{
    if (result == 0)
        return true;
    *reason = Failure(step, -result);
    return false;
}

bool AddRules(scmp_filter_ctx context, std::string* reason)
{
    for (int call : kAllowed)
    {
        if (!Added(seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0), "seccomp_rule_add", reason))
            return false;
    }
    for (int call : kHostile)
    {
        if (!Added(seccomp_rule_add(context, SCMP_ACT_KILL_PROCESS, call, 0), "seccomp_rule_add", reason))
            return false;
    }
    // Signals to itself only: abort() must still end the process.
    const scmp_datum_t self = static_cast<scmp_datum_t>(getpid());
    if (!Added(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)),
               "seccomp_rule_add", reason) ||
        !Added(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, self)),
               "seccomp_rule_add", reason))
        return false;
    // Limits of its own (0 is the caller), never another process's.
    const scmp_datum_t caller = 0;
    return Added(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, caller)),
                 "seccomp_rule_add", reason) &&
           Added(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, self)),
                 "seccomp_rule_add", reason);
}

} // namespace

bool gConfineDecoding(std::string* reason)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        *reason = Failure("PR_SET_NO_NEW_PRIVS", errno);
        return false;
    }
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    {
        *reason = Failure("PR_SET_DUMPABLE", errno);
        return false;
    }
    gFilter filter;
    if (!filter.context)
    {
        *reason = "seccomp_init failed";
        return false;
    }
    return AddRules(filter.context, reason) && Added(seccomp_load(filter.context), "seccomp_load", reason);
}
