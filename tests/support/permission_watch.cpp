/*
 * Defines fchmod for the test program itself: a call first hands its descriptor to the watch
 * published in g_watch, if there is one, then goes on to the real function.
 */
#include "tests/support/permission_watch.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>

namespace
{
std::atomic<testsupport::PermissionWatch*> g_watch{nullptr};
} // namespace

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    using ChmodFunction = int (*)(int, mode_t);
    // RTLD_NEXT finds the definition after this one; calling fchmod by name here would recurse.
    static const ChmodFunction real = reinterpret_cast<ChmodFunction>(dlsym(RTLD_NEXT, "fchmod"));
    if (testsupport::PermissionWatch* watch = g_watch.load())
        watch->Note(fd);
    return real(fd, mode);
}

namespace testsupport
{
PermissionWatch::PermissionWatch()
{
    g_watch.store(this);
}

PermissionWatch::~PermissionWatch()
{
    g_watch.store(nullptr);
}

std::vector<unsigned> PermissionWatch::Before() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return before;
}

void PermissionWatch::Note(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    std::lock_guard<std::mutex> hold(mutex);
    // The mask drops the file type: 0100600 is noted as 0600.
    before.push_back(info.st_mode & 07777);
}
} // namespace testsupport
