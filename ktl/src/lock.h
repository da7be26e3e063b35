#ifndef KTL_LOCK_H
#define KTL_LOCK_H

// Synchronisation and timing: the recursive mutex the pipeline is, its scoped
// guard, the manual-reset wake-up event the pipeline's worker sleeps on, and a
// stopwatch with a limit.

#include <pthread.h>
#include <wx/stopwatch.h>
#include <wx/thread.h>

// A toolkit mutex that the thread holding it may lock again; each Lock is
// matched by one Unlock.
class gReentrantMutex : public wxMutex
{
public:
    gReentrantMutex() : wxMutex(wxMUTEX_RECURSIVE)
    {
    }
};

// Holds a gReentrantMutex for one scope on one thread; may release it and take
// it again in between, and releases it on destruction only if it still holds
// it.
class gScopedLock
{
public:
    explicit gScopedLock(gReentrantMutex* mutex);
    ~gScopedLock();

    gScopedLock(const gScopedLock&) = delete;
    gScopedLock& operator=(const gScopedLock&) = delete;

    // Takes the mutex unless this guard already holds it. False when the
    // toolkit refuses the lock: the guard then does not hold it.
    bool Lock();
    void Unlock();
    bool IsLocked() const
    {
        return locked;
    }

private:
    bool locked = false;
    gReentrantMutex* mutex;
};

// A manual-reset event: once set it stays set, waking every waiter, until it is
// reset. Waits run against the monotonic clock, so a change of the wall clock
// neither shortens nor stretches them.
class gEvent
{
public:
    explicit gEvent(bool initiallySet = false);
    virtual ~gEvent();

    gEvent(const gEvent&) = delete;
    gEvent& operator=(const gEvent&) = delete;

    // Both answer false only when the event could not be used.
    virtual bool Set();
    virtual bool Reset();

    // Resets the event first (through Reset), then waits until it is set, for
    // at most the given milliseconds (0: without a limit). A Set that landed
    // before the call is therefore wiped out. True when the event was set;
    // false when the time ran out or the wait failed.
    virtual bool Wait(unsigned int milliseconds);

private:
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool signalled;
    bool usable = false;
};

// A stopwatch that runs from construction, with a limit in milliseconds.
class gTimeLimit
{
public:
    explicit gTimeLimit(int limitMs);

    // Stores the new limit and restarts the stopwatch from 0.
    void Restart(int limitMs);

    // True once more milliseconds than the limit have passed since the last
    // start of the stopwatch.
    bool IsExpired() const;

    // The stopwatch alone may be restarted (its own Start), keeping the limit.
    wxStopWatch& GetStopWatch()
    {
        return stopWatch;
    }

private:
    wxStopWatch stopWatch;
    int limit = 0;
};

// Kept for the system counters' interface; it holds and does nothing.
class gSystemCounter
{
public:
    virtual ~gSystemCounter()
    {
    }
};

#endif
