#include "engine/parallel_rows.h"

#include "ktl/src/callback.h"

#include <sched.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> g_threadCount{0};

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
    // Every processor: on eight, a full-size render and save of a
    // 20-megapixel photograph took 377 ms with eight threads, 386 with seven
    // and 417 with six (medians of 30 alternating runs), and the preview's
    // pass was faster with eight as well. The window's thread, which only
    // shows progress meanwhile, still gets its turns.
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

// `threads` - 1 threads running `work` beside the calling thread, or fewer
// when no more can be made: the others take the rest.
std::vector<std::thread> StartHelpers(int threads, const std::function<void()>& work)
{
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
            break;
        }
    }
    return helpers;
}

void JoinAll(std::vector<std::thread>& helpers)
{
    for (std::thread& helper : helpers)
        helper.join();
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

    std::vector<std::thread> helpers = StartHelpers(threads, work);
    work();
    JoinAll(helpers);
}
} // namespace

void gParallelRows(int rows, const gRowBandFunction& body)
{
    RunBands(0, rows, body);
}

namespace
{
// The rows of a progress-reporting loop, handed out by the calling thread as
// it asks about them: a row is taken only once the progress before it was
// asked, and the threads keep working while the calling thread asks, with no
// pause between blocks of rows.
class gReleasedRows
{
public:
    gReleasedRows(int rows, int bandRows) : rows(rows), bandRows(bandRows)
    {
    }

    // The next band of released rows: false once every row was taken, or
    // the released ones after a stop. Waits while the calling thread has not
    // released more.
    bool Take(int* first, int* end)
    {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return next < releasedEnd || done; });
        return TakeHeld(first, end);
    }

    // For the calling thread: a band when one is released and free now.
    bool TakeIfFree(int* first, int* end)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return TakeHeld(first, end);
    }

    // Rows released but not yet taken.
    int Waiting()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return releasedEnd - next;
    }

    void Release(int end)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            releasedEnd = end;
            done = done || end >= rows;
        }
        released.notify_all();
    }

    // No more rows will be released: the threads end once the released
    // ones are taken.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
        }
        released.notify_all();
    }

private:
    // Take's work, with the lock held.
    bool TakeHeld(int* first, int* end)
    {
        if (next >= releasedEnd)
            return false;
        *first = next;
        *end = std::min(releasedEnd, next + bandRows);
        next = *end;
        return true;
    }

    const int rows;
    const int bandRows;
    std::mutex mutex;
    std::condition_variable released;
    int next = 0;
    int releasedEnd = 0;
    bool done = false;
};

// The serial loop: progress before every tenth row, then the rows up to the
// next question.
bool SerialRowsWithProgress(int rows, int total, const gRowBandFunction& body)
{
    for (int row = 0; row < rows; row += kProgressStep)
    {
        if (!gPipeLineProgress(total, row))
            return false;
        RunBand(body, row, std::min(rows, row + kProgressStep));
    }
    return true;
}
} // namespace

bool gParallelRowsWithProgress(int rows, int total, const gRowBandFunction& body)
{
    if (rows <= 0)
        return true;
    const int threads = std::min(gGetRowThreadCount(), (rows + kProgressStep - 1) / kProgressStep);
    if (threads <= 1)
        return SerialRowsWithProgress(rows, total, body);

    // A band is the rows between two questions; the calling thread keeps
    // this many released ahead of the threads, so that none waits for it.
    const int bandRows = kProgressStep;
    const int lead = threads * bandRows * kBandsPerThread;
    gReleasedRows handOut(rows, bandRows);
    auto work = [&] {
        int first = 0;
        int end = 0;
        while (handOut.Take(&first, &end))
            RunBand(body, first, end);
    };
    std::vector<std::thread> helpers = StartHelpers(threads, work);

    bool finished = true;
    int releasedEnd = 0;
    while (releasedEnd < rows)
    {
        // Ask about rows until enough are released, then take a band too.
        const int askUntil = std::min(rows, releasedEnd + lead - handOut.Waiting());
        bool refused = false;
        while (releasedEnd < askUntil)
        {
            if (!gPipeLineProgress(total, releasedEnd))
            {
                refused = true;
                break;
            }
            releasedEnd = std::min(rows, releasedEnd + kProgressStep);
        }
        handOut.Release(releasedEnd);
        if (refused)
        {
            finished = false;
            break;
        }
        int first = 0;
        int end = 0;
        if (handOut.TakeIfFree(&first, &end))
            RunBand(body, first, end);
    }
    handOut.Stop();
    work();
    JoinAll(helpers);
    return finished;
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
