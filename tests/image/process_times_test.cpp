// The processor time of a running process, and the time its threads waited
// for a processor, as the decoding deadline reads them.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "image/decode_time/process_times.h"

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

// Threads of a child that share one processor, each spinning until it has
// used this much processor time: each waits for the others meanwhile.
constexpr double kSpinSeconds = 0.3;
constexpr int kSpinners = 4;
int spun[2], releaseFirst[2], releaseOthers[2];

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void* SpinThenWait(void* release)
{
    while (ThreadSeconds() < kSpinSeconds)
    {
    }
    char word = 's';
    if (write(spun[1], &word, 1) != 1)
        return nullptr;
    return read(*static_cast<int*>(release), &word, 1) < 0 ? nullptr : release;
}

TEST(RunQueueWait, IsTheLongestThatOneThreadAddedSinceTheLookBefore)
{
    int told[2], asked[2];
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(pipe(asked), 0);
    const auto forked = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(told[0]);
        close(asked[1]);
        // The first thread only waits for the word of each step: what it
        // waited on a run queue is near nothing.
        cpu_set_t one;
        CPU_ZERO(&one);
        int processor = 0;
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            _exit(1);
        while (!CPU_ISSET(processor, &allowed))
            ++processor;
        CPU_SET(processor, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0 || pipe(spun) != 0 || pipe(releaseFirst) != 0 ||
            pipe(releaseOthers) != 0)
            _exit(1);
        pthread_t spinners[kSpinners];
        for (int i = 0; i < kSpinners; ++i)
        {
            if (pthread_create(&spinners[i], nullptr, SpinThenWait, i == 0 ? &releaseFirst[0] : &releaseOthers[0]) != 0)
                _exit(1);
        }
        char word;
        // All have spun: then one ends.
        for (int i = 0; i < kSpinners; ++i)
        {
            if (read(spun[0], &word, 1) != 1)
                _exit(1);
        }
        if (write(told[1], "1", 1) != 1 || read(asked[0], &word, 1) != 1)
            _exit(1);
        close(releaseFirst[1]);
        pthread_join(spinners[0], nullptr);
        if (write(told[1], "2", 1) != 1 || read(asked[0], &word, 1) < 0)
            _exit(1);
        _exit(0);
    }
    close(told[1]);
    close(asked[0]);
    char word = 0;
    gRunQueueWait waits;
    double allSpun = -1.0, oneEnded = -1.0;
    const bool spinning = read(told[0], &word, 1) == 1;
    const bool readWhileAll = waits.Read(child, &allSpun);
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - forked).count();
    const bool asked1 = write(asked[1], "1", 1) == 1;
    const bool ended = read(told[0], &word, 1) == 1;
    const bool readAfterEnd = waits.Read(child, &oneEnded);
    close(asked[1]);
    close(told[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(spinning && asked1 && ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(readWhileAll);
    ASSERT_TRUE(readAfterEnd);
    // The spinner that finished last waited while the others ran: at least
    // as long as one of them ran. No one thread waits longer than the child
    // has lived, though the threads' waits add up to several times that.
    EXPECT_GE(allSpun, kSpinSeconds);
    EXPECT_LE(allSpun, lived);
    // Each look tells only what is new: since the last one, the threads only
    // woke up to end, or waited for a word.
    EXPECT_LT(oneEnded, allSpun);

    // Gone and collected: nothing to read.
    double gone = -1.0;
    EXPECT_FALSE(gRunQueueWait().Read(child, &gone));
    EXPECT_EQ(gone, 0.0);
}

} // namespace
