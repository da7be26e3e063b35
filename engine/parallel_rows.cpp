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
    return std::clamp(cores, 1, 64);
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

    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(threads - 1));
    auto bandStart = [&](int band) {
        return firstRow + static_cast<int>(static_cast<long long>(rows) * band / threads);
    };
    int ranUpTo = bandStart(1);
    for (int band = 1; band < threads; ++band)
    {
        try
        {
            helpers.emplace_back(RunBand, std::cref(body), bandStart(band), bandStart(band + 1));
            ranUpTo = bandStart(band + 1);
        }
        catch (const std::system_error&)
        {
            break; // no more threads: the calling thread does the rest
        }
    }
    RunBand(body, firstRow, bandStart(1));
    if (ranUpTo < endRow)
        RunBand(body, ranUpTo, endRow);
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
    const int block = std::max(kProgressStep, gGetRowThreadCount() * kRowsPerThreadInBlock / kProgressStep * kProgressStep);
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
    RunBands(0, 2, [&](int firstTask, int endTask) {
        for (int task = firstTask; task < endTask; ++task)
            (task == 0 ? first : second)();
    });
}
