// Work-buffer copy and zero fill of the baseline and of each processor class
// this machine can run, beside memcpy and memset, on blocks of 4 KiB, 1 MiB and
// 64 MiB. The class routines look their cache size up from the processor as
// they do in use; the "streamed" rows hand them an 8 MiB cache instead, so
// that their non-temporal path runs wherever the processor reports none.
// Prints each routine's best time relative to memcpy or memset.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/best_time_reporter.h"
#include "resample/cpu/fill_copy.h"
#include "resample/extra/row_passes.h"
#include "resample/work_buffers.h"

namespace
{

// Each size must fit an int, since the allocation and several copy and zero routines take one: the
// largest, 64 << 20, is 67,108,864. Each is also a whole number of KiB or MiB, which label() needs
// to keep the names apart.
constexpr size_t kSizes[] = {4 << 10, 1 << 20, 64 << 20};
constexpr int kRepetitions = 5;

// The bool is ignored, so every query gets 8,388,608 bytes. Of the three block sizes only 64 MiB
// is larger than that.
uint32_t eightMiB(bool)
{
    return 8u << 20;
}

// Gives every routine one signature, source before destination, so that runCopy and runZero can
// time them alike. The members are plain function pointers, so the lambdas stored in them can't
// capture anything.
struct Routine
{
    std::string name;
    const char* cpuFeature; // null: runs everywhere
    void (*copy)(const void* src, void* dst, size_t n);
    void (*zero)(void* dst, size_t n);
};

// Expands to two initialisers with a comma between them, so it fits only inside a braced list. The
// label must be a string literal, because " streamed" is joined to it by literal concatenation.
#define MZ_CLASS_ROUTINES(suffix, label, feature)                                                                      \
    Routine{label, feature, [](const void* s, void* d, size_t n) { gCopyBytes##suffix(s, d, static_cast<int>(n)); },   \
            [](void* d, size_t n) { gZeroBytes##suffix(d, static_cast<int>(n)); }},                                    \
        Routine                                                                                                        \
    {                                                                                                                  \
        label " streamed", feature,                                                                                    \
            [](const void* s, void* d, size_t n) { gCopyBytesWith##suffix(s, d, n, eightMiB); },                       \
            [](void* d, size_t n) { gZeroBytesWith##suffix(d, n, eightMiB); }                                          \
    }

// Built once on first use and never changed, so main can hand out pointers to its elements. "libc"
// must stay first and keep its name: main takes routines()[0] as the divisor and skips that name
// when printing ratios.
const std::vector<Routine>& routines()
{
    static const std::vector<Routine> all = {
        {"libc", nullptr, [](const void* s, void* d, size_t n) { std::memcpy(d, s, n); },
         [](void* d, size_t n) { std::memset(d, 0, n); }},
        {"baseline", nullptr, [](const void* s, void* d, size_t n) { gCopyBytes(s, d, static_cast<int>(n)); },
         [](void* d, size_t n) { gZeroBytes(d, static_cast<int>(n)); }},
        MZ_CLASS_ROUTINES(_SSE3, "SSE3", "sse3"),
        MZ_CLASS_ROUTINES(_SSSE3, "SSSE3", "ssse3"),
        MZ_CLASS_ROUTINES(_SSE41, "SSE4.1", "sse4.1"),
    };
    return all;
}

bool runsHere(const Routine& r)
{
    if (r.cpuFeature == nullptr)
        return true;
    __builtin_cpu_init();
    const std::string f = r.cpuFeature;
    // __builtin_cpu_supports accepts only a string literal, hence the comparisons. Any name other
    // than the first two gets the sse4.1 test, so a further class needs a branch of its own.
    return f == "sse3"    ? __builtin_cpu_supports("sse3")
           : f == "ssse3" ? __builtin_cpu_supports("ssse3")
                          : __builtin_cpu_supports("sse4.1");
}

// Buffers on 32-byte boundaries, as the work buffers are.
struct Buffers
{
    explicit Buffers(size_t n)
        : src(static_cast<unsigned char*>(gAlignedAlloc8(int(n)))),
          dst(static_cast<unsigned char*>(gAlignedAlloc8(int(n))))
    {
        // Writing both blocks here brings their pages in before timing starts, so the first pass
        // doesn't pay for page faults.
        for (size_t i = 0; i < n; ++i)
            src[i] = static_cast<unsigned char>(i * 7);
        std::memset(dst, 1, n);
    }
    ~Buffers()
    {
        gAlignedFree(src);
        gAlignedFree(dst);
    }
    unsigned char* src;
    unsigned char* dst;
};

void runCopy(benchmark::State& state, const Routine* r, size_t n)
{
    Buffers b(n);
    for (auto _ : state)
    {
        r->copy(b.src, b.dst, n);
        // These two calls make the compiler treat the written block as read. Without them it could
        // drop stores whose result nothing uses.
        benchmark::DoNotOptimize(b.dst);
        benchmark::ClobberMemory();
    }
    // Counts each block once, not once for the read and again for the write. The product is
    // 64-bit: 100 passes over 64 MiB are already 6,710,886,400 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void runZero(benchmark::State& state, const Routine* r, size_t n)
{
    Buffers b(n);
    for (auto _ : state)
    {
        r->zero(b.dst, n);
        benchmark::DoNotOptimize(b.dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

std::string label(size_t n)
{
    // 4096 gives "4KiB" and 1 << 20 gives "1MiB". The shift drops any remainder, so 1.5 MiB would
    // also read "1MiB".
    return n >= (1 << 20) ? std::to_string(n >> 20) + "MiB" : std::to_string(n >> 10) + "KiB";
}

// Makes names such as "copy/4KiB/SSE3 streamed". main registers under this name and later looks
// the time up by it, so both must come from here.
std::string benchName(const char* op, const Routine& r, size_t n)
{
    return std::string(op) + "/" + label(n) + "/" + r.name;
}

} // namespace

int main(int argc, char** argv)
{
    for (const char* op : {"copy", "zero"})
    {
        for (size_t n : kSizes)
        {
            for (const Routine& r : routines())
            {
                // An unsupported class is never registered, so its instructions never execute, and
                // its column shows "-".
                if (!runsHere(r))
                    continue;
                const Routine* routine = &r;
                auto* b = std::string(op) == "copy"
                              ? benchmark::RegisterBenchmark(benchName(op, r, n).c_str(), runCopy, routine, n)
                              : benchmark::RegisterBenchmark(benchName(op, r, n).c_str(), runZero, routine, n);
                b->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
            }
        }
    }

    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nbest of %d repetitions: libc time in microseconds, then each routine's time / libc time\n%-12s %10s",
                kRepetitions, "work", "libc us");
    for (const Routine& r : routines())
    {
        if (r.name != "libc")
            std::printf(" %16s", r.name.c_str());
    }
    std::printf("\n");
    for (const char* op : {"copy", "zero"})
    {
        for (size_t n : kSizes)
        {
            const auto libc = reporter.seconds.find(benchName(op, routines()[0], n));
            // A benchmark filter on the command line can leave libc out. With no divisor, the
            // whole row is dropped.
            if (libc == reporter.seconds.end())
                continue;
            std::printf("%-12s %10.2f", (std::string(op) + " " + label(n)).c_str(), libc->second * 1e6);
            for (const Routine& r : routines())
            {
                if (r.name == "libc")
                    continue;
                const auto t = reporter.seconds.find(benchName(op, r, n));
                if (t == reporter.seconds.end())
                    std::printf(" %16s", "-");
                else
                    std::printf(" %16.2f", t->second / libc->second);
            }
            std::printf("\n");
        }
    }
    return 0;
}
