#include "image/decoder/sandbox.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace
{

// What decoding needs, and only that: the calls of every decoder, of the
// metadata reader and of LittleCMS, gathered by decoding a file of each format
// under a filter that logged instead of refusing, and again under a tracer.
constexpr int kAllowed[] = {
    // The descriptors it holds. Read through a stream (which positions and
    // looks at its file), written with pwrite; the result file is sized
    // (within the file-size limit, see limits.h). Their flags: see kFcntlCommands.
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(write), SCMP_SYS(pwrite64),
    SCMP_SYS(writev), SCMP_SYS(pwritev), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(ftruncate), SCMP_SYS(close),
    SCMP_SYS(dup),
    // Memory (mapped and protected only as data: see AddRules).
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
    // Its own limits: the address-space limit is lowered once the picture's size is known.
    SCMP_SYS(getrlimit), SCMP_SYS(setrlimit),
    // The clock, the processor count and the memory size (sysconf), random
    // bytes (hash seeds of the XML parser).
    SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
    SCMP_SYS(sysinfo), SCMP_SYS(sched_getaffinity), SCMP_SYS(getrandom),
    // Locks, its own signal handling and identity.
    SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack), SCMP_SYS(getpid), SCMP_SYS(gettid),
    // What a new thread of the C library sets up (the WebP decoder starts
    // one for larger pictures).
    SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
    // The end, of a thread and of the process.
    SCMP_SYS(exit), SCMP_SYS(exit_group)};

// Calls that decoders make and go on without, as on a locked-down system:
// the time zone's file (read by the service beforehand, see main.cpp; the C
// library also looks at its status, see OnRefusedCall), the processor list
// (sysconf then asks sched_getaffinity), and the program's own path and the
// current folder, which Exiv2 and the C library look up for the translations
// of Exiv2's error messages. Refused quietly: only other refusals are worth
// telling.
constexpr int kRefusedQuietly[] = {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
                                   SCMP_SYS(getcwd)};

// The fcntl commands allowed: reading a descriptor's flags and its
// close-on-exec flag, as the C library's stdio does (fdopen, freopen). No
// decoder was seen to make any fcntl call once confined (every format and
// coding of the tests' files, traced); every other command is refused and
// named, above all
// those that reach beyond the process: file locks and leases on the user's
// file, the owner and signal of its notices (which could kill another
// process of the user that opens the file), pipe sizes and seals.
constexpr scmp_datum_t kFcntlCommands[] = {F_GETFD, F_GETFL};

// Asked by the C library's stdio whether a descriptor is a terminal (its
// first output to standard output, which the service has on /dev/null, as
// when the JPEG XR codec prints), and of its size: answered as for a file
// that is none, quietly.
constexpr scmp_datum_t kTerminalQueries[] = {TCGETS, TIOCGWINSZ};

// Calls that no decoder makes: only code that has taken the process over
// would. The process ends at once, so that nothing it wrote is taken for a
// decoded picture.
constexpr int kHostile[] = {SCMP_SYS(execve),           SCMP_SYS(execveat),          SCMP_SYS(ptrace),
                            SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(personality)};

// A thread, never a process: clone's flags must hold every bit of a thread
// sharing everything with the process, may hold the bits that only set up
// the thread (its thread storage and the words that tell its id), and must
// hold no other bit: no new namespace, no vfork, no other parent, no process
// descriptor, no tracing, no exit signal. One masked comparison, so that the
// C library's pthread_create (which holds every signal back around clone,
// so that a trapped call there would end the process unnamed) passes
// whichever of the optional bits its version sets. The kernel reads only the
// lower 32 bits of the flags.
constexpr scmp_datum_t kThreadRequired = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD;
constexpr scmp_datum_t kThreadOptional =
    CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID;
constexpr scmp_datum_t kCloneFlagsChecked = 0xFFFFFFFFu & ~kThreadOptional;
constexpr int kClone3[] = {SCMP_SYS(clone3)};

// The signal's code for a call the filter trapped (the kernel's SYS_SECCOMP,
// which the C library's headers do not name).
constexpr int kTrappedCall = 1;

// The refused calls, each number once plus one (0: free), as the handler of
// SIGSYS records them while they are told (gTellRefusalsFromHere); any thread
// may record one.
constexpr int kRecordedCalls = 8;
std::atomic<int> refusedCalls[kRecordedCalls];
std::atomic<bool> telling{false};

void Record(int call)
{
    if (!telling.load())
        return;
    for (std::atomic<int>& slot : refusedCalls)
    {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, call + 1) || expected == call + 1)
            return;
    }
}

// The registers of a trapped call: its arguments and its result.
#if defined(__x86_64__)
constexpr int kArgument[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10};
greg_t& Argument(ucontext_t* context, int i)
{
    return context->uc_mcontext.gregs[kArgument[i]];
}
greg_t& Result(ucontext_t* context)
{
    return context->uc_mcontext.gregs[REG_RAX];
}
#elif defined(__aarch64__)
unsigned long long& Argument(ucontext_t* context, int i)
{
    return context->uc_mcontext.regs[i];
}
unsigned long long& Result(ucontext_t* context)
{
    return context->uc_mcontext.regs[0];
}
#else
#error "the decoder's confinement knows the registers of x86-64 and AArch64 only"
#endif

// The C library's fstat asks newfstatat for the status of the descriptor's
// own file (an empty path with AT_EMPTY_PATH), which is answered here by the
// fstat call; every path is refused, so that no file can be looked up. The
// path is read here, not by the kernel after a check, so nothing can change
// it in between.
bool AnswerDescriptorStatus(ucontext_t* context)
{
    const char* path = reinterpret_cast<const char*>(Argument(context, 1));
    const long flags = static_cast<long>(Argument(context, 3));
    if (!path || *path != '\0' || !(flags & AT_EMPTY_PATH))
        return false;
    const int saved = errno;
    const long status =
        syscall(SYS_fstat, static_cast<long>(Argument(context, 0)), static_cast<long>(Argument(context, 2)));
    Result(context) = status < 0 ? -errno : status;
    errno = saved;
    return true;
}

// The filter traps every call it does not know: the call fails with EPERM
// as it would have been refused, and is recorded for the loader. The status
// of a path is refused quietly, as opening it is.
void OnRefusedCall(int, siginfo_t* info, void* context)
{
    // Sent by another process: no call to answer.
    if (info->si_code != kTrappedCall)
        return;
    ucontext_t* registers = static_cast<ucontext_t*>(context);
    if (info->si_syscall == SYS_newfstatat && AnswerDescriptorStatus(registers))
        return;
    if (info->si_syscall != SYS_newfstatat)
        Record(info->si_syscall);
    Result(registers) = -EPERM;
}

std::string Failure(const char* step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

struct gFilter
{
    // Everything else is trapped (OnRefusedCall): the call fails with EPERM,
    // so that a library that looks for a setting goes on without it, and the
    // loader is told which call a decode that then failed was refused.
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_TRAP);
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

bool AddAll(scmp_filter_ctx context, uint32_t action, const int* calls, size_t count, std::string* reason)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!Succeeded(seccomp_rule_add(context, action, calls[i], 0), "seccomp_rule_add", reason))
            return false;
    }
    return true;
}

// One rule for `call` when its argument passes `comparison`.
bool AddRule(scmp_filter_ctx context, uint32_t action, int call, scmp_arg_cmp comparison, std::string* reason)
{
    return Succeeded(seccomp_rule_add(context, action, call, 1, comparison), "seccomp_rule_add", reason);
}

// The same for every decoding process: nothing in it names one. Signals to
// itself are refused too (abort() still ends the process, by a fault).
bool AddRules(scmp_filter_ctx context, std::string* reason)
{
    // Memory is mapped and protected as data only: code that has taken the
    // process over cannot make what it wrote executable.
    const scmp_datum_t executable = PROT_EXEC;
    // Limits of its own (process 0 is the caller), never another process's.
    const scmp_datum_t caller = 0;
    for (const scmp_datum_t command : kFcntlCommands)
    {
        if (!AddRule(context, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, command), reason))
            return false;
    }
    for (const scmp_datum_t query : kTerminalQueries)
    {
        if (!AddRule(context, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), SCMP_A1(SCMP_CMP_EQ, query), reason))
            return false;
    }
    return AddAll(context, SCMP_ACT_ALLOW, kAllowed, std::size(kAllowed), reason) &&
           AddAll(context, SCMP_ACT_ERRNO(EPERM), kRefusedQuietly, std::size(kRefusedQuietly), reason) &&
           AddAll(context, SCMP_ACT_KILL_PROCESS, kHostile, std::size(kHostile), reason) &&
           AddRule(context, SCMP_ACT_ALLOW, SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, executable, 0), reason) &&
           AddRule(context, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, executable, 0), reason) &&
           // Threads, never processes. clone3, whose flags lie in memory out
           // of the filter's sight, is answered as on a kernel without it:
           // the C library then calls clone.
           AddRule(context, SCMP_ACT_ALLOW, SCMP_SYS(clone),
                   SCMP_A0(SCMP_CMP_MASKED_EQ, kCloneFlagsChecked, kThreadRequired), reason) &&
           AddAll(context, SCMP_ACT_ERRNO(ENOSYS), kClone3, std::size(kClone3), reason) &&
           AddRule(context, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), SCMP_A0(SCMP_CMP_EQ, caller), reason);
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
    struct sigaction refused = {};
    refused.sa_sigaction = OnRefusedCall;
    refused.sa_flags = SA_SIGINFO;
    sigfillset(&refused.sa_mask);
    if (sigaction(SIGSYS, &refused, nullptr) != 0)
    {
        *reason = Failure("sigaction", errno);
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

void gTellRefusalsFromHere()
{
    telling = false;
    for (std::atomic<int>& slot : refusedCalls)
        slot = 0;
    telling = true;
}

std::string gRefusedCalls()
{
    std::string names;
    for (const std::atomic<int>& slot : refusedCalls)
    {
        const int call = slot.load() - 1;
        if (call < 0)
            break;
        char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call);
        names += (names.empty() ? "" : ", ") + (name ? std::string(name) : "system call " + std::to_string(call));
        std::free(name);
    }
    return names;
}
