#include "tests/support/save_failures.h"

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport
{
namespace
{
// Exit statuses of the child beside the body's own 0 (held) and 1 (failed).
constexpr int kNotPermitted = 77;

void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void ReportAndExit(int out, const std::string& verdict)
{
    WriteAll(out, verdict);
    // _exit: the copy must not run the test program's exit handlers (its
    // display server, its temporary folders belong to the parent).
    _exit(verdict.empty() ? 0 : 1);
}

[[noreturn]] void NotPermitted(int out, const std::string& what)
{
    WriteAll(out, what + ": " + std::strerror(errno));
    _exit(kNotPermitted);
}

// True when the root folder is no mount point of its own, as inside a chroot
// made on a plain folder; false when it is one, or the system cannot tell.
bool RootIsNoMountPoint()
{
    struct statx root;
    return statx(AT_FDCWD, "/", 0, STATX_BASIC_STATS, &root) == 0 &&
           (root.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (root.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

// Gives the child a mount namespace of its own whose mounts reach no other
// process, or exits as NotPermitted saying why `what` cannot be done.
void OwnMountNamespace(int out, const std::string& what)
{
    if (unshare(CLONE_NEWNS) != 0)
        NotPermitted(out, what);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return;
    // Only a mount point's mounts can be made private: inside a chroot the
    // root folder is none, and the error alone does not say that.
    if (errno == EINVAL && RootIsNoMountPoint())
    {
        errno = EINVAL;
        NotPermitted(out, what + " inside a chroot, whose root folder is not a mount point");
    }
    NotPermitted(out, what);
}

void WaitFor(pid_t child, int* status)
{
    while (waitpid(child, status, 0) < 0 && errno == EINTR)
    {
    }
}

// Runs child (which never returns) in a forked copy, with the write end of a
// pipe that carries its verdict back.
SmallDiskResult RunInChild(const std::function<void(int out)>& child, std::string* message)
{
    message->clear();
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
    {
        *message = "no pipe";
        return SmallDiskResult::NotPermitted;
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(channel[0]);
        child(channel[1]);
        _exit(1);
    }
    close(channel[1]);
    if (pid < 0)
    {
        close(channel[0]);
        *message = "cannot fork";
        return SmallDiskResult::NotPermitted;
    }
    char block[512];
    for (;;)
    {
        const ssize_t n = read(channel[0], block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message->append(block, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    WaitFor(pid, &status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPermitted)
        return SmallDiskResult::NotPermitted;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) <= 1) && message->empty())
        *message = "the test's child ended abnormally (status " + std::to_string(status) + ")";
    return SmallDiskResult::Ran;
}
} // namespace

SmallDiskResult RunOnSmallDisk(const std::string& folder, unsigned long bytes,
                               const std::function<std::string(const std::string& folder)>& body, std::string* message)
{
    return RunInChild(
        [&](int out) {
            const std::string options = "size=" + std::to_string(bytes);
            const char what[] = "cannot mount a small file system";
            OwnMountNamespace(out, what);
            if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                NotPermitted(out, what);
            ReportAndExit(out, body(folder));
        },
        message);
}

SmallDiskResult RunWithoutUserAttributes(const std::string& folder,
                                         const std::function<std::string(const std::string& folder)>& body,
                                         std::string* message)
{
    return RunInChild(
        [&](int out) {
            const char what[] = "cannot mount a file system without extended attributes";
            OwnMountNamespace(out, what);
            if (mount("ramfs", folder.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
                NotPermitted(out, what);
            ReportAndExit(out, body(folder));
        },
        message);
}

uid_t UnprivilegedUser()
{
    return geteuid() == 0 ? 65534 : geteuid();
}

gid_t UnprivilegedGroup()
{
    return geteuid() == 0 ? 65534 : getegid();
}

SmallDiskResult RunUnprivileged(const std::function<std::string()>& body, std::string* message)
{
    return RunInChild(
        [&](int out) {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(UnprivilegedGroup()) != 0 || setuid(UnprivilegedUser()) != 0))
                NotPermitted(out, "cannot become an unprivileged user");
            ReportAndExit(out, body());
        },
        message);
}

SmallDiskResult RunInOtherProcessNamespace(const std::function<std::string()>& body, std::string* message)
{
    return RunInChild(
        [&](int out) {
            // Root makes the namespace directly; others through a user
            // namespace of their own, where they may.
            if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
                NotPermitted(out, "cannot make a process namespace");
            // The namespace holds the next child, as its first process.
            const pid_t inside = fork();
            if (inside < 0)
                NotPermitted(out, "cannot start a process in the namespace");
            if (inside == 0)
                ReportAndExit(out, body());
            int status = 0;
            WaitFor(inside, &status);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        },
        message);
}

bool KilledWhileWriting(const std::function<void()>& startWriting)
{
    const pid_t child = fork();
    if (child == 0)
    {
        startWriting();
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    if (child < 0)
        return false;
    int status = 0;
    WaitFor(child, &status);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool FillDisk(const std::string& folder, unsigned long leave)
{
    const std::string path = folder + "/filler";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'f');
    off_t size = 0;
    for (;;)
    {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0)
            break;
        size += n;
    }
    const bool full = errno == ENOSPC;
    const bool cut = ftruncate(fd, size > static_cast<off_t>(leave) ? size - static_cast<off_t>(leave) : 0) == 0;
    close(fd);
    return full && cut;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    changed = true;
    active = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!changed)
        return;
    if (active)
        setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
}

pid_t FinishedProcessId()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    if (child > 0)
        WaitFor(child, &status);
    return child;
}
} // namespace testsupport
