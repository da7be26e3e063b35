#include "image/decode_time/decode_time_count.h"

#include <algorithm>

namespace
{

// How far back a wait told at one look may be charged. The scheduler gives
// every runnable thread a turn within a fraction of a second, even at the
// lowest priority beside several busy ones; what a longer wait holds past
// this is not charged.
constexpr double kWaitReachBackSeconds = 30.0;

// The processor time is read in clock ticks (1/100 s), user and system time
// each rounded down: a reading may fall short of the time used by up to two
// ticks, which the next one holds. What one interval's reading holds past its
// length is carried to the next interval, up to that much.
constexpr double kProcessorReadingGrain = 0.02;

} // namespace

double gDecodeTimeCount::TakeWait(double wait)
{
    double taken = 0.0;
    double newest = 0.0;
    for (auto interval = m_intervals.rbegin(); interval != m_intervals.rend() && wait > 0.0; ++interval)
    {
        // An interval the wait spans whole may give all it has open; the
        // oldest, as much of it as the wait reaches.
        const double take = std::min(interval->open, wait);
        interval->open -= take;
        if (interval == m_intervals.rbegin())
        {
            // The thread told its wait because it ran since: at the end of
            // this interval, in the part its processor time fills.
            newest = take;
            wait -= interval->open + take;
        }
        else
        {
            taken += take;
            wait -= interval->seconds;
        }
    }
    m_owed += taken;
    return newest;
}

double gDecodeTimeCount::Look(double clockSeconds, const gProcessUse* use)
{
    const double seconds = std::max(0.0, clockSeconds - m_clock);
    m_clock = std::max(m_clock, clockSeconds);

    double used = 0.0;
    if (use && use->processorSeconds > m_processorSeconds)
    {
        used = use->processorSeconds - m_processorSeconds;
        m_processorSeconds = use->processorSeconds;
    }
    const double backed = std::min(seconds, used + m_processorCarried);
    m_processorCarried = std::min(kProcessorReadingGrain, used + m_processorCarried - backed);

    m_intervals.push_back(gInterval{seconds, seconds - backed});
    m_intervalsSeconds += seconds;
    const double waited = use && use->runQueueKnown ? TakeWait(use->longestThreadWaitSeconds) : 0.0;
    const double repaid = std::min(m_owed, m_intervals.back().open);
    m_owed -= repaid;
    m_counted += seconds - waited - repaid;

    while (m_intervals.size() > 1 && m_intervalsSeconds - m_intervals.front().seconds >= kWaitReachBackSeconds)
    {
        m_intervalsSeconds -= m_intervals.front().seconds;
        m_intervals.pop_front();
    }
    return m_counted;
}
