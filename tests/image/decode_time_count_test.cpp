// The count a decode's time limits are kept in, from what the service reads
// of the decoding process at each look: the clock, less what one thread
// waited for a processor other work held, never less than the processor time
// used; a wait the kernel tells late is charged to the intervals it spanned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image/decode_time/decode_time_count.h"

namespace
{

// The service looks every 20 ms.
constexpr double kLook = 0.02;

// How a process uses its processors: what the service reads at look `look`,
// taken `seconds` after the process's start.
using gProcessBehaviour = gProcessUse (*)(int look, double seconds);

gProcessUse Use(double processorSeconds, double longestThreadWaitSeconds)
{
    gProcessUse use;
    use.processorSeconds = processorSeconds;
    use.longestThreadWaitSeconds = longestThreadWaitSeconds;
    use.runQueueKnown = true;
    return use;
}

// Every `looks` looks, the wait of one thread held back all that time but
// for the share `ran` it ran.
double WaitToldEvery(int look, int looks, double ran)
{
    return look > 0 && look % looks == 0 ? looks * kLook * (1.0 - ran) : 0.0;
}

gProcessUse Sleeps(int, double)
{
    return Use(0.0, 0.0);
}

// Beside busy work on its processor, at the lowest priority: it runs 3 ms
// every 200 ms, as its wait ends.
gProcessUse StarvedOfItsProcessor(int look, double)
{
    return Use(0.003 * (look / 10), WaitToldEvery(look, 10, 0.015));
}

// Four threads, each with a fifteenth of a processor.
gProcessUse FourThreadsOnAComputerBusyFifteenTimesOver(int look, double seconds)
{
    return Use(4.0 * seconds / 15.0, WaitToldEvery(look, 5, 1.0 / 15.0));
}

// Sixteen threads that spin on eight processors: each waits half the time.
gProcessUse SixteenThreadsSpinOnEightProcessors(int, double seconds)
{
    return Use(8.0 * seconds, kLook / 2.0);
}

// Sixteen threads that spin on one processor: at each look one tells that
// it waited while the other fifteen ran 3 ms each.
gProcessUse SixteenThreadsSpinOnOneProcessor(int, double seconds)
{
    return Use(seconds, 0.045);
}

// The same, with the processor time read as the kernel gives it: user and
// system time each in whole clock ticks.
gProcessUse SixteenThreadsSpinOnOneProcessorReadInTicks(int, double seconds)
{
    return Use(std::floor(70.0 * seconds) / 100.0 + std::floor(30.0 * seconds) / 100.0, 0.045);
}

gProcessUse SixteenThreadsSpinFor4SecondsThenSleep(int look, double seconds)
{
    return seconds <= 4.0 ? SixteenThreadsSpinOnOneProcessor(look, seconds) : Use(4.0, 0.0);
}

// Sixteen threads at the lowest priority beside busy work: each runs 3 ms
// a second, in turn, and tells the second it waited as it runs.
gProcessUse SixteenThreadsStarvedOfTheirProcessor(int look, double seconds)
{
    return Use(16 * 0.003 * seconds, look % 3 == 0 ? 0.997 : 0.0);
}

// One thread works for 10 s while another, held back all that time, tells
// its wait at the end; then both sleep.
gProcessUse AThreadWaitsWhileAnotherWorks(int, double seconds)
{
    return Use(std::min(seconds, 10.0), std::fabs(seconds - 10.0) < kLook / 2 ? 10.0 : 0.0);
}

// Its one thread, held back for `held` seconds, tells that wait at once; then sleeps.
template <int held> gProcessUse HeldBackFor(int, double seconds)
{
    return Use(0.0, std::fabs(seconds - held) < kLook / 2 ? held : 0.0);
}

// It sleeps for 5 s, works on its processor for 5 s, tells that one thread
// waited for 1 s, and sleeps again: that wait lies in the work, none in the
// sleep before it.
gProcessUse SleepsWorksThenTellsAWait(int, double seconds)
{
    return Use(std::clamp(seconds - 5.0, 0.0, 5.0), std::fabs(seconds - 10.0) < kLook / 2 ? 1.0 : 0.0);
}

// Eight threads spin on eight processors for 1 s; then its one thread is
// starved of its processor: what the eight used is no sign of what the
// one could run after.
gProcessUse EightThreadsSpinThenOneIsStarved(int look, double seconds)
{
    if (seconds <= 1.0)
        return SixteenThreadsSpinOnEightProcessors(look, seconds);
    const gProcessUse starved = StarvedOfItsProcessor(look - 50, seconds - 1.0);
    return Use(8.0 + starved.processorSeconds, starved.longestThreadWaitSeconds);
}

// As a process starved of its processor, on a kernel that keeps no
// run-queue wait.
gProcessUse StarvedWithoutRunQueueWait(int look, double seconds)
{
    gProcessUse use = StarvedOfItsProcessor(look, seconds);
    use.runQueueKnown = false;
    return use;
}

struct gCountCase
{
    const char* what;
    gProcessBehaviour behaviour; // null: nothing can be read of it
    double seconds;              // of the clock, looked at every kLook
    double counted;
    double within;
};

TEST(DecodeTimeCount, IsTheTimeAProcessCouldHaveRunWhateverItsThreadsDo)
{
    const gCountCase cases[] = {
        {"sleeps: the clock", Sleeps, 30.0, 30.0, 1e-6},
        {"cannot be read: the clock", nullptr, 30.0, 30.0, 1e-6},
        // Starved by other work: about what it ran, though the kernel tells
        // each wait only as it ends, ten looks later (and the last is still
        // owed).
        {"starved of its processor: what it ran", StarvedOfItsProcessor, 60.0, 0.9, 0.2},
        {"four threads starved fifteen times over: what they ran", FourThreadsOnAComputerBusyFifteenTimesOver, 60.0,
         16.0, 0.1},
        {"sixteen threads starved: what they ran", SixteenThreadsStarvedOfTheirProcessor, 60.0, 2.88, 0.1},
        // Threads that keep one another waiting use the processors they wait for.
        {"sixteen threads spin on eight processors: the clock", SixteenThreadsSpinOnEightProcessors, 30.0, 30.0, 1e-6},
        {"sixteen threads spin on one processor: the clock", SixteenThreadsSpinOnOneProcessor, 30.0, 30.0, 1e-6},
        {"sixteen threads spin on one processor, read in ticks: the clock", SixteenThreadsSpinOnOneProcessorReadInTicks,
         30.0, 30.0, 0.03},
        // No wait is kept for later.
        {"sixteen threads spin for 4 s, then sleep: the clock", SixteenThreadsSpinFor4SecondsThenSleep, 30.0, 30.0,
         1e-6},
        {"a thread waits while another works, then both sleep: the clock", AThreadWaitsWhileAnotherWorks, 20.0, 20.0,
         1e-6},
        // A wait told late is charged to the intervals it spanned.
        {"held back for 5 s, told at once, then sleeps: the rest", HeldBackFor<5>, 10.0, 5.0, kLook},
        // No further back than the wait itself, nor than 30 s.
        {"sleeps, works, tells a wait, sleeps: the clock", SleepsWorksThenTellsAWait, 15.0, 15.0, kLook},
        {"held back for 40 s, told at once, then sleeps: all but the last 30 s", HeldBackFor<40>, 80.0, 50.0, kLook},
        // Processor time read past an interval's end is carried no further than the reading's grain.
        {"eight threads spin for 1 s, then one is starved: what they ran", EightThreadsSpinThenOneIsStarved, 31.0, 1.65,
         0.2},
        {"starved, on a kernel without run-queue wait: the clock", StarvedWithoutRunQueueWait, 30.0, 30.0, 1e-6},
    };
    for (const gCountCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        gDecodeTimeCount count;
        double counted = 0.0, before = 0.0, clockBefore = 0.0, usedBefore = 0.0, firstOutOfStep = -1.0;
        const int looks = static_cast<int>(std::lround(c.seconds / kLook));
        for (int look = 1; look <= looks; ++look)
        {
            const double seconds = look * kLook;
            const gProcessUse use = c.behaviour ? c.behaviour(look, seconds) : gProcessUse();
            counted = count.Look(seconds, c.behaviour ? &use : nullptr);
            // Over each interval: never faster than the clock, and never
            // slower than the processor time read for it.
            const double interval = seconds - clockBefore;
            const double least = std::min(interval, use.processorSeconds - usedBefore);
            if (firstOutOfStep < 0.0 && (counted - before > interval + 1e-9 || counted - before < least - 1e-9))
                firstOutOfStep = seconds;
            before = counted;
            clockBefore = seconds;
            usedBefore = use.processorSeconds;
        }
        EXPECT_EQ(firstOutOfStep, -1.0) << "the interval that ends at this many seconds";
        EXPECT_NEAR(counted, c.counted, c.within);
    }
}

} // namespace
