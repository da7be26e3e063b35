#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
// The folders of TempFolders still alive, with the process that made each.
// A death test's child re-runs its test (and its program's main) from the
// start and makes folders of its own, then ends without unwinding its stack:
// what it made is removed when it exits. A forked child (gtest's "fast"
// style) shares its parent's folders and removes none of them.
class gLiveFolders
{
public:
    void Add(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folders.push_back({path, getpid()});
    }

    void Remove(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folders.erase(std::remove_if(m_folders.begin(), m_folders.end(),
                                       [&](const Folder& folder) { return folder.path == path; }),
                        m_folders.end());
    }

    void RemoveThoseOfThisProcess()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const pid_t self = getpid();
        for (const Folder& folder : m_folders)
        {
            std::error_code error;
            if (folder.maker == self)
                std::filesystem::remove_all(folder.path, error);
        }
        m_folders.clear();
    }

private:
    struct Folder
    {
        std::string path;
        pid_t maker;
    };
    std::mutex m_mutex;
    std::vector<Folder> m_folders;
};

gLiveFolders& LiveFolders();

// A test program ended by a signal (ctest's Ctrl-C, a kill, a closed
// terminal) removes its folders too, and still ends of that signal. The
// handler itself only writes the signal's number to a pipe: a thread of its
// own reads it, removes the folders (which no handler could do safely) and
// raises the signal again with its default action. A child forked without a
// new start (gtest's "fast" death tests) has no such thread, and its
// parent's folders are not its own: there the signal acts as it would have.
int gEndingSignals[2] = {-1, -1};
pid_t gCleaningProcess = 0;

void OnEndingSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (getpid() != gCleaningProcess || write(gEndingSignals[1], &number, 1) != 1)
    {
        ::signal(signal, SIG_DFL);
        raise(signal);
    }
    errno = saved;
}

void RemoveFoldersOnEndingSignals()
{
    if (pipe2(gEndingSignals, O_CLOEXEC) != 0)
        return;
    gCleaningProcess = getpid();
    // The thread is waited for until it has nothing left to do but read.
    // A test that forks right after making its first folder would otherwise
    // fork while the thread is still starting, perhaps holding a lock of the
    // allocator, which AddressSanitizer's allocator does not take over a
    // fork: the child would wait for it forever at its first allocation.
    static std::mutex startMutex;
    static std::condition_variable started;
    static bool reading = false;
    std::thread([] {
        {
            std::lock_guard<std::mutex> lock(startMutex);
            reading = true;
        }
        started.notify_one();
        unsigned char number = 0;
        while (read(gEndingSignals[0], &number, 1) != 1)
            if (errno != EINTR)
                return;
        LiveFolders().RemoveThoseOfThisProcess();
        ::signal(number, SIG_DFL);
        kill(getpid(), number);
    }).detach();
    {
        std::unique_lock<std::mutex> lock(startMutex);
        started.wait(lock, [] { return reading; });
    }
    struct sigaction ending = {};
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        // One that is ignored (a program started under nohup) stays ignored,
        // and one the program handles itself stays its own.
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
            sigaction(signal, &ending, nullptr);
    }
}

// Never destroyed: a TempFolder that is itself static may outlive every
// other static. Its folders are removed at exit by a handler registered with
// the list, so before any static that was made earlier is destroyed.
gLiveFolders& LiveFolders()
{
    static gLiveFolders* const folders = [] {
        auto* made = new gLiveFolders;
        std::atexit([] { LiveFolders().RemoveThoseOfThisProcess(); });
        RemoveFoldersOnEndingSignals();
        return made;
    }();
    return *folders;
}
} // namespace

namespace testsupport
{
TempFolder::TempFolder(const std::string& prefix, Place place)
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    if (place == Place::Memory && std::filesystem::is_directory("/dev/shm", error))
        base = "/dev/shm";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()))
    {
        m_path = pattern;
        LiveFolders().Add(m_path);
    }
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    LiveFolders().Remove(m_path);
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

void ExitAtOnce(int status)
{
    std::fflush(nullptr);
    LiveFolders().RemoveThoseOfThisProcess();
    std::_Exit(status);
}
} // namespace testsupport

std::vector<std::string> testsupport::TempFolder::Names() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
