#include "ktl/src/lock.h"
#include "tests/support/hang_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long ElapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// Whether another thread could take the mutex right now (a recursive mutex
// always lets its holder in, so the question must come from elsewhere).
bool FreeForOthers(gReentrantMutex& mutex)
{
    bool free = false;
    std::thread other([&] {
        if (mutex.TryLock() == wxMUTEX_NO_ERROR)
        {
            free = true;
            mutex.Unlock();
        }
    });
    other.join();
    return free;
}

// An event whose Wait cannot clear it: shows whether it is still set, and
// counts how often Wait resets through the virtual operation.
class StickyEvent : public gEvent
{
public:
    bool Reset() override
    {
        ++resets;
        return true;
    }
    int resets = 0;
};

// Counts the resets with which waiters enter Wait, once each reset is over:
// from then on a Set can no longer be wiped out by that waiter. (Counting
// before the reset would let a waiter that was counted but not yet reset
// clear the Set and sleep through it.)
class CountingEvent : public gEvent
{
public:
    bool Reset() override
    {
        const bool done = gEvent::Reset();
        ++resets;
        return done;
    }

    // Until the given number of waiters are past their reset.
    void AwaitResets(int count) const
    {
        while (resets < count)
            std::this_thread::sleep_for(milliseconds(1));
    }

    std::atomic<int> resets{0};
};

} // namespace

TEST(ScopedLock, UnlockReleasesOnlyWhatTheGuardHolds)
{
    gReentrantMutex mutex;
    mutex.Lock(); // held once outside any guard
    {
        gScopedLock guard(&mutex);
        EXPECT_TRUE(guard.IsLocked());
        guard.Unlock();
        guard.Unlock(); // unlocks once only
        EXPECT_FALSE(guard.IsLocked());
        EXPECT_FALSE(FreeForOthers(mutex));
    } // destroying an unlocked guard does not unlock again
    EXPECT_FALSE(FreeForOthers(mutex));
    mutex.Unlock();
    EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(ScopedLock, LocksAgainAfterUnlockAndReleasesOnDestruction)
{
    gReentrantMutex mutex;
    {
        gScopedLock guard(&mutex);
        guard.Unlock();
        EXPECT_TRUE(FreeForOthers(mutex));
        EXPECT_TRUE(guard.Lock());
        EXPECT_TRUE(guard.Lock()); // already held: no second lock
        EXPECT_FALSE(FreeForOthers(mutex));
    }
    EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(ScopedLock, HolderCanNestASecondGuard)
{
    gReentrantMutex mutex;
    gScopedLock outer(&mutex);
    {
        gScopedLock inner(&mutex); // must not block
        EXPECT_TRUE(inner.IsLocked());
    }
    EXPECT_FALSE(FreeForOthers(mutex)) << "the outer guard still holds it";
    outer.Unlock();
    EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(Event, WaitWithoutLimitBlocksUntilSet)
{
    // The setter waits for the waiter's reset, so a waiter slow to arrive
    // cannot wipe the Set out and sleep for ever.
    CountingEvent event;
    std::atomic<bool> setterDone{false};
    const Clock::time_point start = Clock::now();
    std::thread setter([&] {
        event.AwaitResets(1);
        std::this_thread::sleep_for(milliseconds(100));
        setterDone = true;
        event.Set();
    });
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(setterDone.load());
    EXPECT_GE(ElapsedMs(start), 90);
    setter.join();
}

TEST(Event, SetBeforeWaitIsWipedOutAndTheWaitTimesOut)
{
    for (bool initiallySet : {false, true})
    {
        gEvent event(initiallySet);
        event.Set();
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(event.Wait(300));
        EXPECT_GE(ElapsedMs(start), 295);
    }
}

// Each wait's limit is the hang limit: one that ends before it was woken,
// not timed out, whatever the machine's load.
TEST(Event, SetDuringWaitWakesAtOnceAndStaysSet)
{
    StickyEvent event;
    const Clock::time_point start = Clock::now();
    std::thread setter([&] {
        std::this_thread::sleep_for(milliseconds(100));
        event.Set();
    });
    EXPECT_TRUE(event.Wait(testsupport::kHangMilliseconds));
    const long waited = ElapsedMs(start);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, testsupport::kHangMilliseconds);
    setter.join();
    EXPECT_EQ(event.resets, 1) << "Wait resets through the virtual operation";

    // Manual reset: nothing cleared it, so a further wait returns at once.
    const Clock::time_point again = Clock::now();
    EXPECT_TRUE(event.Wait(testsupport::kHangMilliseconds));
    EXPECT_LT(ElapsedMs(again), testsupport::kHangMilliseconds);
}

TEST(Event, OneSetWakesEveryWaiter)
{
    CountingEvent event;
    std::atomic<int> woken{0};
    std::thread waiters[3];
    for (std::thread& t : waiters)
        t = std::thread([&] {
            if (event.Wait(testsupport::kHangMilliseconds))
                ++woken;
        });
    event.AwaitResets(3);
    event.Set();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken, 3);
}

TEST(TimeLimit, ExpiresOnlyOnceTheLimitIsExceeded)
{
    gTimeLimit limit(1000);
    EXPECT_FALSE(limit.IsExpired());

    // Paused at a known elapsed time, the stopwatch shows the boundary exactly.
    // Starting and pausing are two calls, so a thread descheduled between them
    // pauses a millisecond or more late: such a try is repeated, and the check
    // is made only on a stopwatch that shows exactly the wanted time.
    wxStopWatch& watch = limit.GetStopWatch();
    const auto pauseAt = [&watch](long elapsedMs) {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            watch.Start(elapsedMs);
            watch.Pause();
            if (watch.Time() == elapsedMs)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pauseAt(500));
    EXPECT_FALSE(limit.IsExpired());
    ASSERT_TRUE(pauseAt(1000));
    EXPECT_FALSE(limit.IsExpired()) << "equal to the limit is not past it";
    ASSERT_TRUE(pauseAt(1001));
    EXPECT_TRUE(limit.IsExpired());
    watch.Resume();

    limit.Restart(5000);
    EXPECT_FALSE(limit.IsExpired()) << "restarting counts from 0 with the new limit";
    limit.Restart(20);
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_TRUE(limit.IsExpired());
}
