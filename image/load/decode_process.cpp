#include "image/load/decode_process.h"

#include "image/load/result_seal.h"
#include "image/answer/request_passing.h"
#include "image/decode_time/decode_time_limits.h"
#include "ktl/src/callback.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

constexpr char kDecoderName[] = "mezzotone-decode";
// How often the wait asks whether to go on.
constexpr int kProgressIntervalMs = 50;

// Set from the program's or a test's start-up, possibly before this file's
// own statics would be initialised: constructed on first use.
struct gDecodeSettings
{
    std::mutex mutex;
    std::string decoderPath;
    double timeLimit = 0.0;
    gDecoderUsage lastUsage;
};

gDecodeSettings& Settings()
{
    static gDecodeSettings settings;
    return settings;
}

// The running executable's folder, with its final slash; empty when the
// system does not tell it.
std::string ExecutableFolder()
{
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return std::string();
    const std::string executable(path.data(), static_cast<size_t>(length));
    const size_t slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
}

// Descriptors above the standard ones, so that no dup2 of the child's setup
// overwrites another before it is copied.
int HighCopy(int descriptor)
{
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
}

class gDescriptor
{
public:
    explicit gDescriptor(int descriptor = -1) : m_descriptor(descriptor)
    {
    }
    ~gDescriptor()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    gDescriptor(const gDescriptor&) = delete;
    gDescriptor& operator=(const gDescriptor&) = delete;
    int Get() const
    {
        return m_descriptor;
    }
    void Reset()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = -1;
    }
    int Release()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor;
    }

private:
    int m_descriptor;
};

struct gSpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    explicit gSpawnSetup(int socket)
    {
        if (posix_spawn_file_actions_init(&actions) != 0)
            return;
        if (posix_spawnattr_init(&attributes) != 0)
        {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGXCPU, SIGXFSZ, SIGUSR1,
                           SIGUSR2, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaddset(&defaults, signal);
        ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_adddup2(&actions, socket, kDecodeServiceDescriptor) == 0 &&
                posix_spawn_file_actions_addclosefrom_np(&actions, kDecodeServiceDescriptor + 1) == 0 &&
                posix_spawnattr_setflags(&attributes,
                                         POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                posix_spawnattr_setpgroup(&attributes, 0) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                posix_spawnattr_setsigdefault(&attributes, &defaults) == 0;
    }
    ~gSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    gSpawnSetup(const gSpawnSetup&) = delete;
    gSpawnSetup& operator=(const gSpawnSetup&) = delete;
};

const char* BaseName(const char* name)
{
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// A running decoding service (image/decoder/main.cpp): a child of this
// process, which ends when its socket's other end here closes.
struct gService
{
    int socket = -1;
    pid_t pid = -1;
    std::string program;
    // It sent something that was not asked for (a reply sent twice, one to
    // another request): it takes no further file.
    bool unrequested = false;
};

// Ends a service of this process and collects it.
void Discard(gService& service)
{
    if (service.socket >= 0)
        close(service.socket);
    if (service.pid > 0)
    {
        kill(service.pid, SIGKILL);
        while (waitpid(service.pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    service = gService();
}

bool Start(const std::string& program, gService* service)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    gDescriptor mine(pair[0]);
    gDescriptor theirs(pair[1]);
    gDescriptor handed(HighCopy(theirs.Get()));
    if (handed.Get() < 0)
        return false;
    gSpawnSetup setup(handed.Get());
    if (!setup.ready)
        return false;
    std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>("--serve"), nullptr};
    // Every library's symbols are bound as the service starts: bound on
    // first use instead, each decoding process would look them up again
    // (and copy the pages they are written to), since it is forked from a
    // service that never calls most of them.
    // The C library asks for huge pages for its large allocations: a decoder
    // fills bitmaps of hundreds of megabytes (FreeImage clears each one
    // first), which would otherwise fault in four kilobytes at a time.
    // The user's own tunables are kept, and win where they set the same.
    std::string tunables = "GLIBC_TUNABLES=" + gDecoderTunables(std::getenv("GLIBC_TUNABLES"));
    char* environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LC_ALL=C"),
                           const_cast<char*>("LD_BIND_NOW=1"), tunables.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, arguments.data(), environment) != 0)
        return false;
    service->socket = mine.Release();
    service->pid = pid;
    service->program = program;
    return true;
}

// Services waiting for their next file, so that loads on several threads each
// have one. A process forked from this one inherits the list but not the
// services (they are not its children, and the socket stays open here too):
// it starts its own.
constexpr size_t kIdleServices = 2;

struct gServicePool
{
    std::mutex mutex;
    std::vector<gService> idle;
    pid_t owner = 0;
};

gServicePool& Pool()
{
    // Never destroyed: a load may still run on another thread while the program ends.
    static gServicePool* pool = new gServicePool;
    return *pool;
}

// Whether the service has sent something since its last reply, or closed
// its end: either way it is not waiting for a request.
bool SentMore(const gService& service)
{
    pollfd more{service.socket, POLLIN, 0};
    return poll(&more, 1, 0) != 0;
}

bool Acquire(const std::string& program, gService* service)
{
    {
        gServicePool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.owner != getpid())
        {
            for (gService& inherited : pool.idle)
                close(inherited.socket);
            pool.idle.clear();
            pool.owner = getpid();
        }
        while (!pool.idle.empty())
        {
            *service = pool.idle.back();
            pool.idle.pop_back();
            // Looked at as it is taken: a reply it queued after its last one
            // (numbered as the next request will be) would be taken for that
            // request's, before its result is written.
            if (service->program == program && !SentMore(*service))
                return true;
            Discard(*service);
        }
    }
    return Start(program, service);
}

void Release(gService& service)
{
    if (service.unrequested)
    {
        Discard(service);
        return;
    }
    gServicePool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.owner == getpid() && pool.idle.size() < kIdleServices)
    {
        pool.idle.push_back(service);
        service = gService();
    }
    else
    {
        Discard(service);
    }
}

// The numbers of the requests, one for each decode of this process.
std::atomic<uint32_t> lastSequence{0};

// One reply from the service: Ours when it answers request `sequence` (its
// use then becomes the last decode's), Other for a reply to something else
// (ignored, and the service takes no further file), Broken when the socket
// gave no whole reply.
enum class gReplyRead
{
    Ours,
    Other,
    Broken
};

gReplyRead ReceiveReply(gService& service, uint32_t sequence, gDecodeReply* reply)
{
    *reply = gDecodeReply{};
    // A packet longer than a reply is no reply: MSG_TRUNC has its whole
    // length counted, not only what fits.
    ssize_t got;
    while ((got = recv(service.socket, reply, sizeof *reply, MSG_TRUNC)) < 0 && errno == EINTR)
    {
    }
    if (got != static_cast<ssize_t>(sizeof *reply))
        return gReplyRead::Broken;
    if (reply->sequence != sequence)
    {
        service.unrequested = true;
        return gReplyRead::Other;
    }
    gDecoderUsage usage;
    usage.userMicroseconds = reply->userMicroseconds;
    usage.systemMicroseconds = reply->systemMicroseconds;
    usage.peakBytes = reply->peakKilobytes > UINT64_MAX / 1024 ? UINT64_MAX : reply->peakKilobytes * 1024;
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().lastUsage = usage;
    return gReplyRead::Ours;
}

// Waits up to `milliseconds` for the reply to request `sequence`, past any
// other; false when none came whole in that time.
bool AwaitReply(gService& service, uint32_t sequence, int milliseconds, gDecodeReply* reply)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd readable{service.socket, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const gReplyRead read = ReceiveReply(service, sequence, reply);
        if (read != gReplyRead::Other)
            return read == gReplyRead::Ours;
    }
}

// Has the service end the decoding process and its group, and waits until it has.
// A service that does not answer within this time (stopped or stuck) is
// taken for broken and killed, which ends its decoding process too.
constexpr int kStopReplyMs = 5000;

bool AskServiceToStopDecode(gService& service, uint32_t sequence)
{
    gDecodeReply reply{};
    return send(service.socket, &kDecodeStop, 1, MSG_NOSIGNAL) == 1 &&
           AwaitReply(service, sequence, kStopReplyMs, &reply);
}

double FixedTimeLimit()
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    return Settings().timeLimit;
}

// Waits until the service replies to request `sequence`, `backstop` passes
// or a progress report answers false; the last two end the process. Gives
// the reply's wait status and how the process ended; `*healthy` tells whether
// the service can take another file.
gLoadFailure Wait(gService& service, uint32_t sequence, std::chrono::steady_clock::time_point backstop,
                  gDecodeReply* reply, bool* healthy)
{
    *healthy = true;
    for (;;)
    {
        if (std::chrono::steady_clock::now() >= backstop)
        {
            *healthy = false;
            return gLoadFailure::TooSlow;
        }
        pollfd readable{service.socket, POLLIN, 0};
        const int ready = poll(&readable, 1, kProgressIntervalMs);
        if (ready > 0)
        {
            const gReplyRead read = ReceiveReply(service, sequence, reply);
            if (read == gReplyRead::Other)
                continue;
            *healthy = read == gReplyRead::Ours;
            return *healthy ? gLoadFailure::None : gLoadFailure::DecoderFailed;
        }
        if (ready < 0 && errno != EINTR)
        {
            *healthy = false;
            return gLoadFailure::DecoderFailed;
        }
        if (ready == 0 && !gPipeLineProgress(1, 0))
        {
            *healthy = AskServiceToStopDecode(service, sequence);
            return gLoadFailure::Cancelled;
        }
    }
}

// The signals with which a process ends on a fault of its own.
bool IsFault(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string gDecoderTunables(const char* inherited)
{
    const std::string ours = "glibc.malloc.hugetlb=1";
    return inherited && *inherited ? ours + ":" + inherited : ours;
}

std::string gDecoderPath()
{
    {
        std::lock_guard<std::mutex> lock(Settings().mutex);
        if (!Settings().decoderPath.empty())
            return Settings().decoderPath;
    }
    // Without the executable's folder there is no decoder to run: never a
    // program of that name wherever the program happens to run.
    const std::string folder = ExecutableFolder();
    return folder.empty() ? std::string() : folder + kDecoderName;
}

void gSetDecoderPath(const char* path)
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().decoderPath = path ? path : "";
}

void gSetDecodeTimeLimit(double seconds)
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().timeLimit = seconds > 0.0 ? seconds : 0.0;
}

gDecoderUsage gLastDecoderUsage()
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    return Settings().lastUsage;
}

gLoadFailure gRunDecoder(int file, const char* name, uint64_t fileBytes, int* result, gAnnouncedPicture* announced)
{
    *result = -1;
    *announced = gAnnouncedPicture();
    // Only a program named by its whole path: a relative one would be looked
    // up in whatever folder the program runs in.
    const std::string program = gDecoderPath();
    if (program.empty() || program[0] != '/' || access(program.c_str(), X_OK) != 0)
        return gLoadFailure::NoDecoder;

    gDescriptor shared(memfd_create(kDecoderName, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (shared.Get() < 0)
    {
        if (errno == EMFILE || errno == ENFILE)
            return gLoadFailure::TooManyOpenFiles;
        return errno == ENOMEM ? gLoadFailure::OutOfMemory : gLoadFailure::NoDecoder;
    }

    // The service keeps the time; a fixed limit goes to it with the request,
    // in whole seconds.
    const double fixed = FixedTimeLimit();
    gDecodeRequest request{};
    request.cpuSeconds = static_cast<uint32_t>(std::min(std::ceil(fixed), 1000000.0));
    request.sequence = ++lastSequence;
    std::strncpy(request.name, BaseName(name ? name : ""), sizeof request.name - 1);

    // A service that ended while it waited (killed from outside) takes no
    // request: a fresh one is started once.
    gService service;
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt)
    {
        if (!Acquire(program, &service))
            return gLoadFailure::NoDecoder;
        sent = gSendDecodeRequest(service.socket, request, file, shared.Get());
        if (!sent)
            Discard(service);
    }
    if (!sent)
        return gLoadFailure::NoDecoder;

    const double allowed = request.cpuSeconds > 0 ? request.cpuSeconds : gLargestDecodeWait(fileBytes);
    const auto backstop = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long long>((allowed + kBackstopGraceSeconds) * 1000.0));
    gDecodeReply reply{};
    bool healthy = false;
    const gLoadFailure waited = Wait(service, request.sequence, backstop, &reply, &healthy);
    if (healthy)
        Release(service);
    else
        Discard(service);
    if (waited != gLoadFailure::None)
        return waited;
    if (reply.ending == static_cast<uint32_t>(gDecodeEnding::StoppedForTime))
        return gLoadFailure::TooSlow;
    // Ended by its service for what no decoder does: more threads than any
    // starts, or a format it does not have.
    if (reply.ending != static_cast<uint32_t>(gDecodeEnding::ByItself) &&
        reply.ending != static_cast<uint32_t>(gDecodeEnding::StoppedOnRequest))
        return gLoadFailure::DecoderFailed;
    const int status = reply.status;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return gLoadFailure::TooSlow;
    // The result grew past the file-size limit (the decoder checks before it
    // writes the pixels; this catches whatever else it writes).
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        return gLoadFailure::FileSizeLimit;
    // A decoder that crashed on the file most likely met damage. One that made a
    // call its confinement ends it for (one only a decoder taken over by the
    // file would make, or one trapped while it held every signal back) was
    // stopped by the confinement. Any other end is the decoder's own.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return gLoadFailure::CallRefused;
    if (WIFSIGNALED(status) && IsFault(WTERMSIG(status)))
        return gLoadFailure::DecoderCrashed;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return gLoadFailure::DecoderFailed;
    // Nothing may change or shorten the result while it is read.
    if (!gSealResult(shared.Get()))
        return gLoadFailure::DecoderFailed;
    *announced = gAnnouncedPicture{reply.announced != 0, reply.announcedWidth, reply.announcedHeight};
    *result = shared.Release();
    return gLoadFailure::None;
}
