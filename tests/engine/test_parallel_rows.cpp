// The row-parallel loops: every row exactly once on any number of threads,
// progress asked in row order on the calling thread, and a cancel that leaves
// exactly the rows from the refused one on.

#include "engine/parallel_rows.h"
#include "ktl/src/callback.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
class ThreadCount
{
public:
    explicit ThreadCount(int threads)
    {
        gSetRowThreadCount(threads);
    }
    ~ThreadCount()
    {
        gSetRowThreadCount(0);
    }
};

// The calling thread's processors as they were when it was made, given back
// when it goes, however the test ends (a failed assertion returns early):
// the tests after it run on all of them.
class AffinityKept
{
public:
    AffinityKept()
    {
        CPU_ZERO(&m_allowed);
        m_kept = sched_getaffinity(0, sizeof m_allowed, &m_allowed) == 0;
    }
    ~AffinityKept()
    {
        if (m_kept)
            sched_setaffinity(0, sizeof m_allowed, &m_allowed);
    }
    AffinityKept(const AffinityKept&) = delete;
    AffinityKept& operator=(const AffinityKept&) = delete;

    bool Kept() const
    {
        return m_kept;
    }
    const cpu_set_t& Allowed() const
    {
        return m_allowed;
    }

private:
    cpu_set_t m_allowed;
    bool m_kept = false;
};

// Counts the rows each band covers.
struct RowCounts
{
    explicit RowCounts(int rows) : counts(new std::atomic<int>[static_cast<size_t>(rows)]), rows(rows)
    {
        for (int i = 0; i < rows; ++i)
            counts[i] = 0;
    }
    void Band(int first, int end)
    {
        for (int row = first; row < end; ++row)
            ++counts[row];
    }
    int Of(int row) const
    {
        return counts[row].load();
    }

    std::unique_ptr<std::atomic<int>[]> counts;
    int rows;
};

// Answers false from the row `refuseAt` on, and records what it was asked and
// on which thread.
class Recorder : public gPipeLineCallBack
{
public:
    explicit Recorder(int refuseAt) : refuseAt(refuseAt)
    {
    }
    bool Progress(int, int done) override
    {
        asked.push_back(done);
        if (done < refuseAt)
            lastAllowed = done;
        onCallingThread = onCallingThread && std::this_thread::get_id() == caller;
        return done < refuseAt;
    }
    int refuseAt;
    std::vector<int> asked;
    std::thread::id caller = std::this_thread::get_id();
    bool onCallingThread = true;
    std::atomic<int> lastAllowed{-1};
};

TEST(ParallelRows, EveryRowRunsExactlyOnceOnAnyNumberOfThreads)
{
    for (int threads : {1, 2, 3, 8, 64})
        for (int rows : {0, 1, 5, 97, 1000})
        {
            ThreadCount count(threads);
            RowCounts seen(rows);
            gParallelRows(rows, [&](int first, int end) { seen.Band(first, end); });
            for (int row = 0; row < rows; ++row)
                ASSERT_EQ(seen.Of(row), 1) << threads << " threads, row " << row << " of " << rows;
        }
}

TEST(ParallelRows, ProgressIsAskedInRowOrderAndACancelLeavesTheRestUndone)
{
    for (int threads : {1, 3, 8, 64})
    {
        ThreadCount count(threads);
        const int rows = 1000;
        Recorder recorder(730);
        gPipeLineCallBack* previous = gSetPipeLineCallBack(&recorder);
        RowCounts seen(rows);
        // No row runs before the question that comes before it was answered.
        std::atomic<bool> ranAhead{false};
        const bool finished = gParallelRowsWithProgress(rows, rows, [&](int first, int end) {
            if (recorder.lastAllowed.load() < (end - 1) / 10 * 10)
                ranAhead = true;
            seen.Band(first, end);
        });
        gSetPipeLineCallBack(previous);
        EXPECT_FALSE(ranAhead.load()) << threads << " threads";

        EXPECT_FALSE(finished);
        EXPECT_TRUE(recorder.onCallingThread);
        std::vector<int> expected;
        for (int row = 0; row <= 730; row += 10)
            expected.push_back(row);
        EXPECT_EQ(recorder.asked, expected) << threads << " threads";
        for (int row = 0; row < rows; ++row)
            ASSERT_EQ(seen.Of(row), row < 730 ? 1 : 0) << threads << " threads, row " << row;
    }
}

// Unless set, one thread for each processor the process may run on: on a
// computer or in a container that allows some of its processors, those.
TEST(ParallelRows, TheThreadsAreTheProcessorsTheProcessMayRunOn)
{
    const AffinityKept kept;
    ASSERT_TRUE(kept.Kept());
    const cpu_set_t& allowed = kept.Allowed();
    EXPECT_EQ(gGetRowThreadCount(), std::min(CPU_COUNT(&allowed), 64));
    // The first one, two and three of them.
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < 3; ++cpu)
    {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        CPU_SET(cpu, &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(gGetRowThreadCount(), CPU_COUNT(&some));
    }
}

TEST(ParallelRows, RunTogetherRunsBothTasksTheFirstOnTheCallingThread)
{
    for (int threads : {1, 2, 8})
    {
        ThreadCount count(threads);
        std::atomic<int> first{0};
        std::atomic<int> second{0};
        std::thread::id firstThread;
        gRunTogether(
            [&] {
                ++first;
                firstThread = std::this_thread::get_id();
            },
            [&] { ++second; });
        EXPECT_EQ(first.load(), 1) << threads << " threads";
        EXPECT_EQ(firstThread, std::this_thread::get_id()) << "the first task runs on the calling thread";
        EXPECT_EQ(second.load(), 1) << threads << " threads";
    }
}
} // namespace
