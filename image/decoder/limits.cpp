#include "image/decoder/limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr uint64_t kMegabyte = uint64_t(1) << 20;
// Libraries, decoder tables and the small buffers every decode needs.
constexpr uint64_t kBaseBudget = 256 * kMegabyte;
// The largest pixel the loader hands on (gARGB16).
constexpr uint64_t kLoaderBytesPerPixel = 8;

// Bytes of address space the process has mapped now.
uint64_t AddressSpaceInUse()
{
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return uint64_t(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Saturating arithmetic: sizes come from untrusted headers.
uint64_t Times(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t Plus(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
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
    rlimit current{};
    if (getrlimit(RLIMIT_AS, &current) != 0)
        return false;
    const rlim_t wanted = static_cast<rlim_t>(std::min<uint64_t>(Plus(AddressSpaceInUse(), budget), RLIM_INFINITY - 1));
    rlimit limit{};
    if (current.rlim_max == RLIM_INFINITY)
        limit = rlimit{wanted, wanted};
    else
        limit = rlimit{std::min(wanted, current.rlim_max), current.rlim_max};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

uint64_t gBudgetWithoutHeader()
{
    // The decoded picture at 16 bits RGBA, its conversion and the loader's copy.
    const uint64_t largest = Plus(kBaseBudget, Times(kMaxLoadPixels, 3 * kLoaderBytesPerPixel));
    const uint64_t half = gPhysicalMemory() / 2;
    return half > 0 ? std::min(largest, std::max(half, kBaseBudget)) : largest;
}

uint64_t gBudgetFor(uint64_t pixels, uint64_t decodedBytes, uint64_t fileBytes)
{
    // The decoded bitmap, a converted copy of it and the decoders' own copies
    // fit in four times its size; the loader's rows take at most 8 bytes a
    // pixel; a decoder may hold the whole file in memory, twice, and the
    // metadata reader a copy of it (the file's own mapping is in use already).
    uint64_t budget = Plus(kBaseBudget, Times(decodedBytes, 4));
    budget = Plus(budget, Times(pixels, kLoaderBytesPerPixel));
    return Plus(budget, Times(fileBytes, 3));
}

gLoadFailure gCheckPictureSize(uint64_t width, uint64_t height, uint64_t decodedBytes)
{
    const uint64_t pixels = Times(width, height);
    if (pixels > kMaxLoadPixels)
        return gLoadFailure::TooLarge;
    const uint64_t physical = gPhysicalMemory();
    if (physical > 0 && Plus(decodedBytes, Times(pixels, kLoaderBytesPerPixel)) > physical)
        return gLoadFailure::TooLargeForMemory;
    return gLoadFailure::None;
}
