#include "tests/support/temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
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

// Never destroyed: a TempFolder that is itself static may outlive every
// other static. Its folders are removed at exit by a handler registered with
// the list, so before any static that was made earlier is destroyed.
gLiveFolders& LiveFolders()
{
    static gLiveFolders* const folders = [] {
        auto* made = new gLiveFolders;
        std::atexit([] { LiveFolders().RemoveThoseOfThisProcess(); });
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
