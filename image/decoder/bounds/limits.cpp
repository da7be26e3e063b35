#include "image/decoder/bounds/limits.h"

#include "image/decode_time/decode_time_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = uint64_t(1) << 20;
// Libraries, decoder tables and the small buffers every decode needs.
constexpr uint64_t kBaseBudget = 256 * kMegabyte;
// The largest pixel the loader hands on (gARGB16).
constexpr uint64_t kLoaderBytesPerPixel = 8;
// The largest pixel a FreeImage decoder holds (four 32-bit floats).
constexpr uint64_t kLargestDecodedBytesPerPixel = 16;
// What a result holds besides its pixels and the copies of parts of the file
// (the embedded profile, FreeImage's metadata): a profile made from a PNG's
// colour chunks, the photograph's metadata (at most 7 MB, see
// photo_metadata.h, and their framing), the messages (16 KB) and the header.
constexpr uint64_t kResultBesidesPixelsAndFile = 64 * kMegabyte;
// Of the memory and swap available, the share one decode may take: the rest
// is left to the program, which maps the result, and to everything else.
constexpr uint64_t kAvailablePercent = 80;

// Bytes of address space the process has mapped now. Read without a stream,
// whose buffer would be one more fresh page of each decoding process. The
// file is opened by the first limit, set before the process is confined
// (it may open no file afterwards), and kept.
uint64_t AddressSpaceInUse()
{
    static const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[64] = {};
    if (statm < 0)
        return 0;
    const ssize_t length = pread(statm, text, sizeof text - 1, 0);
    const unsigned long long pages = length > 0 ? std::strtoull(text, nullptr, 10) : 0;
    return uint64_t(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The address space the program let this process have (its soft limit as
// started), or 0 when unlimited; read before this process sets its own.
uint64_t InheritedAddressSpace()
{
    static const uint64_t inherited = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return uint64_t(0);
        return static_cast<uint64_t>(limit.rlim_cur);
    }();
    return inherited;
}

// A field of /proc/meminfo in bytes ("MemAvailable:   24164232 kB"); false
// when it is missing.
bool MeminfoField(const char* text, const char* field, uint64_t* bytes)
{
    const char* at = std::strstr(text, field);
    if (!at)
        return false;
    *bytes = gTimes(std::strtoull(at + std::strlen(field), nullptr, 10), kKilobyte);
    return true;
}

// The start of /proc/meminfo, read afresh, into `text` (ended by a zero);
// false when it cannot be opened.
bool ReadMeminfo(char (&text)[4096])
{
    const int meminfo = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (meminfo < 0)
        return false;
    size_t length = 0;
    for (ssize_t got; length < sizeof text - 1 && (got = read(meminfo, text + length, sizeof text - 1 - length)) > 0;)
        length += static_cast<size_t>(got);
    text[length] = '\0';
    close(meminfo);
    return true;
}

// The memory and swap available now, in bytes; 0 when it cannot be read.
uint64_t MemoryAndSwapAvailable()
{
    char text[4096];
    uint64_t memory = 0, swap = 0;
    if (!ReadMeminfo(text) || !MeminfoField(text, "MemAvailable:", &memory))
        return 0;
    MeminfoField(text, "SwapFree:", &swap);
    return gPlus(memory, swap);
}

// The most of `available` that the result file may take: half, the other
// half left to the decoding that writes it.
uint64_t ResultShare(uint64_t available)
{
    return available / 2;
}

// Both limits of `resource` set to `wanted`, or to the hard limit when that
// is lower.
bool LowerBoth(int resource, uint64_t wanted)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return false;
    wanted = std::min<uint64_t>(wanted, RLIM_INFINITY - 1);
    if (limit.rlim_max != RLIM_INFINITY)
        wanted = std::min<uint64_t>(wanted, limit.rlim_max);
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(wanted);
    return setrlimit(resource, &limit) == 0;
}

} // namespace

void gLimitCoreAndCpu(unsigned cpuSeconds)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The soft limit ends the process with SIGXCPU; the hard one a little later with SIGKILL.
    const rlimit cpu{cpuSeconds, cpuSeconds + kKillPastSignalSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
}

uint64_t gTasksOfUser(uid_t user)
{
    DIR* processes = opendir("/proc");
    if (!processes)
        return 0;
    uint64_t tasks = 0;
    while (const dirent* entry = readdir(processes))
    {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/status";
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue; // ended meanwhile
        char text[4096] = {};
        const ssize_t length = read(file, text, sizeof text - 1);
        close(file);
        if (length <= 0)
            continue;
        // "Uid:\t<real>\t<effective>...", "Threads:\t<count>".
        const char* uid = std::strstr(text, "\nUid:");
        const char* threads = std::strstr(text, "\nThreads:");
        if (uid && threads && std::strtoull(uid + 5, nullptr, 10) == user)
            tasks += std::strtoull(threads + 9, nullptr, 10);
    }
    closedir(processes);
    return tasks;
}

uint64_t gThreadLimitFor(uint64_t userTasks)
{
    return gPlus(userTasks, kUserTaskRoom);
}

bool gLimitThreads()
{
    const uint64_t tasks = gTasksOfUser(getuid());
    return tasks > 0 && LowerBoth(RLIMIT_NPROC, gThreadLimitFor(tasks));
}

uint64_t gPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

uint64_t gLargestFileBytes(uint64_t unknown)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return unknown;
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t gMemoryAvailableNow()
{
    char text[4096];
    uint64_t memory = 0;
    return ReadMeminfo(text) && MeminfoField(text, "MemAvailable:", &memory) ? memory : 0;
}

uint64_t gAvailableMemory()
{
    static const uint64_t available = [] {
        uint64_t bytes = MemoryAndSwapAvailable();
        if (bytes == 0)
            bytes = gPhysicalMemory();
        return gTimes(bytes / 100, kAvailablePercent);
    }();
    return available;
}

gLimitsWithoutHeader gLimitsBeforeHeader(uint64_t fileBytes, uint64_t available, uint64_t inUse, uint64_t inherited)
{
    if (available == 0)
        available = UINT64_MAX;
    // The result file's share first: an honest result is the picture's rows
    // and copies of parts of the file.
    const uint64_t fileSize = std::min(gResultBytesFor(kMaxLoadPixels, fileBytes), ResultShare(available));
    const uint64_t space = available - fileSize;
    // Whatever the header reading maps stays within the soft limit, so the
    // budget set from the header (gBudgetFor, at most the largest picture
    // this process may decode, read from this file) is added to that.
    const uint64_t soft = std::min(gBudgetWithoutHeader(), space);
    uint64_t decoded = gTimes(kMaxLoadPixels, kLargestDecodedBytesPerPixel);
    const uint64_t physical = gPhysicalMemory();
    if (physical > 0)
        decoded = std::min(decoded, physical); // gCheckPictureSize refuses more
    const uint64_t largest = std::max(soft, gBudgetFor(kMaxLoadPixels, decoded, fileBytes));
    gLimitsWithoutHeader limits{gPlus(inUse, soft), gPlus(inUse, std::min(gPlus(soft, largest), space)), fileSize};
    if (inherited > 0)
    {
        limits.hardSpace = std::min(limits.hardSpace, inherited);
        limits.softSpace = std::min(limits.softSpace, inherited);
    }
    limits.softSpace = std::min(limits.softSpace, limits.hardSpace);
    return limits;
}

bool gLimitBeforeHeader(uint64_t fileBytes)
{
    // Read before the process sets a limit of its own.
    const uint64_t inherited = InheritedAddressSpace();
    const gLimitsWithoutHeader limits =
        gLimitsBeforeHeader(fileBytes, gAvailableMemory(), AddressSpaceInUse(), inherited);
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0)
        return false;
    if (space.rlim_max == RLIM_INFINITY || limits.hardSpace < space.rlim_max)
        space.rlim_max = static_cast<rlim_t>(std::min<uint64_t>(limits.hardSpace, RLIM_INFINITY - 1));
    space.rlim_cur = static_cast<rlim_t>(std::min<uint64_t>(limits.softSpace, space.rlim_max));
    // The result file is no file of the user's, but a file-size limit the
    // program runs under (set for its saves) still bounds it.
    return setrlimit(RLIMIT_AS, &space) == 0 && LowerBoth(RLIMIT_FSIZE, limits.fileSize);
}

bool gLimitToPicture(uint64_t pixels, uint64_t decodedBytes, uint64_t fileBytes)
{
    const uint64_t inherited = InheritedAddressSpace();
    uint64_t space = gPlus(AddressSpaceInUse(), gBudgetFor(pixels, decodedBytes, fileBytes));
    if (inherited > 0)
        space = std::min(space, inherited);
    const bool spaceLimited = LowerBoth(RLIMIT_AS, space);
    return LowerBoth(RLIMIT_FSIZE, gResultBytesFor(pixels, fileBytes)) && spaceLimited;
}

bool gFixLimits()
{
    bool fixed = true;
    for (const int resource : {RLIMIT_AS, RLIMIT_FSIZE})
    {
        rlimit limit{};
        fixed = getrlimit(resource, &limit) == 0 && LowerBoth(resource, limit.rlim_cur) && fixed;
    }
    return fixed;
}

uint64_t gBudgetWithoutHeader()
{
    // The decoded picture at 16 bits RGBA, its conversion and the loader's copy.
    const uint64_t largest = gPlus(kBaseBudget, gTimes(kMaxLoadPixels, 3 * kLoaderBytesPerPixel));
    const uint64_t half = gPhysicalMemory() / 2;
    return half > 0 ? std::min(largest, std::max(half, kBaseBudget)) : largest;
}

uint64_t gBudgetFor(uint64_t pixels, uint64_t decodedBytes, uint64_t fileBytes)
{
    // The decoded bitmap, a converted copy of it and the decoders' own copies
    // fit in four times its size; the conversion to the loader's rows takes
    // at most 8 bytes a pixel (a bilevel picture grows eightfold); a decoder
    // may hold the whole file in memory, twice, and the metadata reader a
    // copy of it (the file's own mapping is in use already).
    uint64_t budget = gPlus(kBaseBudget, gTimes(decodedBytes, 4));
    budget = gPlus(budget, gTimes(pixels, kLoaderBytesPerPixel));
    return gPlus(budget, gTimes(fileBytes, 3));
}

uint64_t gResultBytesFor(uint64_t pixels, uint64_t fileBytes)
{
    // The rows at 8 bytes a pixel need no padding; the profile and
    // FreeImage's metadata are each a copy of a part of the file.
    const uint64_t rows = gTimes(pixels, kLoaderBytesPerPixel);
    return gPlus(gPlus(rows, kResultBesidesPixelsAndFile), gTimes(fileBytes, 2));
}

gLoadFailure gCheckPictureSize(uint64_t width, uint64_t height, uint64_t decodedBytes)
{
    const uint64_t pixels = gTimes(width, height);
    if (pixels > kMaxLoadPixels)
        return gLoadFailure::TooLarge;
    const uint64_t picture = gPlus(decodedBytes, gTimes(pixels, kLoaderBytesPerPixel));
    const uint64_t physical = gPhysicalMemory();
    if (physical > 0 && picture > physical)
        return gLoadFailure::TooLargeForMemory;
    const uint64_t available = gAvailableMemory();
    if (available > 0 && (picture > available || gTimes(pixels, kLoaderBytesPerPixel) > ResultShare(available)))
        return gLoadFailure::TooLargeForMemory;
    // The decoded picture alone must fit in what this process was let have.
    const uint64_t inherited = InheritedAddressSpace();
    if (inherited > 0 && gPlus(AddressSpaceInUse(), decodedBytes) > inherited)
        return gLoadFailure::TooLargeForMemory;
    return gLoadFailure::None;
}
