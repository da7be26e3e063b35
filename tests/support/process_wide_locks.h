#pragma once

// Locks as an NFS share gives them: every flock of the test program passes
// through process_wide_locks.cpp, which locks as the C library does. While a
// ProcessWideLocks lives, flock takes a byte-range lock on the whole file
// instead, as the NFS client emulates it: the lock belongs to the process,
// so that another lock of the same process on the same file is granted at
// once, and it ends when the process closes any descriptor of the file. A
// forked child inherits the behaviour.

namespace testsupport
{
class ProcessWideLocks
{
public:
    ProcessWideLocks();
    ~ProcessWideLocks();
    ProcessWideLocks(const ProcessWideLocks&) = delete;
    ProcessWideLocks& operator=(const ProcessWideLocks&) = delete;
};
} // namespace testsupport
