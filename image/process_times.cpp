#include "image/process_times.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

bool gProcessTimes(pid_t pid, double* userSeconds, double* systemSeconds)
{
    *userSeconds = *systemSeconds = 0.0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int stat = open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0)
        return false;
    char text[1024] = {};
    const ssize_t length = read(stat, text, sizeof text - 1);
    close(stat);
    // The fields after the name, which may hold anything, from its state on;
    // user and system time are the 12th and 13th of them.
    const char* after = length > 0 ? std::strrchr(text, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return false;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return false;
    *userSeconds = static_cast<double>(user) / static_cast<double>(ticks);
    *systemSeconds = static_cast<double>(system) / static_cast<double>(ticks);
    return true;
}
