#pragma once

// The ways a save fails part-way, for tests that a failed save keeps the
// previous file: a file-size limit, a full disk, and a process that was
// killed during a save.
//
// A nearly full disk for tests of what a save does when the disk fills up:
// a small memory file system mounted over a folder, seen only by a forked
// copy of the test program (its own mount namespace), so that nothing of it
// reaches the rest of the machine. Needs the right to make mount namespaces
// (root, or a container that grants it) and a root folder that is a mount
// point (inside a chroot it is not); without them the test skips, saying which.

#include "ktl/src/file.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace testsupport
{
enum class SmallDiskResult
{
    NotPermitted, // no namespace or no mount could be made: skip the test
    Ran           // the body ran; its verdict is in the message
};

// Runs body in a forked child with a file system of `bytes` mounted on
// folder (which must exist, and is empty in the child). The body returns an
// empty text when everything it checked held, else what went wrong; message
// receives that text, or what kept the body from running. The child never
// returns into the test program.
SmallDiskResult RunOnSmallDisk(const std::string& folder, unsigned long bytes,
                               const std::function<std::string(const std::string& folder)>& body, std::string* message);

// Runs body as RunOnSmallDisk does, on a file system that keeps no user
// extended attributes (ramfs), as FAT cards and NFSv3 shares keep none.
SmallDiskResult RunWithoutUserAttributes(const std::string& folder,
                                         const std::function<std::string(const std::string& folder)>& body,
                                         std::string* message);

// Fills the file system that folder lies on with one file ("filler") until
// only about `leave` bytes are free (tmpfs counts whole pages). False when
// the disk did not fill.
bool FillDisk(const std::string& folder, unsigned long leave);

// While it lives, no file of the process grows beyond `bytes`: a write
// beyond it fails with EFBIG, as on a full disk (SIGXFSZ is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const
    {
        return active;
    }

private:
    struct rlimit saved;
    void (*savedHandler)(int) = SIG_DFL;
    bool changed = false;
    bool active = false;
};

// Runs `startWriting` (which begins a save and leaves it open, never
// destroying what writes it) in a forked child that is then killed, as a save killed part-way: what the
// save's temporary file holds stays behind. False when the child could not
// be started or was not killed as planned.
bool KilledWhileWriting(const std::function<void()>& startWriting);

// A save of `target` through gReplacingFile killed part-way, as
// KilledWhileWriting makes it.
inline bool KilledWhileSaving(const std::string& target)
{
    return KilledWhileWriting([&] {
        // Never destroyed: the child is killed with the save open.
        gReplacingFile* file = new gReplacingFile;
        if (file->Open(target))
        {
            std::fputs("half a file", file->GetStream());
            std::fflush(file->GetStream());
        }
    });
}

// Runs body in a forked child under an unprivileged user (nobody, 65534)
// when the test program runs as root, else under the program's own user:
// permission rules that root passes by then hold. The verdict, and what
// kept the body from running, as RunOnSmallDisk gives them.
SmallDiskResult RunUnprivileged(const std::function<std::string()>& body, std::string* message);

// The user and group that RunUnprivileged runs its body as; the files it is
// to own need them when the test program runs as root.
uid_t UnprivilegedUser();
gid_t UnprivilegedGroup();

// Runs body in a forked child that sits in a process-id namespace of its own
// (as a second instance of the program in a container or sandbox sharing the
// folder would): no process of the test program is visible to it. Needs the
// right to make such a namespace (root, or unprivileged user namespaces);
// without it the test skips.
SmallDiskResult RunInOtherProcessNamespace(const std::function<std::string()>& body, std::string* message);

// The id of a process that has ended (a child that was started and reaped),
// as a save killed part-way leaves in its temporary file's name.
pid_t FinishedProcessId();
} // namespace testsupport
