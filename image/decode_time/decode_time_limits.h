#pragma once
// How long a decoding process (image/decoder) may take, as the service that
// forked it keeps the time (image/decoder/service.cpp): the service knows the
// process from the fork, reads its processor time itself and takes from the
// process only the picture it announces (image/answer/announcement.h).
//
// Time is counted as the time the process could have run (decode_time_count.h):
// the clock, less what one of its threads waited on a run queue for a
// processor that other work held, and never less than the processor time it
// used. A computer busy on every processor so slows the count down with the
// decode, and cuts no honest decode short however busy it is, while nothing
// the process does itself slows it; time the process sleeps, or waits for
// the disk or for swap, counts in full. A kernel that keeps no run-queue wait
// has the clock counted, as it stands (see kLeastProcessorShare for the one
// rule that then differs).
//
// Until it announces its picture the process only starts and reads a header,
// which a fixed count of seconds bounds. From then on two bounds hold, both
// set once from the announced picture: its processor time (all its threads),
// enough for the picture's format and size on a processor three times slower
// than the one the rates were measured on; and the whole wait, a few times
// that, so that a process that works a little now and then, or sleeps, is
// ended all the same. A process that uses a small share of the time it could
// have run, for long, is taken for stuck sooner. A format the decoder does
// not have is no picture it decodes: its announcement ends the process at
// once.

#include "image/decode_time/decode_time_count.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>

// Seconds to start and announce the picture.
constexpr double kHeaderSeconds = 20.0;

// After the announcement, a decoding process must use at least this share of
// the time it could have run (as counted, decode_time_count.h) over each
// window of this many such seconds, or it is taken for stuck: stopped,
// waiting for something that never comes, or working a little now and then
// only to hold the window up. A decoder works without pause, save while it
// waits for the file's pages (a slow disk or network) or for swap, which is
// time it could have run: a fifth lets it wait four times as long as it
// works (a 24-bit BMP, decoded at some 80 MB of file a processor second,
// keeps it while its file is read at 16 MB/s or faster), and still ends a
// process that keeps 6 % of a processor busy, or works three seconds a
// minute, within one window.
constexpr double kStallWindowSeconds = 60.0;
constexpr double kLeastShareOfRunnableTime = 0.2;
// Where the run-queue wait cannot be read, the share asked is of the clock,
// and so must leave room for a computer busy on every processor: an honest
// decode there still gets far more than this (twenty processes that never
// sleep on each processor would leave it 5 %).
constexpr double kLeastProcessorShare = 0.05;

// The whole wait after the announcement, in seconds: this many times the
// processor seconds the picture may use, and never less than the least wait
// (a small picture's decode that starts slowly, with its pages read from a
// slow disk). Without the run-queue wait, this is of the clock, and then a
// decode that gets a third of a processor on a busy computer still ends
// within it.
constexpr double kWaitPerProcessorSecond = 3.0;
constexpr double kLeastWaitSeconds = 30.0;

// A picture whose header tells no size is counted as kUnknownSizePixels
// (image/answer/decode_result.h) in its time.

// The margins around these bounds, each kept by another party. The decoding
// process's own limit of processor time (RLIMIT_CPU, see gOwnProcessorLimit)
// lies past the service's deadline, so that the deadline, which tells why,
// comes first; its hard limit, the kill, lies past the soft one, SIGXCPU.
// The loader waits for the service's reply a grace past the longest the
// service lets a process run, then takes the service for stuck (a look at
// its answer, its stop and collecting the process fit well within it).
constexpr unsigned kOwnLimitPastDeadlineSeconds = 1;
constexpr unsigned kKillPastSignalSeconds = 1;
constexpr double kBackstopGraceSeconds = 30.0;

// The soft limit of processor time (RLIMIT_CPU, whole seconds) a decoding
// process is held to when the service's deadline for it is `seconds` of
// processor time; its hard limit is kKillPastSignalSeconds more.
unsigned gOwnProcessorLimit(double seconds);

// Whether `format` is one of FreeImage's formats (FREE_IMAGE_FORMAT) that the
// decoder has, and so has a rate.
bool gKnownDecodeFormat(int format);

// Processor seconds the decoding process may use in all for a picture of
// `pixels` in FreeImage's format `format` (FREE_IMAGE_FORMAT; any other
// number: the slowest format's, for the bounds that hold whatever is
// announced) from a file of `fileBytes`; 0 pixels: the header told nothing,
// and the ceiling for a picture of unknown size holds.
double gDecodeProcessorLimit(int format, uint64_t pixels, uint64_t fileBytes);

// Seconds of the clock the whole decode may take after the announcement of
// such a picture.
double gDecodeWaitLimit(int format, uint64_t pixels, uint64_t fileBytes);

// The most processor time any file of `fileBytes` may need, whatever it
// announces: the limit the decoding process starts under.
double gLargestDecodeProcessorLimit(uint64_t fileBytes);

// The longest the service lets a decoding process of a file of `fileBytes`
// run, from its start, whatever it announces, in seconds it could have run.
// The loader's backstop takes it as seconds of the clock: only a decode that
// a busy computer slows past hours meets it first.
double gLargestDecodeWait(uint64_t fileBytes);

// Reads what the deadline reads of the decoding process at each look
// (gProcessUse, decode_time_count.h); false when its processor time cannot
// be read.
using gProcessUseReader = std::function<bool(pid_t process, gProcessUse* use)>;
// A reader of a process's use from /proc (process_times.h), which keeps what
// it read of one process's threads from look to look.
gProcessUseReader gProcessUseFromProc();

// When the decoding process `process`, started at `start` by the caller (its
// parent, which has not collected it), has run out of time: read from its
// announcement in its result file `result` as soon as it is there, and from
// the use `reader` reads at each look. `fixedSeconds` above 0 replaces every
// limit by that many seconds of the clock from the start. An announcement of a format the decoder does not
// have ends the process at once (Refused()).
class gDecodeDeadline
{
public:
    using gClock = std::chrono::steady_clock;

    gDecodeDeadline(int result, pid_t process, uint64_t fileBytes, double fixedSeconds, gClock::time_point start,
                    gProcessUseReader reader = gProcessUseFromProc());

    // Whether the process must be stopped at `now`. Once the announcement
    // is read, the process's own limit of processor time is lowered to what
    // its picture needs (with a little room, so that this deadline comes
    // first); a `process` of 0 is only timed.
    bool Passed(gClock::time_point now);

    // The processor seconds the announced picture may take; 0 until announced.
    double ProcessorLimit() const
    {
        return m_processorLimit;
    }

    // Whether the deadline passed because the announcement named a format
    // the decoder does not have.
    bool Refused() const
    {
        return m_refused;
    }

    // The announced picture's size; false until announced.
    bool Announced(uint64_t* width, uint64_t* height) const
    {
        *width = m_width;
        *height = m_height;
        return m_announced;
    }

private:
    void ReadAnnouncement(double counted);

    int m_result;
    pid_t m_process;
    uint64_t m_fileBytes;
    double m_fixedSeconds;
    gClock::time_point m_start;
    gProcessUseReader m_reader;
    bool m_announced = false;
    bool m_refused = false;
    uint64_t m_width = 0;
    uint64_t m_height = 0;
    double m_processorLimit = 0.0;
    // Seconds the process could have run since its start, and whether any
    // look could read its run-queue wait.
    gDecodeTimeCount m_count;
    bool m_countsRunQueue = false;
    // The counted seconds (m_count) at which the whole wait ends.
    double m_waitEnds = 0.0;
    // The window over which the process's share is measured: its start in
    // counted seconds and the processor seconds used by then (-1: not yet
    // read).
    double m_windowStart = 0.0;
    double m_windowStartSeconds = -1.0;
};
