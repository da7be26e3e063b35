#pragma once
// The processor time a running process has used so far, as the system
// accounts it in /proc/<pid>/stat.

#include <sys/types.h>

// User and system seconds of all the process's threads; false, with both 0,
// when they cannot be read (the process is gone, or /proc is not mounted).
bool gProcessTimes(pid_t pid, double* userSeconds, double* systemSeconds);
