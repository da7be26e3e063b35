#include "image/decode_time/decode_time_limits.h"

#include "image/answer/decode_result.h"
#include "image/answer/announcement.h"
#include "image/decode_time/process_times.h"

#include <FreeImage.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace
{

// Processor seconds a megapixel takes the decoding process, from its start
// to its result written, in each format's slowest coding, measured with
// bench/bench_decode_rates.cpp on a photograph of 20 megapixels written by
// ImageMagick in each coding (noted beside the rate: the least of several
// runs, as the benchmark prints it), on a computer busy with other work, without huge pages. Formats
// not measured at that size take the rate of the format they hold or
// resemble.
struct gFormatRate
{
    FREE_IMAGE_FORMAT format;
    double secondsPerMegapixel;
};
constexpr gFormatRate kRates[] = {
    {FIF_BMP, 0.04},    // 24 bits: 0.037
    {FIF_CUT, 0.05},    // as Targa
    {FIF_DDS, 0.04},    // DXT5: 0.033
    {FIF_EXR, 0.47},    // half ZIP 0.470, PIZ 0.455 (64 megapixels: 0.459), float ZIP 0.377
    {FIF_FAXG3, 0.1},   // as the bilevel TIFF codings
    {FIF_GIF, 0.07},    // 0.061
    {FIF_HDR, 0.37},    // 0.370
    {FIF_ICO, 0.11},    // may hold a PNG
    {FIF_IFF, 0.05},    // as PCX
    {FIF_J2K, 1.2},     // as JP2
    {FIF_JNG, 0.32},    // as JPEG
    {FIF_JP2, 1.2},     // 16-bit lossless 1.186, 8-bit lossless 0.628, lossy 0.381
    {FIF_JPEG, 0.32},   // progressive 0.317, at 4:4:4 and quality 100 0.298; baseline 0.054
    {FIF_JXR, 1.2},     // as JPEG 2000
    {FIF_KOALA, 0.05},  // as Targa
    {FIF_MNG, 0.11},    // as PNG
    {FIF_PBM, 0.3},     // plain text, as plain PPM
    {FIF_PBMRAW, 0.06}, // as raw PGM
    {FIF_PCD, 0.1},     // as SGI
    {FIF_PCX, 0.05},    // 0.049
    {FIF_PFM, 0.37},    // 0.365
    {FIF_PGM, 0.3},     // plain text, as plain PPM
    {FIF_PGMRAW, 0.06}, // 16 bits: 0.052
    {FIF_PICT, 0.1},    // as SGI
    {FIF_PNG, 0.11},    // 16 bits 0.110, interlaced 0.069, 8 bits 0.053
    {FIF_PPM, 0.3},     // plain text: 0.269
    {FIF_PPMRAW, 0.06}, // as raw PGM
    {FIF_PSD, 0.06},    // 16 bits 0.056, 8-bit runs 0.018
    {FIF_RAS, 0.02},    // 0.017
    {FIF_RAW, 1.2},     // refused before decoding; as the slowest
    {FIF_SGI, 0.11},    // runs: 0.102
    {FIF_TARGA, 0.05},  // runs: 0.043
    {FIF_TIFF, 0.39},   // float deflate 0.385, float 0.243, 16-bit deflate 0.072, 8 bits 0.016 to 0.027
    {FIF_WBMP, 0.05},   // as PCX
    {FIF_WEBP, 0.12},   // lossless 0.119
    {FIF_XBM, 0.3},     // plain text, as plain PPM
    {FIF_XPM, 0.14},    // 200 colours: 0.137
};

// The slowest format's rate, for a format without one.
double SlowestRate()
{
    double slowest = 0.0;
    for (const gFormatRate& rate : kRates)
        slowest = std::max(slowest, rate.secondsPerMegapixel);
    return slowest;
}

const gFormatRate* RateEntry(int format)
{
    for (const gFormatRate& rate : kRates)
    {
        if (rate.format == format)
            return &rate;
    }
    return nullptr;
}

double RateOf(int format)
{
    const gFormatRate* rate = RateEntry(format);
    return rate ? rate->secondsPerMegapixel : SlowestRate();
}

// Starting, reading the header and the camera data, whatever the picture.
constexpr double kStartSeconds = 5.0;
// Reading and inflating the file's bytes, beyond what its pixels take (a
// plain-text map of numbers, a JPEG 2000 stream coded losslessly).
constexpr double kSecondsPerMegabyte = 0.05;
// A processor three times slower than the one measured, and twice the work
// again for what a computer busy on every core costs each process in shared
// caches and memory, and for pictures coded at their heaviest.
constexpr double kMargin = 6.0;

double Megabytes(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// What a decoding process that has used `limit` processor seconds is ended
// by, if the service's stop comes late (see gOwnProcessorLimit). Only ever
// lowered.
void LowerProcessLimit(pid_t process, double limit)
{
    const rlim_t seconds = gOwnProcessorLimit(limit);
    const rlimit lowered{seconds, seconds + kKillPastSignalSeconds};
    rlimit before{};
    if (prlimit(process, RLIMIT_CPU, nullptr, &before) == 0 && before.rlim_max != RLIM_INFINITY &&
        before.rlim_max < lowered.rlim_max)
        return;
    prlimit(process, RLIMIT_CPU, &lowered, nullptr);
}

std::chrono::steady_clock::duration Seconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

} // namespace

unsigned gOwnProcessorLimit(double seconds)
{
    // Whole seconds, and never past what a request can carry.
    return static_cast<unsigned>(std::min(std::ceil(std::max(seconds, 0.0)) + kOwnLimitPastDeadlineSeconds, 1000000.0));
}

bool gKnownDecodeFormat(int format)
{
    return RateEntry(format) != nullptr;
}

double gDecodeProcessorLimit(int format, uint64_t pixels, uint64_t fileBytes)
{
    const uint64_t counted = pixels == 0 ? kUnknownSizePixels : std::min(pixels, kMaxLoadPixels);
    return kStartSeconds +
           kMargin * (RateOf(format) * static_cast<double>(counted) / 1e6 + kSecondsPerMegabyte * Megabytes(fileBytes));
}

double gDecodeWaitLimit(int format, uint64_t pixels, uint64_t fileBytes)
{
    return std::max(kLeastWaitSeconds, kWaitPerProcessorSecond * gDecodeProcessorLimit(format, pixels, fileBytes));
}

double gLargestDecodeProcessorLimit(uint64_t fileBytes)
{
    return gDecodeProcessorLimit(-1, kMaxLoadPixels, fileBytes);
}

double gLargestDecodeWait(uint64_t fileBytes)
{
    return kHeaderSeconds + gDecodeWaitLimit(-1, kMaxLoadPixels, fileBytes);
}

gProcessUseReader gProcessUseFromProc()
{
    auto waits = std::make_shared<gRunQueueWait>();
    return [waits](pid_t process, gProcessUse* use) {
        double user = 0.0, system = 0.0;
        const bool read = gProcessTimes(process, &user, &system);
        use->processorSeconds = user + system;
        use->runQueueKnown = read && waits->Read(process, &use->longestThreadWaitSeconds);
        return read;
    };
}

gDecodeDeadline::gDecodeDeadline(int result, pid_t process, uint64_t fileBytes, double fixedSeconds,
                                 gClock::time_point start, gProcessUseReader reader)
    : m_result(result), m_process(process), m_fileBytes(fileBytes), m_fixedSeconds(fixedSeconds), m_start(start),
      m_reader(std::move(reader))
{
}

void gDecodeDeadline::ReadAnnouncement(double counted)
{
    uint64_t width = 0, height = 0;
    int format = -1;
    if (!gReadAnnouncement(m_result, &width, &height, &format))
        return;
    // Read once: what the process writes there later changes nothing.
    m_announced = true;
    m_width = width;
    m_height = height;
    // No rate, no picture: a decoder never announces a format it lacks, and
    // the slowest rate would buy a taken-over process hours.
    m_refused = !gKnownDecodeFormat(format);
    m_windowStart = counted;
    if (m_refused)
        return;
    m_processorLimit = gDecodeProcessorLimit(format, width * height, m_fileBytes);
    m_waitEnds = counted + gDecodeWaitLimit(format, width * height, m_fileBytes);
    if (m_process > 0)
        LowerProcessLimit(m_process, m_processorLimit);
}

bool gDecodeDeadline::Passed(gClock::time_point now)
{
    if (m_fixedSeconds > 0.0)
        return now >= m_start + Seconds(m_fixedSeconds);
    gProcessUse use;
    const bool read = m_reader(m_process, &use);
    m_countsRunQueue = m_countsRunQueue || (read && use.runQueueKnown);
    // A look that cannot read the process (it is ending) counts the clock,
    // less only what waits told before still owe.
    const double counted = m_count.Look(std::chrono::duration<double>(now - m_start).count(), read ? &use : nullptr);
    if (!m_announced)
        ReadAnnouncement(counted);
    if (!m_announced)
        return counted >= kHeaderSeconds;
    if (m_refused || counted >= m_waitEnds)
        return true;
    if (!read)
        return false; // the whole wait alone bounds it
    const double used = use.processorSeconds;
    if (used > m_processorLimit)
        return true;
    if (m_windowStartSeconds < 0.0)
        m_windowStartSeconds = used;
    // Each window on its own: what a process used in one buys nothing in
    // the next, so that a burst cannot pay for a long pause.
    const double window = counted - m_windowStart;
    if (window < kStallWindowSeconds)
        return false;
    const double least = m_countsRunQueue ? kLeastShareOfRunnableTime : kLeastProcessorShare;
    if (used - m_windowStartSeconds < least * window)
        return true;
    m_windowStart = counted;
    m_windowStartSeconds = used;
    return false;
}
