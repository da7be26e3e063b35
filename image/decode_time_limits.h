#pragma once
// How long a decoding process (image/decoder) may take, as the service that
// forked it keeps the time (image/decoder/service.cpp): the service knows the
// process from the fork, reads its processor time itself and takes from the
// process only the picture it announces (image/decoder/announcement.h).
// Until it announces its picture the process only starts and reads a header,
// which a fixed wait of the clock bounds. From then on two bounds hold, both
// set once from the announced picture: its processor time (all its threads),
// enough for the picture's format and size on a processor three times slower
// than the one the rates were measured on; and the whole wait on the clock, a
// few times that, so that a computer busy with other work cuts no honest
// decode short while a process that works a little now and then, or sleeps,
// is ended all the same. A process that uses no processor time for long is
// taken for stuck sooner.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

// Wall-clock seconds to start and announce the picture.
constexpr double kHeaderSeconds = 20.0;

// Wall-clock seconds a decoding process that has announced its picture may
// go on without using any processor time (stopped, or waiting for something
// that never comes) before it is taken for stuck.
constexpr double kIdleSeconds = 60.0;

// The whole wait after the announcement, in seconds of the clock: this many
// times the processor seconds the picture may use (a decode that gets a third
// of a processor on a busy computer still ends within it), and never less
// than the least wait (a small picture's decode on a computer so busy that it
// starts slowly).
constexpr double kWaitPerProcessorSecond = 3.0;
constexpr double kLeastWaitSeconds = 30.0;

// Processor seconds the decoding process may use in all for a picture of
// `pixels` in FreeImage's format `format` (FREE_IMAGE_FORMAT; any other
// number: the slowest format's) from a file of `fileBytes`; 0 pixels: the
// header told nothing, and the ceiling for a picture of unknown size holds.
double gDecodeProcessorLimit(int format, uint64_t pixels, uint64_t fileBytes);

// Seconds of the clock the whole decode may take after the announcement of
// such a picture.
double gDecodeWaitLimit(int format, uint64_t pixels, uint64_t fileBytes);

// The most processor time any file of `fileBytes` may need, whatever it
// announces: the limit the decoding process starts under.
double gLargestDecodeProcessorLimit(uint64_t fileBytes);

// The longest the service lets a decoding process of a file of `fileBytes`
// run, from its start, whatever it announces.
double gLargestDecodeWait(uint64_t fileBytes);

// Reads the processor seconds a process has used, all its threads; false
// when they cannot be read.
using gProcessorTimeReader = bool (*)(pid_t process, double* seconds);
bool gReadProcessorTime(pid_t process, double* seconds);

// When the decoding process `process`, started at `start` by the caller (its
// parent, which has not collected it), has run out of time: read from its
// announcement in its result file `result` as soon as it is there.
// `fixedSeconds` above 0 replaces every limit by that many seconds of the
// clock from the start.
class gDecodeDeadline
{
public:
    using gClock = std::chrono::steady_clock;

    gDecodeDeadline(int result, pid_t process, uint64_t fileBytes, double fixedSeconds, gClock::time_point start,
                    gProcessorTimeReader reader = gReadProcessorTime);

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

private:
    void ReadAnnouncement(gClock::time_point now);

    int m_result;
    pid_t m_process;
    uint64_t m_fileBytes;
    double m_fixedSeconds;
    gClock::time_point m_start;
    gProcessorTimeReader m_reader;
    bool m_announced = false;
    double m_processorLimit = 0.0;
    gClock::time_point m_waitEnds;
    double m_lastProcessorSeconds = -1.0;
    gClock::time_point m_lastWork;
};
