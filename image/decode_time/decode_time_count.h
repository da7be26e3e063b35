#pragma once
// The seconds a decoding process could have run, which its time limits are
// counted in (decode_time_limits.h), kept from the looks its service takes at
// it, so that nothing the process does itself slows the count.
//
// Over each interval between two looks the count advances by the interval,
// less what one of the process's threads waited in it on a run queue for a
// processor that other work held, but never by less than the processor time
// the process used in the interval (up to the interval itself). A process
// starved of its processors by other work is so counted for little more
// than what it could run, however many threads it has, and an honest decode
// is not cut short on a busy computer; one whose own threads keep one
// another waiting uses a processor's worth of time meanwhile, and is counted
// at the clock's pace. The waits of several threads never add up: an
// interval is taken at most once, and so no wait counts past the clock.
//
// The kernel tells a thread's wait only when the thread gets a processor
// again, so a wait that spans several looks shows whole at the look after it
// ends. It is charged then to the intervals it spanned, each as far as the
// processor time used in it leaves room and no other wait took it; what falls
// to intervals already counted is taken from the count of the next ones,
// never below the processor time used in each. The count so never falls
// behind what each interval's own wait and processor time would give it,
// and keeps no wait it has not seen.

#include <deque>

// What the service reads of the decoding process at a look: the processor
// seconds it has used since its start (all its threads, also those that
// ended), and the longest a single thread of it was told to have waited on a
// run queue since the look before (process_times.h), when the kernel keeps
// that.
struct gProcessUse
{
    double processorSeconds = 0.0;
    double longestThreadWaitSeconds = 0.0;
    bool runQueueKnown = false;
};

class gDecodeTimeCount
{
public:
    // Takes a look at `clockSeconds` after the process's start, with what was
    // read of it (null: nothing could be read, as when it is ending), and
    // gives the count so far. A clock earlier than the last look's adds nothing.
    double Look(double clockSeconds, const gProcessUse* use);

    double Counted() const
    {
        return m_counted;
    }

private:
    // Takes `wait`, which ended at this look, from the intervals it spanned,
    // newest first; gives what it took from the newest one, this look's.
    double TakeWait(double wait);

    struct gInterval
    {
        double seconds;
        // What a wait may still take from it: the interval less the processor
        // time used in it, less the waits already charged to it.
        double open;
    };
    // The intervals of the last kWaitReachBackSeconds (decode_time_count.cpp),
    // oldest first.
    std::deque<gInterval> m_intervals;
    double m_intervalsSeconds = 0.0;
    double m_clock = 0.0;
    double m_counted = 0.0;
    double m_processorSeconds = 0.0;
    // Processor time read past the end of an interval, by the reading's
    // rounding, carried to the next.
    double m_processorCarried = 0.0;
    // Waits charged to intervals already counted, still to be taken from
    // the count.
    double m_owed = 0.0;
};
