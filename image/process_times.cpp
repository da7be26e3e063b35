#include "image/process_times.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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
