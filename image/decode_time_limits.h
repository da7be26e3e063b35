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
// is ended all the same. A process that uses next to no processor time for
// long is taken for stuck sooner. A format the decoder does not have is no
// picture it decodes: its announcement ends the process at once.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

// Wall-clock seconds to start and announce the picture.
constexpr double kHeaderSeconds = 20.0;

// After the announcement, a decoding process must use at least this share of
// a processor over each window of this many wall-clock seconds, or it is
// taken for stuck: stopped, waiting for something that never comes, or
// working a little now and then only to hold the window up. A decoder works
// without pause, save while it waits for the file's pages (a slow disk) or
// for swap; an honest one on a computer busy on every core still gets far
// more than this share (twenty processes that never sleep on each core would
// leave it 5 %), and less would not finish within the whole wait anyway.
constexpr double kStallWindowSeconds = 60.0;
constexpr double kLeastProcessorShare = 0.05;

// The whole wait after the announcement, in seconds of the clock: this many
// times the processor seconds the picture may use (a decode that gets a third
// of a processor on a busy computer still ends within it), and never less
// than the least wait (a small picture's decode on a computer so busy that it
// starts slowly).
constexpr double kWaitPerProcessorSecond = 3.0;
constexpr double kLeastWaitSeconds = 30.0;

// A picture whose header tells no size is counted as one of this many
// pixels, in its time and in the result the loader takes. The valid files
// whose size goes unannounced are those of the formats without a header the
// decoder reads: fax pages (a page at 400 dots an inch is 17 megapixels) and
// Koala pictures (320 x 200). Any other file announces its picture before it
// is decoded, so a damaged or hostile one that announces nothing gets
// minutes, not the hour the largest picture of the slowest format would,
// and sends no larger picture than this.
constexpr uint64_t kUnknownSizePixels = 50000000;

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
// clock from the start. An announcement of a format the decoder does not
// have ends the process at once (Refused()).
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
    void ReadAnnouncement(gClock::time_point now);

    int m_result;
    pid_t m_process;
    uint64_t m_fileBytes;
    double m_fixedSeconds;
    gClock::time_point m_start;
    gProcessorTimeReader m_reader;
    bool m_announced = false;
    bool m_refused = false;
    uint64_t m_width = 0;
    uint64_t m_height = 0;
    double m_processorLimit = 0.0;
    gClock::time_point m_waitEnds;
    // The window over which the process's share of a processor is measured:
    // its start and the processor seconds used by then (-1: not yet read).
    gClock::time_point m_windowStart;
    double m_windowStartSeconds = -1.0;
};
