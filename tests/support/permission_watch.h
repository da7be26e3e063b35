#pragma once

// The permissions a file had before each change of them: every fchmod of the
// test program passes through permission_watch.cpp, which changes them as
// the C library does. While a PermissionWatch lives, the permissions the
// file had just before each fchmod are noted: the first note of a file that
// is made and then given its permissions shows those it was made with.

#include <mutex>
#include <vector>

namespace testsupport
{
class PermissionWatch
{
public:
    PermissionWatch();
    ~PermissionWatch();
    PermissionWatch(const PermissionWatch&) = delete;
    PermissionWatch& operator=(const PermissionWatch&) = delete;

    // The permission bits (07777) of each regular file just before its
    // fchmod, in order.
    std::vector<unsigned> Before() const;

    // For the interposed function: notes the permissions of the file open on fd.
    void Note(int fd);

private:
    mutable std::mutex mutex;
    std::vector<unsigned> before;
};
} // namespace testsupport
