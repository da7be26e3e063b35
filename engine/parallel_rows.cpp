#include "engine/parallel_rows.h"

#include "ktl/src/callback.h"

#include <sched.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> g_threadCount{0};

// Rows per thread in one block of the reporting loop: small enough that a
// progress callback is asked often, large enough to keep threads busy.
constexpr int kRowsPerThreadInBlock = 40;
constexpr int kProgressStep = 10;
// Bands per thread in one run of rows.
constexpr int kBandsPerThread = 4;
} // namespace

int gGetRowThreadCount()
{
    const int set = g_threadCount.load();
    if (set > 0)
        return set;
    // The processors this process may run on (a CPU set or container may
    // allow fewer than the machine has).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cores = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = CPU_COUNT(&allowed);
    if (cores <= 0)
        cores = static_cast<int>(std::thread::hardware_concurrency());
    // The row passes run short of memory bandwidth before they run short of
    // processors: on eight processors, six threads made a full-size render
    // as fast as eight and the preview's pass faster, with less processor
    // time in all. A quarter of the processors stay with the window, the
    // decoding process and the rest of the desktop.
    return std::clamp(cores - cores / 4, 1, 64);
}

void gSetRowThreadCount(int threads)
{
    g_threadCount.store(threads > 0 ? threads : 0);
}

namespace
{
// A band whose work throws (a row buffer that cannot be allocated) is left
// as it was: nothing may leave a thread function, and the callers' results
// are checked by rows, not by exceptions.
void RunBand(const gRowBandFunction& body, int firstRow, int endRow)
{
    try
    {
        body(firstRow, endRow);
    }
    catch (...)
    {
    }
}

void RunTask(const std::function<void()>& task)
{
    try
    {
        task();
    }
    catch (...)
    {
    }
}

// Rows are handed out in small bands from a shared counter rather than one
// fixed band per thread: a thread slowed down (other programs on its core,
// rows that cost more) simply takes fewer bands. Which thread computes a row
// never changes its result.
void RunBands(int firstRow, int endRow, const gRowBandFunction& body)
{
    const int rows = endRow - firstRow;
    if (rows <= 0)
        return;
    const int threads = std::min(gGetRowThreadCount(), rows);
    if (threads <= 1)
    {
        RunBand(body, firstRow, endRow);
        return;
    }

    const int bandRows = std::max(1, rows / (threads * kBandsPerThread));
    std::atomic<int> nextRow{firstRow};
    auto work = [&] {
        for (;;)
        {
            const int first = nextRow.fetch_add(bandRows);
            if (first >= endRow)
                return;
            RunBand(body, first, std::min(endRow, first + bandRows));
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int helper = 1; helper < threads; ++helper)
    {
        try
        {
            helpers.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break; // no more threads: the others take the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}
} // namespace

void gParallelRows(int rows, const gRowBandFunction& body)
{
    RunBands(0, rows, body);
}

bool gParallelRowsWithProgress(int rows, int total, const gRowBandFunction& body)
{
    const int block =
        std::max(kProgressStep, gGetRowThreadCount() * kRowsPerThreadInBlock / kProgressStep * kProgressStep);
    for (int first = 0; first < rows; first += block)
    {
        const int end = std::min(rows, first + block);
        for (int row = first; row < end; row += kProgressStep)
        {
            if (!gPipeLineProgress(total, row))
            {
                RunBands(first, row, body);
                return false;
            }
        }
        RunBands(first, end, body);
    }
    return true;
}

void gRunTogether(const std::function<void()>& first, const std::function<void()>& second)
{
    std::thread helper;
    if (gGetRowThreadCount() > 1)
    {
        try
        {
            helper = std::thread(RunTask, std::cref(second));
        }
        catch (const std::system_error&)
        {
            // no thread to spare: the calling thread runs both
        }
    }
    RunTask(first);
    if (helper.joinable())
        helper.join();
    else
        RunTask(second);
}
