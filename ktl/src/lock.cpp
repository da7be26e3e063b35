/*
 * Guards a mutex by scope, lets threads sleep until an event is set, and measures elapsed time
 * against a limit. The event's flag changes only under its own mutex, and its waiters recheck that
 * flag after each wake-up. Deadlines and the event's condition variable share the monotonic clock.
 */
#include "ktl/src/lock.h"

#include <ctime>

gScopedLock::gScopedLock(gReentrantMutex* mutex) : mutex(mutex)
{
    Lock();
}

gScopedLock::~gScopedLock()
{
    Unlock();
}

bool gScopedLock::Lock()
{
    // A repeated call must not lock again: the mutex is recursive and would count a second level
    // that the single Unlock leaves held.
    if (!locked)
        locked = mutex->Lock() == wxMUTEX_NO_ERROR;
    return locked;
}

void gScopedLock::Unlock()
{
    if (locked)
    {
        mutex->Unlock();
        locked = false;
    }
}

namespace
{

timespec DeadlineAfter(unsigned int milliseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // pthread_cond_timedwait rejects nanoseconds of 1000000000 or more. With 1500 ms added to 10 s
    // and 700000000 ns, the sum 11 s and 1200000000 ns becomes 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

gEvent::gEvent(bool initiallySet) : signalled(initiallySet)
{
    if (pthread_mutex_init(&mutex, nullptr) != 0)
        return;
    pthread_condattr_t attributes;
    bool conditionMade = false;
    if (pthread_condattr_init(&attributes) == 0)
    {
        // Condition variables default to the realtime clock, against which the monotonic deadlines
        // would be meaningless.
        conditionMade = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                        pthread_cond_init(&condition, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    if (conditionMade)
        usable = true;
    else
        pthread_mutex_destroy(&mutex);
}

gEvent::~gEvent()
{
    if (usable)
    {
        pthread_cond_destroy(&condition);
        pthread_mutex_destroy(&mutex);
    }
}

bool gEvent::Set()
{
    if (!usable || pthread_mutex_lock(&mutex) != 0)
        return false;
    signalled = true;
    pthread_cond_broadcast(&condition);
    pthread_mutex_unlock(&mutex);
    return true;
}

bool gEvent::Reset()
{
    if (!usable || pthread_mutex_lock(&mutex) != 0)
        return false;
    signalled = false;
    pthread_mutex_unlock(&mutex);
    return true;
}

bool gEvent::Wait(unsigned int milliseconds)
{
    Reset();
    // Reset has released the mutex, so a Set can land before this lock; the loop then sees the
    // flag and never sleeps.
    if (!usable || pthread_mutex_lock(&mutex) != 0)
        return false;

    const timespec deadline = DeadlineAfter(milliseconds);
    int result = 0;
    // The loop absorbs spurious wake-ups; a time-out still answers true when
    // the event was set at the last moment.
    while (!signalled && result == 0)
        result = milliseconds == 0 ? pthread_cond_wait(&condition, &mutex)
                                   : pthread_cond_timedwait(&condition, &mutex, &deadline);
    const bool wasSet = signalled;
    pthread_mutex_unlock(&mutex);
    return wasSet;
}

gTimeLimit::gTimeLimit(int limitMs)
{
    Restart(limitMs);
}

void gTimeLimit::Restart(int limitMs)
{
    limit = limitMs;
    stopWatch.Start(0);
}

bool gTimeLimit::IsExpired() const
{
    // Strictly greater: with a limit of 100, 100 ms is still within it and 101 ms is expired.
    return stopWatch.Time() > limit;
}
