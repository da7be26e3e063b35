#include "image/decode_process.h"

#include "image/decoder/announcement.h"
#include "ktl/src/callback.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

constexpr char kDecoderName[] = "mezzotone-decode";
// The decoding time limit. Until the process announces the picture's size it
// only starts and reads a header. Then the work is about the pixels, counted
// in the process's processor time so that a computer busy with other work
// cuts no honest decode short: a 256-megapixel PNG takes some 15 s; reading
// the file adds a little. Whatever the file, the window waits no more than
// the longest limit.
constexpr double kHeaderSeconds = 20.0;
constexpr double kBaseSeconds = 10.0;
constexpr double kSecondsPerMegapixel = 0.15;
constexpr double kSecondsPerMegabyte = 0.01;
constexpr double kLongestSeconds = 90.0;
// How often the wait asks whether to go on.
constexpr int kProgressIntervalMs = 50;

// Set from the program's or a test's start-up, possibly before this file's
// own statics would be initialised: constructed on first use.
struct gDecodeSettings
{
    std::mutex mutex;
    std::string decoderPath;
    double timeLimit = 0.0;
};

gDecodeSettings& Settings()
{
    static gDecodeSettings settings;
    return settings;
}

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

    gSpawnSetup(int input, int result)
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
        ready = posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                posix_spawn_file_actions_adddup2(&actions, result, kDecodeResultDescriptor) == 0 &&
                posix_spawn_file_actions_addclosefrom_np(&actions, kDecodeResultDescriptor + 1) == 0 &&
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

// Ends the process group and collects the process. The group's number stays
// reserved until the process is collected, so no other group is hit.
void Stop(pid_t pid, int* status)
{
    kill(-pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR)
    {
    }
}

double FixedTimeLimit()
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    return Settings().timeLimit;
}

// The processor time a running process has used, all its threads; 0 when
// it cannot be read.
double ProcessorSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    gDescriptor stat(open(path, O_RDONLY | O_CLOEXEC));
    char text[1024] = {};
    const ssize_t length = stat.Get() >= 0 ? read(stat.Get(), text, sizeof text - 1) : -1;
    // The fields after the name, which may hold anything, from its state on;
    // user and system time are the 12th and 13th of them.
    const char* after = length > 0 ? std::strrchr(text, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return 0.0;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : 0.0;
}

std::chrono::steady_clock::duration Seconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// When the decoding process `pid`, started now, must have ended: set from
// the picture's size as soon as the process announces it in its result file,
// and at once when its work passes what that size needs.
class gDecodeDeadline
{
public:
    gDecodeDeadline(pid_t pid, int result, uint64_t fileBytes)
        : m_start(std::chrono::steady_clock::now()), m_pid(pid), m_result(result), m_fileBytes(fileBytes)
    {
    }
    std::chrono::steady_clock::time_point When()
    {
        const double fixed = FixedTimeLimit();
        if (fixed > 0.0)
            return m_start + Seconds(fixed);
        uint64_t width = 0, height = 0;
        if (!m_announced && gReadAnnouncement(m_result, &width, &height))
        {
            m_announced = true;
            m_work = gDecodeTimeLimit(m_fileBytes, true, width * height);
        }
        if (!m_announced)
            return m_start + Seconds(gDecodeTimeLimit(m_fileBytes, false, 0));
        if (ProcessorSeconds(m_pid) > m_work)
            return m_start;
        return m_start + Seconds(kLongestSeconds);
    }

private:
    std::chrono::steady_clock::time_point m_start;
    pid_t m_pid;
    int m_result;
    uint64_t m_fileBytes;
    double m_work = 0.0;
    bool m_announced = false;
};

// Waits until the process ends, the deadline passes or a progress report
// answers false; the last two stop the process.
gLoadFailure Wait(pid_t pid, gDecodeDeadline& deadlines, int* status)
{
    gDescriptor exitNotice(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (;;)
    {
        // Seen ended but not yet collected: whatever it left in its group goes too.
        siginfo_t ended{};
        const int asked = waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (asked == 0 && ended.si_pid == pid)
        {
            Stop(pid, status);
            return gLoadFailure::None;
        }
        if (asked != 0 && errno != EINTR)
        {
            Stop(pid, status);
            return gLoadFailure::DecoderFailed;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = deadlines.When();
        if (now >= deadline)
        {
            Stop(pid, status);
            return gLoadFailure::TooSlow;
        }
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int waitMs = static_cast<int>(std::min<long long>(left, kProgressIntervalMs));
        if (exitNotice.Get() >= 0)
        {
            pollfd notice{exitNotice.Get(), POLLIN, 0};
            if (poll(&notice, 1, waitMs) > 0)
                continue; // ended: collected at the top
        }
        else
        {
            // Kernels without process descriptors: short naps.
            const timespec nap{0, 2000000};
            nanosleep(&nap, nullptr);
            if (std::chrono::steady_clock::now() < now + std::chrono::milliseconds(waitMs))
                continue;
        }
        if (!gPipeLineProgress(1, 0))
        {
            Stop(pid, status);
            return gLoadFailure::Cancelled;
        }
    }
}

} // namespace

std::string gDecoderPath()
{
    {
        std::lock_guard<std::mutex> lock(Settings().mutex);
        if (!Settings().decoderPath.empty())
            return Settings().decoderPath;
    }
    return ExecutableFolder() + kDecoderName;
}

void gSetDecoderPath(const char* path)
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().decoderPath = path ? path : "";
}

double gDecodeTimeLimit(uint64_t fileBytes, bool announced, uint64_t pixels)
{
    {
        std::lock_guard<std::mutex> lock(Settings().mutex);
        if (Settings().timeLimit > 0.0)
            return Settings().timeLimit;
    }
    if (!announced)
        return kHeaderSeconds;
    if (pixels == 0)
        return kLongestSeconds; // a format whose header tells nothing
    const double seconds = kBaseSeconds + kSecondsPerMegapixel * static_cast<double>(pixels) / 1e6 +
                           kSecondsPerMegabyte * static_cast<double>(fileBytes) / (1024.0 * 1024.0);
    return std::min(seconds, kLongestSeconds);
}

void gSetDecodeTimeLimit(double seconds)
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().timeLimit = seconds > 0.0 ? seconds : 0.0;
}

gLoadFailure gRunDecoder(int file, const char* name, uint64_t fileBytes, int* result)
{
    *result = -1;
    const std::string program = gDecoderPath();
    if (access(program.c_str(), X_OK) != 0)
        return gLoadFailure::NoDecoder;

    gDescriptor shared(memfd_create(kDecoderName, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (shared.Get() < 0)
        return gLoadFailure::OutOfMemory;
    gDescriptor input(HighCopy(file));
    gDescriptor output(HighCopy(shared.Get()));
    if (input.Get() < 0 || output.Get() < 0)
        return gLoadFailure::Unreadable;
    gSpawnSetup setup(input.Get(), output.Get());
    if (!setup.ready)
        return gLoadFailure::NoDecoder;

    // The processor-time limit only backs the wall-clock one up.
    const double longest = std::max(gDecodeTimeLimit(fileBytes, true, 0), gDecodeTimeLimit(fileBytes, false, 0));
    const std::string cpuSeconds = std::to_string(static_cast<long long>(std::ceil(longest)) + 1);
    std::string baseName = BaseName(name ? name : "");
    std::vector<char*> arguments{const_cast<char*>(program.c_str()),    const_cast<char*>("--cpu-seconds"),
                                 const_cast<char*>(cpuSeconds.c_str()), const_cast<char*>("--"),
                                 const_cast<char*>(baseName.c_str()),   nullptr};
    char* environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LC_ALL=C"), nullptr};

    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, arguments.data(), environment) != 0)
        return gLoadFailure::NoDecoder;
    input.Reset();
    output.Reset();

    int status = 0;
    gDecodeDeadline deadline(pid, shared.Get(), fileBytes);
    const gLoadFailure waited = Wait(pid, deadline, &status);
    if (waited != gLoadFailure::None)
        return waited;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return gLoadFailure::TooSlow;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return gLoadFailure::DecoderFailed;
    // Nothing may change or shorten the result while it is read.
    if (fcntl(shared.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return gLoadFailure::DecoderFailed;
    *result = shared.Release();
    return gLoadFailure::None;
}
