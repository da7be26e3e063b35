#include "ktl/src/file.h"

#include "ktl/src/ktl_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

void gFile::Close()
{
    if (stream && !borrowed)
        std::fclose(stream);
    stream = nullptr;
}

void gFile::Attach(gFile& other, bool borrow)
{
    if (&other == this)
        return;
    stream = other.GetHandle();
    borrowed = borrow || other.borrowed;
    if (!borrowed)
        other.borrowed = true; // one owner only
}

gTempFile::~gTempFile()
{
    Close();
    if (!fileName.empty())
        std::remove(fileName.utf8_string().c_str());
}

void gStripSeparator(wxString& path)
{
    if (path.length() > 1 && path.Last() == '/')
        path.RemoveLast();
}

void gAppendSeparator(wxString& path)
{
    if (!path.empty() && path.Last() != '/')
        path += '/';
}

void gToBackslashes(wxString& path)
{
    path.Replace("/", "\\");
}

void gSplitPath(const wxString& path, wxString* folder, wxString* name, wxString* extension)
{
    if (folder)
        folder->clear();
    if (name)
        name->clear();
    if (extension)
        extension->clear();

    wxString rest = path;
    for (size_t i = rest.length(); i-- > 1;)
    {
        const wxUniChar c = rest[i];
        if (c == '/')
            break;
        if (c == '.')
        {
            if (extension)
                *extension = rest.Mid(i);
            rest.Truncate(i);
            break;
        }
    }

    const size_t slash = rest.rfind('/');
    if (slash == wxString::npos)
    {
        if (name)
            *name = rest;
        return;
    }
    if (name)
        *name = rest.Mid(slash + 1);
    if (folder)
        *folder = rest.Left(slash + 1);
}

bool gFileExists(const wxString& path, wxString* fullName)
{
    wxString folder, name, extension;
    gSplitPath(path, &folder, &name, &extension);
    const wxString last = name + extension;

    struct stat info;
    if (!path.empty() && lstat(path.utf8_string().c_str(), &info) == 0)
    {
        if (fullName)
            *fullName = path;
        return true;
    }
    if (last.find_first_of("*?[") == wxString::npos)
        return false;

    gDirIterator search;
    if (!search.Open(folder, last, gDirIterator::Files | gDirIterator::Folders))
        return false;
    if (fullName)
    {
        *fullName = folder;
        gAppendSeparator(*fullName);
        *fullName += search.GetName();
    }
    return true;
}

std::string gSaveTargetOf(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        if (char* real = realpath(path.c_str(), nullptr))
        {
            std::string target(real);
            std::free(real);
            return target;
        }
    }
    return path;
}

namespace
{
const char kTemporarySuffix[] = ".tmp";
// No save of this program takes a day: an older temporary is left over even
// when its process id now belongs to a running process.
constexpr time_t kStaleTemporaryAge = 24 * 60 * 60;

void SplitFolderAndName(const std::string& path, std::string* folder, std::string* name)
{
    const std::string::size_type slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A decimal number without sign or leading zero that fits an int.
bool ParseDecimal(const std::string& text, long* value)
{
    if (text.empty() || text.size() > 10 || text[0] == '0')
        return false;
    long parsed = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        parsed = parsed * 10 + (c - '0');
    }
    if (parsed > INT_MAX)
        return false;
    *value = parsed;
    return true;
}

// The process id of a temporary named ".<name>.<pid>.<n>.tmp" for this name;
// 0 when the entry is not one.
pid_t TemporaryOwner(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    const std::string suffix = kTemporarySuffix;
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string middle = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    const std::string::size_type dot = middle.find('.');
    long pid = 0;
    if (dot == std::string::npos || !ParseDecimal(middle.substr(0, dot), &pid) || dot + 1 == middle.size() ||
        middle.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        return 0;
    return static_cast<pid_t>(pid);
}

bool IsRunningProcess(pid_t pid)
{
    // EPERM: it runs, under another user.
    return kill(pid, 0) == 0 || errno != ESRCH;
}
} // namespace

void gRemoveStaleSaveTemporaries(const std::string& target)
{
    std::string folder, name;
    SplitFolderAndName(target, &folder, &name);
    if (name.empty())
        return;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(listing))
    {
        const pid_t owner = TemporaryOwner(entry->d_name, name);
        if (owner <= 0)
            continue;
        const std::string path = folder + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!IsRunningProcess(owner) || now - info.st_mtime > kStaleTemporaryAge)
            unlink(path.c_str());
    }
    closedir(listing);
}

gReplacingFile::~gReplacingFile()
{
    Discard();
}

bool gReplacingFile::Open(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    Discard();
    if (path.empty())
        return false;
    target = gSaveTargetOf(path);
    gRemoveStaleSaveTemporaries(target);

    std::string folder, name;
    SplitFolderAndName(target, &folder, &name);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary =
            folder + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + kTemporarySuffix;
        fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        temporary.clear();
        return false;
    }
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0)
        (void)fchmod(fd, existing.st_mode & 07777);
    stream = fdopen(fd, "w+b");
    if (!stream)
    {
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool gReplacingFile::Commit()
{
    if (!stream)
        return false;
    bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    written = written && fsync(fileno(stream)) == 0;
    written = std::fclose(stream) == 0 && written;
    stream = nullptr;
    written = written && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!written)
    {
        Discard();
        return false;
    }
    temporary.clear();
    return true;
}

void gReplacingFile::Discard()
{
    if (stream)
        std::fclose(stream);
    stream = nullptr;
    if (!temporary.empty())
        unlink(temporary.c_str());
    temporary.clear();
}

bool gReadAt(int descriptor, void* buffer, size_t size, long long offset)
{
    char* at = static_cast<char*>(buffer);
    while (size > 0)
    {
        const ssize_t read = pread(descriptor, at, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        at += read;
        size -= static_cast<size_t>(read);
        offset += read;
    }
    return true;
}
