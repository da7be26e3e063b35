#pragma once

// What a save syncs to the disk, and when: every fsync and fdatasync of the
// test program passes through the functions of sync_watch.cpp, which sync as
// the C library does. While a SyncWatch lives, each sync is noted, and syncs
// of folders can be made to fail.

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{
struct SyncEvent
{
    bool folder = false;        // a folder was synced, else a regular file
    std::string content;        // the synced regular file's bytes at that moment
    std::string watchedContent; // the watched file's bytes at that moment
};

class SyncWatch
{
public:
    // Notes the bytes of `watchedFile` at each sync.
    explicit SyncWatch(const std::string& watchedFile);
    ~SyncWatch();
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;

    // From now on a sync of a folder fails with `error` and syncs nothing.
    void FailFolderSyncs(int error);

    std::vector<SyncEvent> Events() const;

    // For the interposed functions: notes the sync of fd; false with *error
    // set when it is to fail.
    bool Note(int fd, int* error);

private:
    std::string watchedFile;
    int folderError = 0;
    mutable std::mutex mutex;
    std::vector<SyncEvent> events;
};
} // namespace testsupport
