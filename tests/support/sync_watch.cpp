/*
 * Defines fsync and fdatasync in the program itself, so that calls to them land here, while dlsym
 * with RTLD_NEXT finds the next definition, the C library's. Both go through Sync, which first
 * asks the watch in g_watch, if there is one. The constructor stores the watch there and the
 * destructor clears it, so only the latest one made is asked.
 */
#include "tests/support/sync_watch.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace
{
std::atomic<testsupport::SyncWatch*> g_watch{nullptr};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// pread leaves the descriptor's own offset alone, so the code being watched goes on writing where
// it was.
std::string ReadDescriptor(int fd)
{
    std::string bytes;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t got; (got = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += got)
        bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
}

using SyncFunction = int (*)(int);

int Sync(int fd, SyncFunction real)
{
    int error = 0;
    if (testsupport::SyncWatch* watch = g_watch.load())
        if (!watch->Note(fd, &error))
        {
            errno = error;
            return -1;
        }
    return real(fd);
}
} // namespace

extern "C" int fsync(int fd)
{
    static const SyncFunction real = reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, "fsync"));
    return Sync(fd, real);
}

extern "C" int fdatasync(int fd)
{
    static const SyncFunction real = reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, "fdatasync"));
    return Sync(fd, real);
}

namespace testsupport
{
SyncWatch::SyncWatch(const std::string& watchedFile) : watchedFile(watchedFile)
{
    g_watch.store(this);
}

SyncWatch::~SyncWatch()
{
    g_watch.store(nullptr);
}

void SyncWatch::FailFolderSyncs(int error)
{
    std::lock_guard<std::mutex> hold(mutex);
    folderError = error;
}

std::vector<SyncEvent> SyncWatch::Events() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return events;
}

bool SyncWatch::Note(int fd, int* error)
{
    struct stat info;
    // A descriptor that fstat refuses is not noted, and the real call reports its error.
    if (fstat(fd, &info) != 0)
        return true;
    SyncEvent event;
    event.folder = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode))
        event.content = ReadDescriptor(fd);
    event.watchedContent = ReadFile(watchedFile);
    // The files are read before the lock is taken. A folder sync that is to fail is noted too.
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back(event);
    if (event.folder && folderError != 0)
    {
        *error = folderError;
        return false;
    }
    return true;
}
} // namespace testsupport
