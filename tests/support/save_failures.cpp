#include "tests/support/save_failures.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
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

[[noreturn]] void RunChild(int out, const std::string& folder, unsigned long bytes,
                           const std::function<std::string(const std::string&)>& body)
{
    const std::string options = "size=" + std::to_string(bytes);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    {
        WriteAll(out, std::string("cannot mount a small file system: ") + std::strerror(errno));
        _exit(kNotPermitted);
    }
    const std::string verdict = body(folder);
    WriteAll(out, verdict);
    // _exit: the copy must not run the test program's exit handlers (its
    // display server, its temporary folders belong to the parent).
    _exit(verdict.empty() ? 0 : 1);
}
} // namespace

SmallDiskResult RunOnSmallDisk(const std::string& folder, unsigned long bytes,
                               const std::function<std::string(const std::string& folder)>& body, std::string* message)
{
    message->clear();
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
    {
        *message = "no pipe";
        return SmallDiskResult::NotPermitted;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(channel[0]);
        RunChild(channel[1], folder, bytes, body);
    }
    close(channel[1]);
    if (child < 0)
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
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPermitted)
        return SmallDiskResult::NotPermitted;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) <= 1) && message->empty())
        *message = "the test's child ended abnormally (status " + std::to_string(status) + ")";
    return SmallDiskResult::Ran;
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
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return child;
}
} // namespace testsupport
