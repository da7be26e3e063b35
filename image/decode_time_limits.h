#pragma once
// How long a decoding process (image/decoder) may take. Until it announces
// its picture it only starts and reads a header, which a fixed wait of the
// clock bounds. From then on its work is counted in its own processor time
// (all its threads), so that a computer busy with other work cuts no honest
// decode short: enough for the picture's format and size on a processor three
// times slower than the one the rates were measured on. The clock only ends a
// process whose processor time has stopped going up for long.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

// Wall-clock seconds to start and announce the picture.
constexpr double kHeaderSeconds = 20.0;

// Wall-clock seconds a decoding process that has announced its picture may
// go on without using any processor time (stopped, or waiting for something
// that never comes) before it is taken for stuck.
constexpr double kIdleSeconds = 60.0;

// Processor seconds the decoding process may use in all for a picture of
// `pixels` in FreeImage's format `format` (FREE_IMAGE_FORMAT; any other
// number: the slowest format's) from a file of `fileBytes`; 0 pixels: the
// header told nothing, so as much as the largest picture may take.
double gDecodeProcessorLimit(int format, uint64_t pixels, uint64_t fileBytes);

// The most processor time any file of `fileBytes` may need, whatever it
// announces: the limit the decoding process starts under.
double gLargestDecodeProcessorLimit(uint64_t fileBytes);

// Reads the processor seconds a process has used, all its threads; false
// when they cannot be read.
using gProcessorTimeReader = bool (*)(pid_t process, double* seconds);
bool gReadProcessorTime(pid_t process, double* seconds);

// When a decoding process, started at `start` by the service `service`, has
// run out of time: read from its announcement in its result file `result` as
// soon as it is there. `fixedSeconds` above 0 replaces every limit by that
// many seconds of the clock from the start.
class gDecodeDeadline
{
public:
    using gClock = std::chrono::steady_clock;

    gDecodeDeadline(int result, uint64_t fileBytes, pid_t service, double fixedSeconds, gClock::time_point start,
                    gProcessorTimeReader reader = gReadProcessorTime);

    // Whether the process must be stopped at `now`. Once the announcement
    // is read, the process's own limit of processor time is lowered to what
    // its picture needs (with a little room, so that this deadline comes
    // first), when it is the service's child.
    bool Passed(gClock::time_point now);

    // The processor seconds the announced picture may take; 0 until announced.
    double ProcessorLimit() const
    {
        return m_processorLimit;
    }

private:
    void ReadAnnouncement(gClock::time_point now);

    int m_result;
    uint64_t m_fileBytes;
    pid_t m_service;
    double m_fixedSeconds;
    gClock::time_point m_start;
    gProcessorTimeReader m_reader;
    bool m_announced = false;
    pid_t m_process = 0;
    double m_processorLimit = 0.0;
    double m_lastProcessorSeconds = -1.0;
    gClock::time_point m_lastWork;
};
