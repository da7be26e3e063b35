#include "image/decoder/limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr uint64_t kMegabyte = uint64_t(1) << 20;
// Libraries, decoder tables and the small buffers every decode needs.
constexpr uint64_t kBaseBudget = 256 * kMegabyte;
// The largest pixel the loader hands on (gARGB16).
constexpr uint64_t kLoaderBytesPerPixel = 8;
// The largest pixel a FreeImage decoder holds (four 32-bit floats).
constexpr uint64_t kLargestDecodedBytesPerPixel = 16;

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

} // namespace

void gLimitCoreAndCpu(unsigned cpuSeconds)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The soft limit ends the process with SIGXCPU; the hard one a second later with SIGKILL.
    const rlimit cpu{cpuSeconds, cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // The result file is no file of the user's: a file-size limit the
    // program runs under (set for its saves) must not cut it short.
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != size.rlim_max)
    {
        size.rlim_cur = size.rlim_max;
        setrlimit(RLIMIT_FSIZE, &size);
    }
}

uint64_t gPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

bool gLimitAddressSpace(uint64_t budget)
{
    const uint64_t inherited = InheritedAddressSpace();
    uint64_t wanted = std::min<uint64_t>(gPlus(AddressSpaceInUse(), budget), RLIM_INFINITY - 1);
    if (inherited > 0)
        wanted = std::min(wanted, inherited);
    // Only the soft limit, within the hard one set before the header was
    // read (gFixAddressSpaceLimit makes the last one hard).
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur =
        static_cast<rlim_t>(limit.rlim_max == RLIM_INFINITY ? wanted : std::min<uint64_t>(wanted, limit.rlim_max));
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool gLimitAddressSpaceBeforeHeader(uint64_t fileBytes)
{
    // Read before the process sets a limit of its own.
    const uint64_t inherited = InheritedAddressSpace();
    const uint64_t inUse = AddressSpaceInUse();
    // Whatever the header reading maps stays within the soft limit, so the
    // budget set from the header (gBudgetFor, at most the largest picture
    // this process may decode, read from this file) is added to that.
    const uint64_t soft = gBudgetWithoutHeader();
    const uint64_t physical = gPhysicalMemory();
    uint64_t decoded = gTimes(kMaxLoadPixels, kLargestDecodedBytesPerPixel);
    if (physical > 0)
        decoded = std::min(decoded, physical); // gCheckPictureSize refuses more
    const uint64_t largest = std::max(soft, gBudgetFor(kMaxLoadPixels, decoded, fileBytes));
    uint64_t hard = std::min<uint64_t>(gPlus(gPlus(inUse, soft), largest), RLIM_INFINITY - 1);
    if (inherited > 0)
        hard = std::min(hard, inherited);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    if (limit.rlim_max == RLIM_INFINITY || hard < limit.rlim_max)
        limit.rlim_max = static_cast<rlim_t>(hard);
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0 && gLimitAddressSpace(soft);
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
    // fit in four times its size; the loader's rows take at most 8 bytes a
    // pixel; a decoder may hold the whole file in memory, twice, and the
    // metadata reader a copy of it (the file's own mapping is in use already).
    uint64_t budget = gPlus(kBaseBudget, gTimes(decodedBytes, 4));
    budget = gPlus(budget, gTimes(pixels, kLoaderBytesPerPixel));
    return gPlus(budget, gTimes(fileBytes, 3));
}

gLoadFailure gCheckPictureSize(uint64_t width, uint64_t height, uint64_t decodedBytes)
{
    const uint64_t pixels = gTimes(width, height);
    if (pixels > kMaxLoadPixels)
        return gLoadFailure::TooLarge;
    const uint64_t physical = gPhysicalMemory();
    if (physical > 0 && gPlus(decodedBytes, gTimes(pixels, kLoaderBytesPerPixel)) > physical)
        return gLoadFailure::TooLargeForMemory;
    // The decoded picture alone must fit in what this process was let have.
    const uint64_t inherited = InheritedAddressSpace();
    if (inherited > 0 && gPlus(AddressSpaceInUse(), decodedBytes) > inherited)
        return gLoadFailure::TooLargeForMemory;
    return gLoadFailure::None;
}

bool gFixAddressSpaceLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_max = limit.rlim_cur;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
