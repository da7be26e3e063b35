/*
 * Replaces the global operator new and delete so that a test can bound the memory some code asks
 * for. The new forms go through two helpers that add the requested size to a per-thread total
 * before calling malloc, and the delete forms leave that total alone. One measurement takes the
 * total's growth across a call; the other has the kernel enforce a limit in a forked child, which
 * answers through its exit status.
 */
#include "tests/image/allocation_counter.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{

thread_local size_t allocated = 0;

void* Allocate(size_t bytes)
{
    allocated += bytes;
    // malloc(0) may return null, which would read as a failure below, so one byte is asked for
    // while the total grows by 0.
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void* AllocateOrNull(size_t bytes) noexcept
{
    allocated += bytes;
    return std::malloc(bytes ? bytes : 1);
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space the process holds now, from /proc.
size_t AddressSpaceNow()
{
    size_t pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm)
    {
        if (std::fscanf(statm, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

} // namespace

// Every plain form is replaced, so that what one allocates another frees.
void* operator new(size_t bytes)
{
    return Allocate(bytes);
}
void* operator new[](size_t bytes)
{
    return Allocate(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(bytes);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

size_t BytesAllocatedBy(const std::function<void()>& work)
{
    const size_t before = allocated;
    work();
    return allocated - before;
}

bool WithinAddressSpace(size_t bytes, const std::function<bool()>& work)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit limit{AddressSpaceNow() + bytes, AddressSpaceNow() + bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
#else
        (void)bytes;
#endif
        // An exception ends the child here, not in the test's own handler.
        try
        {
            // _exit keeps the child from running the test program's exit handlers or flushing its
            // copied stdio buffers. Only status 0 means success: 1 is a false answer, 2 a limit
            // that was not set, 3 an exception.
            _exit(work() ? 0 : 1);
        }
        catch (...)
        {
            _exit(3);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // A child killed by a signal has no exit status and counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
