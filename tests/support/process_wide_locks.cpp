#include "tests/support/process_wide_locks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>

namespace
{
std::atomic<bool> g_processWide{false};

// flock's operation as a byte-range lock of the whole file.
int LockWholeFile(int fd, int operation)
{
    struct flock lock = {};
    const int kind = operation & ~LOCK_NB;
    lock.l_type = kind == LOCK_UN ? F_UNLCK : kind == LOCK_SH ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far the file grows
    if (fcntl(fd, (operation & LOCK_NB) != 0 ? F_SETLK : F_SETLKW, &lock) == 0)
        return 0;
    if (errno == EACCES || errno == EAGAIN)
        errno = EWOULDBLOCK; // as flock answers a lock held elsewhere
    return -1;
}
} // namespace

extern "C" int flock(int fd, int operation) noexcept
{
    using FlockFunction = int (*)(int, int);
    static const FlockFunction real = reinterpret_cast<FlockFunction>(dlsym(RTLD_NEXT, "flock"));
    return g_processWide.load() ? LockWholeFile(fd, operation) : real(fd, operation);
}

namespace testsupport
{
ProcessWideLocks::ProcessWideLocks()
{
    g_processWide.store(true);
}

ProcessWideLocks::~ProcessWideLocks()
{
    g_processWide.store(false);
}
} // namespace testsupport
