#include "image/decoder/service.h"

#include "image/answer/request_passing.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/decoder/bounds/limits.h"
#include "image/decoder/result_pages.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

uint64_t Microseconds(const timeval& time)
{
    return static_cast<uint64_t>(time.tv_sec) * 1000000u + static_cast<uint64_t>(time.tv_usec);
}

// Kills the decoding process's group and collects the process, with its
// wait status and resource use; its number (and so its group's) stays
// reserved until then, so no other group is hit.
gDecodeReply KillAndCollect(pid_t pid)
{
    kill(-pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    gDecodeReply reply{};
    reply.status = status;
    reply.userMicroseconds = Microseconds(usage.ru_utime);
    reply.systemMicroseconds = Microseconds(usage.ru_stime);
    reply.peakKilobytes = usage.ru_maxrss > 0 ? static_cast<uint64_t>(usage.ru_maxrss) : 0;
    return reply;
}

// How often the service looks at the decoding process's announcement,
// processor time and threads: often, since a process that is not held to its
// thread limit (root's) starts thousands of threads a second.
constexpr int kLookIntervalMs = 20;

// The threads the process `pid` runs now (the 20th field of its
// /proc/<pid>/stat, the 18th after its name, which may hold anything); 0 when
// they cannot be read.
unsigned long ThreadsOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int stat = open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0)
        return 0;
    char text[1024] = {};
    const ssize_t length = read(stat, text, sizeof text - 1);
    close(stat);
    const char* name = length > 0 ? std::strrchr(text, ')') : nullptr;
    unsigned long threads = 0;
    if (!name || std::sscanf(name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %lu",
                             &threads) != 1)
        return 0;
    return threads;
}

// Waits until the decoding process ends, the loader says stop or `deadline`
// passes, and gives its wait status, use and how it ended; false, the
// process ended, when the loader is gone. Meanwhile the pages of its
// announced picture's pixels are allocated in its result file `result`.
bool Supervise(int socket, pid_t pid, int result, gDecodeDeadline& deadline, gDecodeReply* reply)
{
    bool loaderThere = true;
    gDecodeEnding ending = gDecodeEnding::ByItself;
    const int exitNotice = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    gResultPages pages(result);
    for (;;)
    {
        if (deadline.Passed(std::chrono::steady_clock::now()))
        {
            ending = deadline.Refused() ? gDecodeEnding::Misannounced : gDecodeEnding::StoppedForTime;
            break;
        }
        // The kernel holds an ordinary user's decoding process to its thread
        // limit (limits.h) only far above this; this ends one that started
        // more than any decoder, and one that is not held to it at all.
        if (ThreadsOf(pid) > kMaxDecoderThreads)
        {
            ending = gDecodeEnding::TooManyThreads;
            break;
        }
        uint64_t width = 0, height = 0;
        if (!deadline.Refused() && deadline.Announced(&width, &height))
            pages.Plan(width, height);
        pollfd watched[2] = {{socket, POLLIN, 0}, {exitNotice, POLLIN, 0}};
        // Kernels without process descriptors: a look at the process every
        // few milliseconds. While pages remain to allocate, the looks come
        // between their steps.
        const int interval = pages.Pending() ? 0 : exitNotice >= 0 ? kLookIntervalMs : 5;
        const int ready = poll(watched, exitNotice >= 0 ? 2 : 1, interval);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && watched[0].revents)
        {
            unsigned char word = 0;
            const ssize_t got = recv(socket, &word, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            {
                loaderThere = false;
                break;
            }
            if (got == 1 && word == kDecodeStop)
            {
                ending = gDecodeEnding::StoppedOnRequest;
                break;
            }
        }
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid)
            break;
        pages.AllocateSome();
    }
    // Ended, or to be ended: whatever it left in its group goes too.
    if (exitNotice >= 0)
        close(exitNotice);
    *reply = KillAndCollect(pid);
    // Nothing writes the file any more: what the process did not fill goes
    // before the loader maps it.
    pages.GiveBackPastEnd();
    reply->ending = static_cast<uint32_t>(ending);
    uint64_t width = 0, height = 0;
    reply->announced = deadline.Announced(&width, &height) ? 1 : 0;
    reply->announcedWidth = static_cast<uint32_t>(width);
    reply->announcedHeight = static_cast<uint32_t>(height);
    return loaderThere;
}

} // namespace

bool gReceiveDecodeJob(int socket, gDecodeJob* job)
{
    // A stop that crossed the reply of a decode that had just ended asks nothing.
    bool stray = false;
    while (!gReceiveDecodeRequest(socket, &job->request, &job->image, &job->result, &stray))
    {
        if (!stray)
            return false;
    }
    return true;
}

bool gServeDecodeJob(int socket, const gDecodeJob& job, gDecodeChild child, const void* context)
{
    const pid_t service = getpid();
    struct stat status;
    const uint64_t fileBytes = fstat(job.image, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    const double fixed = job.request.cpuSeconds;
    // The process starts under the processor time the largest picture may
    // take; its deadline lowers that to its own picture's once announced.
    gDecodeJob handed = job;
    handed.request.cpuSeconds = gOwnProcessorLimit(fixed > 0.0 ? fixed : gLargestDecodeProcessorLimit(fileBytes));
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        child(service, handed, context);
        _exit(1);
    }
    close(job.image);
    gDecodeReply reply{};
    if (pid < 0)
        reply.status = W_EXITCODE(1, 0);
    else
    {
        // Set here too: a stop before the child set it must still reach its group.
        setpgid(pid, pid);
        // The result file stays open here for the announcement.
        gDecodeDeadline deadline(job.result, pid, fileBytes, fixed, start);
        if (!Supervise(socket, pid, job.result, deadline, &reply))
        {
            close(job.result);
            return false;
        }
    }
    close(job.result);
    reply.sequence = job.request.sequence;
    return send(socket, &reply, sizeof reply, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
}
