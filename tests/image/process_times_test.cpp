// The processor time of a running process as the decoding deadline reads it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "image/process_times.h"

namespace
{

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

TEST(ProcessTimes, AreTheUserAndSystemTimeTheProcessHasUsed)
{
    int report[2], hold[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Clearly more user time than system time, and some of both; then
        // tells what it used and waits, using no more, until the test is done.
        close(report[0]);
        close(hold[1]);
        rusage usage{};
        volatile unsigned sum = 0;
        do
        {
            for (unsigned i = 0; i < 1000000; ++i)
                sum = sum + i;
            getrusage(RUSAGE_SELF, &usage);
        } while (Seconds(usage.ru_utime) < 0.4);
        do
        {
            for (int i = 0; i < 1000; ++i)
                syscall(SYS_getppid);
            getrusage(RUSAGE_SELF, &usage);
        } while (Seconds(usage.ru_stime) < 0.15);
        const double used[2] = {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
        if (write(report[1], used, sizeof used) != static_cast<ssize_t>(sizeof used))
            _exit(1);
        char word;
        _exit(read(hold[0], &word, 1) < 0 ? 1 : 0);
    }
    close(report[1]);
    close(hold[0]);
    double used[2] = {};
    const bool told = read(report[0], used, sizeof used) == static_cast<ssize_t>(sizeof used);
    double user = -1.0, system = -1.0;
    const bool known = gProcessTimes(child, &user, &system);
    close(hold[1]);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(told);
    ASSERT_TRUE(known);
    // Within a few clock ticks of what the process itself counted.
    EXPECT_NEAR(user, used[0], 0.05);
    EXPECT_NEAR(system, used[1], 0.05);

    // Gone and collected: nothing to read.
    EXPECT_FALSE(gProcessTimes(child, &user, &system));
    EXPECT_EQ(user + system, 0.0);
}

} // namespace
