#include "image/decode_time/process_times.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The fields of /proc/<pid>/stat after the process's name, which may hold
// anything, from its state on; null when they cannot be read.
const char* StatFields(pid_t pid, char (&text)[1024])
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int stat = open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0)
        return nullptr;
    std::memset(text, 0, sizeof text);
    const ssize_t length = read(stat, text, sizeof text - 1);
    close(stat);
    const char* name = length > 0 ? std::strrchr(text, ')') : nullptr;
    return name ? name + 1 : nullptr;
}

// A thread's line "<ns on a processor> <ns waiting on a run queue>
// <timeslices>"; false when it cannot be read.
bool ThreadSchedstat(pid_t pid, pid_t thread, uint64_t* runNs, uint64_t* waitNs)
{
    char path[96];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", static_cast<int>(pid), static_cast<int>(thread));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[128] = {};
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    unsigned long long run = 0, wait = 0;
    if (length <= 0 || std::sscanf(text, "%llu %llu", &run, &wait) != 2)
        return false;
    *runNs = run;
    *waitNs = wait;
    return true;
}

} // namespace

bool gProcessTimes(pid_t pid, double* userSeconds, double* systemSeconds)
{
    *userSeconds = *systemSeconds = 0.0;
    char text[1024];
    // User and system time are the 12th and 13th fields from the state on.
    const char* after = StatFields(pid, text);
    unsigned long long user = 0, system = 0;
    if (!after || std::sscanf(after, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return false;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return false;
    *userSeconds = static_cast<double>(user) / static_cast<double>(ticks);
    *systemSeconds = static_cast<double>(system) / static_cast<double>(ticks);
    return true;
}

bool gRunQueueWait::Read(pid_t pid, double* longestSeconds)
{
    *longestSeconds = 0.0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* tasks = opendir(path);
    if (!tasks)
        return false;
    // A kernel built without the accounting has no such file; one that has
    // it switched off writes zeros, also for a thread that has run.
    bool kept = false;
    uint64_t longestNs = 0;
    std::map<pid_t, uint64_t> seen;
    while (const dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        uint64_t runNs = 0, waitNs = 0;
        if (!ThreadSchedstat(pid, thread, &runNs, &waitNs) || (runNs == 0 && waitNs == 0))
            continue;
        kept = true;
        const auto last = m_threads.find(thread);
        const uint64_t before = last == m_threads.end() ? 0 : last->second;
        // Less than at the last look: a new thread under a number used before.
        longestNs = std::max(longestNs, waitNs >= before ? waitNs - before : waitNs);
        seen[thread] = waitNs;
    }
    closedir(tasks);
    // Only the threads that live: a number used again starts from nothing.
    if (kept)
        m_threads.swap(seen);
    *longestSeconds = static_cast<double>(longestNs) / 1e9;
    return kept;
}
