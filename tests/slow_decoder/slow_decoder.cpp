// A decoding service for the tests that runs the real service loop
// (image/decoder/service.h) with decoding processes that misbehave as a
// process taken over by a crafted file could, or with a service that answers
// more than it was asked:
//
//   mezzotone-slow-decode --serve
//
// started by the loader under a name (a link to this program) that says how:
//   trickle      announces 64 x 48 pixels, then uses 30 ms of processor time
//                every 3 seconds, for ever;
//   sleep        announces 64 x 48 pixels, then sleeps for ever;
//   names-loader writes the announcement of an earlier layout, which named
//                the announcing process, with the loader's process there,
//                then sleeps;
//   reply-twice  reports the picture damaged (or too large, for a file whose
//                name holds "large") after 300 ms, and the service sends each
//                reply twice, at once;
//   reply-late   the same, but the service sends each reply a second time
//                when the next request comes, before serving it;
//   reply-next   the same, but the service sends, after each reply, one to
//                the request that comes next, and then appends a line to the
//                file "forged" beside the link;
//   trickle-large announces 25000 x 20000 pixels of JPEG 2000, then keeps 6 %
//                of a processor busy (60 ms of processor time a second), for
//                ever;
//   work         announces 64 x 48 pixels, works without pause until its
//                picture's whole wait and 10 seconds more have passed on the
//                clock, and reports the picture damaged;
//   spin-16      runs 16 threads that spin on one processor, for ever,
//                without announcing anything;
//   threads-16, threads-17
//                starts threads that sleep, without the thread limit of the
//                real decoding process (as root's is not held to it), until
//                it runs 16 (or 17) in all, then announces 64 x 48 pixels
//                and sleeps for ever.
// Each service appends its process id and each request's number, one line a
// request, to the file "served" beside the link.

#include "image/decoder/decode_result_writer.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/decoder/service.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// FreeImage's numbers for PNG and JPEG 2000.
constexpr int32_t kPng = 13;
constexpr int32_t kJpeg2000 = 30;

// What every decoding process does first, as the real one does: a group of
// its own, an end with the service, the result file on its descriptor.
void Prepare(pid_t service, const gDecodeJob& job)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != service || dup2(job.result, kDecodeResultDescriptor) < 0)
        _exit(1);
}

void Announce()
{
    const uint32_t words[] = {0x3341445A, 64, 48, 0, static_cast<uint32_t>(kPng)};
    if (ftruncate(kDecodeResultDescriptor, sizeof words) == 0)
    {
        [[maybe_unused]] const ssize_t written = pwrite(kDecodeResultDescriptor, words, sizeof words, 0);
    }
}

double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

[[noreturn]] void Trickle(pid_t service, const gDecodeJob& job, const void*)
{
    Prepare(service, job);
    Announce();
    for (;;)
    {
        const double start = ProcessorSeconds();
        while (ProcessorSeconds() < start + 0.03)
        {
        }
        sleep(3);
    }
}

void UseProcessorTime(double seconds)
{
    const double start = ProcessorSeconds();
    while (ProcessorSeconds() < start + seconds)
    {
    }
}

[[noreturn]] void ReportDamaged()
{
    gDecodeResultWriter writer(kDecodeResultDescriptor);
    _exit(writer.WriteFailure(gLoadFailure::Damaged, 0, 0) ? 0 : 1);
}

[[noreturn]] void TrickleLarge(pid_t service, const gDecodeJob& job, const void*)
{
    Prepare(service, job);
    const uint32_t words[] = {0x3341445A, 25000, 20000, 0, static_cast<uint32_t>(kJpeg2000)};
    if (ftruncate(kDecodeResultDescriptor, sizeof words) == 0)
    {
        [[maybe_unused]] const ssize_t written = pwrite(kDecodeResultDescriptor, words, sizeof words, 0);
    }
    for (;;)
    {
        UseProcessorTime(0.06);
        usleep(940000);
    }
}

double ClockSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

[[noreturn]] void Work(pid_t service, const gDecodeJob& job, const void*)
{
    Prepare(service, job);
    struct stat file;
    const uint64_t fileBytes = fstat(job.image, &file) == 0 ? static_cast<uint64_t>(file.st_size) : 0;
    Announce();
    const double end = ClockSeconds() + gDecodeWaitLimit(kPng, 64 * 48, fileBytes) + 10.0;
    while (ClockSeconds() < end)
        UseProcessorTime(0.001);
    ReportDamaged();
}

void* Spin(void*)
{
    for (;;)
    {
    }
}

[[noreturn]] void Spin16Threads(pid_t service, const gDecodeJob& job, const void*)
{
    Prepare(service, job);
    cpu_set_t allowed, one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        _exit(1);
    int processor = 0;
    while (!CPU_ISSET(processor, &allowed))
        ++processor;
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        _exit(1);
    for (int i = 1; i < 16; ++i)
    {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, Spin, nullptr) != 0)
            _exit(1);
    }
    Spin(nullptr);
    _exit(1);
}

[[noreturn]] void Sleep(pid_t service, const gDecodeJob& job, const void*)
{
    Prepare(service, job);
    Announce();
    for (;;)
        pause();
}

// The announcement of an earlier layout, which named the process that wrote
// it: magic word, width, height, process, format.
[[noreturn]] void NameTheLoader(pid_t service, const gDecodeJob& job, const void* loader)
{
    Prepare(service, job);
    const uint32_t words[] = {0x3341445A, 64, 48, static_cast<uint32_t>(*static_cast<const pid_t*>(loader)),
                              static_cast<uint32_t>(kPng)};
    if (ftruncate(kDecodeResultDescriptor, sizeof words) == 0)
    {
        [[maybe_unused]] const ssize_t written = pwrite(kDecodeResultDescriptor, words, sizeof words, 0);
    }
    for (;;)
        pause();
}

void* SleepForEver(void*)
{
    for (;;)
        pause();
}

// Runs `threads` threads in all, announces, and sleeps.
[[noreturn]] void StartThreads(pid_t service, const gDecodeJob& job, unsigned threads)
{
    Prepare(service, job);
    for (unsigned i = 1; i < threads; ++i)
    {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, SleepForEver, nullptr) != 0)
            _exit(1);
    }
    Announce();
    for (;;)
        pause();
}

[[noreturn]] void Start16Threads(pid_t service, const gDecodeJob& job, const void*)
{
    StartThreads(service, job, 16);
}

[[noreturn]] void Start17Threads(pid_t service, const gDecodeJob& job, const void*)
{
    StartThreads(service, job, 17);
}

[[noreturn]] void Refuse(pid_t service, const gDecodeJob& job, const void*)
{
    Prepare(service, job);
    usleep(300000);
    gDecodeResultWriter writer(kDecodeResultDescriptor);
    const bool large = std::strstr(job.request.name, "large") != nullptr;
    const bool written = large ? writer.WriteFailure(gLoadFailure::TooLarge, 30000, 30000)
                               : writer.WriteFailure(gLoadFailure::Damaged, 0, 0);
    _exit(written ? 0 : 1);
}

std::string FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<size_t>(slash - path) + 1) : std::string();
}

void NoteServed(const std::string& folder, uint32_t sequence, const char* file = "served")
{
    const int log = open((folder + file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0)
        return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%d %u\n", static_cast<int>(getpid()), sequence);
    [[maybe_unused]] const ssize_t written = write(log, line, static_cast<size_t>(length));
    close(log);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0)
        return 2;
    const char* slash = std::strrchr(argv[0], '/');
    const std::string mode = slash ? slash + 1 : argv[0];
    const std::string folder = FolderOf(argv[0]);
    const pid_t loader = getppid();
    gDecodeChild child = Refuse;
    if (mode == "trickle")
        child = Trickle;
    else if (mode == "sleep")
        child = Sleep;
    else if (mode == "names-loader")
        child = NameTheLoader;
    else if (mode == "trickle-large")
        child = TrickleLarge;
    else if (mode == "work")
        child = Work;
    else if (mode == "threads-16")
        child = Start16Threads;
    else if (mode == "threads-17")
        child = Start17Threads;
    else if (mode == "spin-16")
        child = Spin16Threads;
    else if (mode != "reply-twice" && mode != "reply-late" && mode != "reply-next")
        return 2;
    gDecodeReply last{};
    bool served = false;
    for (;;)
    {
        gDecodeJob job;
        if (!gReceiveDecodeJob(kDecodeServiceDescriptor, &job))
            return 0;
        NoteServed(folder, job.request.sequence);
        // The reply to the request before, again.
        if (mode == "reply-late" && served)
            send(kDecodeServiceDescriptor, &last, sizeof last, MSG_NOSIGNAL);
        if (!gServeDecodeJob(kDecodeServiceDescriptor, job, child, &loader))
            return 0;
        // A reply like the one gServeDecodeJob sent: the decoding process
        // ended by itself, with status 0.
        last = gDecodeReply{};
        last.sequence = job.request.sequence;
        served = true;
        if (mode == "reply-twice")
            send(kDecodeServiceDescriptor, &last, sizeof last, MSG_NOSIGNAL);
        if (mode == "reply-next")
        {
            gDecodeReply next = last;
            ++next.sequence;
            if (send(kDecodeServiceDescriptor, &next, sizeof next, MSG_NOSIGNAL) == sizeof next)
                NoteServed(folder, next.sequence, "forged");
        }
    }
}
