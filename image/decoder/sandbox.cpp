#include "image/decoder/sandbox.h"

#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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
    // Locks, its own signal handling and identity.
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
bool Succeeded(int result, const char* step, std::string* reason)
{
    if (result == 0)
        return true;
    *reason = Failure(step, -result);
    return false;
}

// The same for every decoding process: nothing in it names one. Signals to
// itself are refused too (abort() still ends the process, by a fault).
bool AddRules(scmp_filter_ctx context, std::string* reason)
{
    for (int call : kAllowed)
    {
        if (!Succeeded(seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0), "seccomp_rule_add", reason))
            return false;
    }
    for (int call : kHostile)
    {
        if (!Succeeded(seccomp_rule_add(context, SCMP_ACT_KILL_PROCESS, call, 0), "seccomp_rule_add", reason))
            return false;
    }
    // Limits of its own (process 0 is the caller), never another process's.
    const scmp_datum_t caller = 0;
    return Succeeded(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, caller)),
                     "seccomp_rule_add", reason);
}

// The filter's instructions as libseccomp writes them out.
bool Export(scmp_filter_ctx context, std::vector<sock_filter>* program, std::string* reason)
{
    const int file = memfd_create("decoding filter", MFD_CLOEXEC);
    if (file < 0)
    {
        *reason = Failure("memfd_create", errno);
        return false;
    }
    std::vector<unsigned char> bytes;
    bool exported = Succeeded(seccomp_export_bpf(context, file), "seccomp_export_bpf", reason);
    if (exported && lseek(file, 0, SEEK_SET) != 0)
    {
        *reason = Failure("lseek", errno);
        exported = false;
    }
    unsigned char buffer[4096];
    ssize_t got = 0;
    while (exported && (got = read(file, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (exported && got < 0)
    {
        *reason = Failure("read", errno);
        exported = false;
    }
    close(file);
    if (!exported)
        return false;
    if (bytes.empty() || bytes.size() % sizeof(sock_filter) != 0 || bytes.size() / sizeof(sock_filter) > BPF_MAXINSNS)
    {
        *reason = "seccomp_export_bpf: " + std::to_string(bytes.size()) + " bytes are no filter";
        return false;
    }
    program->resize(bytes.size() / sizeof(sock_filter));
    std::memcpy(program->data(), bytes.data(), bytes.size());
    return true;
}

} // namespace

gDecodingFilter::gDecodingFilter()
{
    gFilter filter;
    if (!filter.context)
        m_failure = "seccomp_init failed";
    else if (!AddRules(filter.context, &m_failure) || !Export(filter.context, &m_program, &m_failure))
        m_program.clear();
}

bool gDecodingFilter::Confine(std::string* reason) const
{
    if (m_program.empty())
    {
        *reason = m_failure;
        return false;
    }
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
    sock_fprog program{static_cast<unsigned short>(m_program.size()), const_cast<sock_filter*>(m_program.data())};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
    {
        *reason = Failure("PR_SET_SECCOMP", errno);
        return false;
    }
    return true;
}
