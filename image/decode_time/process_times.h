#pragma once
// What a running process has had of the computer's processors so far, as the
// system accounts it: the processor time it used (/proc/<pid>/stat) and the
// time its threads waited on a run queue for a processor that other work held
// (/proc/<pid>/task/<tid>/schedstat).

#include <sys/types.h>

#include <cstdint>
#include <map>

// User and system seconds of all the process's threads; false, with both 0,
// when they cannot be read (the process is gone, or /proc is not mounted).
bool gProcessTimes(pid_t pid, double* userSeconds, double* systemSeconds);

// The longest run-queue wait that any one of a process's threads added since
// the look before, as read by successive looks at one process. The kernel
// tells a thread's wait only when the thread next gets a processor, and keeps
// it only while the thread lives (the process's own schedstat is its first
// thread's): each thread's wait is kept here from look to look, so that each
// look tells only what is new, and a thread that ends takes away only what it
// waited since the look before.
class gRunQueueWait
{
public:
    // Looks at `pid` again; false, with 0, when no thread's wait could be
    // read: no /proc, the process gone, or a kernel that keeps no such wait
    // (the files are missing, or hold nothing but zeros).
    bool Read(pid_t pid, double* longestSeconds);

private:
    // Each living thread's wait at the last look, in nanoseconds.
    std::map<pid_t, uint64_t> m_threads;
};
