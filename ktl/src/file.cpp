#include "ktl/src/file.h"

#include "ktl/src/ktl_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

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

namespace
{
const char kTemporarySuffix[] = ".tmp";
// The mark of a temporary this program made: the clean-up touches no file
// of the plain pattern without it, whatever its name.
const char kTemporaryMark[] = "user.mezzotone.save-temporary";
// The same mark in the name, for file systems that keep no extended
// attributes (FAT and exFAT cards, NFSv3, ramfs): ".<name>.<pid>.<n>" and
// this, then ".tmp". Every temporary starts under this name, so that one
// left by a save killed at any point carries a mark.
const char kNameMark[] = ".mezzotone-save";
// Names up to this many bytes go into their temporary's name whole. The
// longest temporary name, ".<name>.<pid>.<n>.mezzotone-save.tmp" with a
// 7-digit pid and a 10-digit counter, then stays within NAME_MAX (255).
const std::string::size_type kLongestWholeName = 212;
// A longer name is cut to at most this many bytes, at a character's
// start, and followed by "~" and 16 hex digits of a hash of the whole name.
// That form is at least 213 bytes long: it never equals a name that goes in
// whole, so the clean-up of one target never takes another target's
// temporaries for its own.
const std::string::size_type kLongNameKept = 199;

void SplitFolderAndName(const std::string& path, std::string* folder, std::string* name)
{
    const std::string::size_type slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text a symbolic link holds; false when it cannot be read.
bool ReadLink(const std::string& path, std::string* text)
{
    std::vector<char> buffer(256);
    for (;;)
    {
        const ssize_t got = readlink(path.c_str(), buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (static_cast<size_t>(got) < buffer.size())
        {
            text->assign(buffer.data(), static_cast<size_t>(got));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// As many links in a row as the system follows when it opens a path.
const int kMostLinksFollowed = 40;

// The name a chain of symbolic links from `link` ends at when that name
// does not exist yet, its folder made absolute; `link` itself when the chain
// is longer than the system follows.
std::string MissingEndOfLinks(const std::string& link)
{
    std::string current = link;
    for (int hop = 0; hop < kMostLinksFollowed; ++hop)
    {
        struct stat info;
        std::string folder, name, text;
        SplitFolderAndName(current, &folder, &name);
        if (lstat(current.c_str(), &info) != 0)
        {
            // The folder must exist for the file to be made in it; where it
            // does not, making the file says so.
            char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
            if (!real)
                return current;
            const std::string absolute(real);
            std::free(real);
            return absolute + (absolute == "/" ? "" : "/") + name;
        }
        if (!S_ISLNK(info.st_mode) || !ReadLink(current, &text))
            return current;
        current = text[0] == '/' ? text : folder + text;
    }
    return link;
}

// 64-bit FNV-1a: stable from build to build, as names on the disk need.
unsigned long long NameHash(const std::string& text)
{
    unsigned long long hash = 14695981039346656037ull;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// What stands for the target's name in its temporaries' names.
std::string TemporaryStem(const std::string& name)
{
    if (name.size() <= kLongestWholeName)
        return name;
    std::string::size_type cut = kLongNameKept;
    // Not inside a UTF-8 character: some file systems refuse broken ones.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", NameHash(name));
    return name.substr(0, cut) + "~" + hash;
}

// A decimal number without sign or leading zero that fits an int.
bool IsDecimal(const std::string& text)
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
    return parsed <= INT_MAX;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

enum class TemporaryKind
{
    None,
    Plain,     // ".<stem>.<pid>.<n>.tmp": this program's only with the mark
    NameMarked // ".<stem>.<pid>.<n>.mezzotone-save.tmp"
};

// Which of the temporaries' names for this stem the entry has, if any.
TemporaryKind KindOfTemporary(const std::string& entry, const std::string& stem)
{
    const std::string prefix = "." + stem + ".";
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        !EndsWith(entry, kTemporarySuffix))
        return TemporaryKind::None;
    std::string middle = entry.substr(prefix.size(), entry.size() - prefix.size() - (sizeof kTemporarySuffix - 1));
    TemporaryKind kind = TemporaryKind::Plain;
    if (EndsWith(middle, kNameMark))
    {
        middle.resize(middle.size() - (sizeof kNameMark - 1));
        kind = TemporaryKind::NameMarked;
    }
    const std::string::size_type dot = middle.find('.');
    const bool numbered = dot != std::string::npos && IsDecimal(middle.substr(0, dot)) && dot + 1 != middle.size() &&
                          middle.find_first_not_of("0123456789", dot + 1) == std::string::npos;
    return numbered ? kind : TemporaryKind::None;
}

// Opened for writing where that is allowed: NFS emulates flock with
// byte-range locks, and an exclusive one needs a descriptor that may write.
int OpenForLocking(const std::string& path)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = open(path.c_str(), O_RDWR | flags);
    return fd >= 0 ? fd : open(path.c_str(), O_RDONLY | flags);
}

// A temporary a save is writing: the process that writes it, and the file
// by its device and inode, which stay as long as it exists.
using gLiveTemporary = std::tuple<long, unsigned long long, unsigned long long>;

gLiveTemporary LiveTemporaryOf(const struct stat& info)
{
    return gLiveTemporary(static_cast<long>(getpid()), static_cast<unsigned long long>(info.st_dev),
                          static_cast<unsigned long long>(info.st_ino));
}

// The temporaries that saves of this process are writing. The clean-up
// leaves them alone without looking at their lock: on NFS, flock is emulated
// with locks that belong to the whole process, so a save's lock looks free
// to another save of the same process, and closing any descriptor of the
// file there would drop the lock for other processes too. The clean-up
// holds the mutex from its look at the set until it has removed a file, so
// that a save that registers its temporary in the meantime finds it gone. A
// forked child inherits the set but writes none of its parent's saves: each
// entry names its process, and from any other the lock keeps clean-ups away.
std::mutex& LiveTemporariesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<gLiveTemporary>& LiveTemporaries()
{
    static std::set<gLiveTemporary> live;
    return live;
}

// Removes the temporary when it is still the file `expected` describes, no
// save of this process writes it, it carries the mark (in its name or as an
// attribute), and no writer holds its lock (a live save registers its
// temporary and takes the lock before it counts as one: see
// gReplacingFile::Open).
void RemoveIfAbandoned(const std::string& path, const struct stat& expected, TemporaryKind kind)
{
    std::lock_guard<std::mutex> hold(LiveTemporariesMutex());
    if (LiveTemporaries().count(LiveTemporaryOf(expected)) != 0)
        return;
    const int fd = OpenForLocking(path);
    if (fd < 0)
        return;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && opened.st_dev == expected.st_dev && opened.st_ino == expected.st_ino &&
        (kind == TemporaryKind::NameMarked || fgetxattr(fd, kTemporaryMark, nullptr, 0) >= 0) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        // Unlinked while locked, and only when the name still leads to it.
        struct stat named;
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlink(path.c_str());
    }
    close(fd);
}

// Whether the name leads to the file open on fd.
bool NameLeadsTo(const std::string& path, int fd)
{
    struct stat named, opened;
    return lstat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Syncs the folder's entries to the disk. A file system that cannot sync a
// folder (EINVAL) keeps its entries by its own means.
bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int before = errno;
    bool synced = fsync(fd) == 0;
    if (!synced && errno == EINVAL)
    {
        synced = true;
        errno = before;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// Keeps errno as it is across clean-up calls that may change it.
class gErrnoKeeper
{
public:
    gErrnoKeeper() : saved(errno)
    {
    }
    ~gErrnoKeeper()
    {
        errno = saved;
    }
    gErrnoKeeper(const gErrnoKeeper&) = delete;
    gErrnoKeeper& operator=(const gErrnoKeeper&) = delete;

private:
    int saved;
};

// The permissions a new file gets: 0666 less the umask. The umask is read
// from /proc, since umask() would change it for every thread for a moment;
// where it cannot be read the file stays private to its owner.
unsigned NewFileMode()
{
    unsigned mask = 077;
    if (FILE* status = std::fopen("/proc/self/status", "re"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return 0666 & ~mask & 0777;
}

// Gives the temporary open on fd the group of the file it replaces, and
// answers the permissions it is to have: those of the replaced file. A user
// who is not in that group cannot give it: the save goes on, and the group
// the file has instead gets no more than everybody else, so that nobody may
// read the new file who could not read the old one.
unsigned TakeOverGroup(int fd, const struct stat& replaced)
{
    unsigned mode = replaced.st_mode & 07777;
    struct stat own;
    const bool sameGroup = fstat(fd, &own) == 0 && own.st_gid == replaced.st_gid;
    if (!sameGroup && fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0)
        mode = (mode & ~(070u | S_ISGID)) | ((mode & 07) << 3);
    return mode;
}
} // namespace

std::string gSaveTargetOf(const std::string& path)
{
    gErrnoKeeper keep;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    if (char* real = realpath(path.c_str(), nullptr))
    {
        std::string target(real);
        std::free(real);
        return target;
    }
    // A link to a file that does not exist yet: the file is made where it
    // points, as writing through the link would make it.
    return MissingEndOfLinks(path);
}

void gRemoveStaleSaveTemporaries(const std::string& target)
{
    gErrnoKeeper keep;
    std::string folder, name;
    SplitFolderAndName(target, &folder, &name);
    if (name.empty())
        return;
    const std::string stem = TemporaryStem(name);
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing))
    {
        const TemporaryKind kind = KindOfTemporary(entry->d_name, stem);
        if (kind == TemporaryKind::None)
            continue;
        const std::string path = folder + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            RemoveIfAbandoned(path, info, kind);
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
    {
        errno = ENOENT;
        return false;
    }
    struct stat existing;
    bool unfollowedLink = false;
    {
        gErrnoKeeper keep; // a target that does not exist yet is no failure
        target = gSaveTargetOf(path);
        unfollowedLink = lstat(target.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode);
    }
    if (unfollowedLink)
    {
        // A link that cannot be followed (a loop, or a chain longer than the
        // system follows) stays as it is rather than become a file.
        errno = stat(target.c_str(), &existing) != 0 ? errno : ELOOP;
        return false;
    }
    gRemoveStaleSaveTemporaries(target);

    std::string folder, name;
    SplitFolderAndName(target, &folder, &name);
    const std::string stem = TemporaryStem(name);
    std::string plain;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        const std::string base = folder + "." + stem + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
        plain = base + kTemporarySuffix;
        temporary = base + kNameMark + kTemporarySuffix;
        // Private from the start: only the owner may open it before it has
        // the permissions of the file it replaces.
        fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
        if (fd < 0)
            continue;
        // The name marks the file from the start; until it is known as this
        // process's and its lock is held a clean-up may take it for a killed
        // save's. Once both are, no clean-up removes it any more: if the name
        // still leads to it, it stays this save's.
        struct stat made;
        if (fstat(fd, &made) != 0)
        {
            const int error = errno;
            unlink(temporary.c_str());
            close(fd);
            fd = -1;
            errno = error;
            break;
        }
        {
            std::lock_guard<std::mutex> hold(LiveTemporariesMutex());
            live = LiveTemporaryOf(made);
            LiveTemporaries().insert(live);
            isLive = true;
        }
        gErrnoKeeper keep;
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
        if (!NameLeadsTo(temporary, fd))
        {
            ForgetLive();
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
    {
        temporary.clear();
        return false;
    }
    {
        gErrnoKeeper keep; // what is tried here may fail without harm
        // Where the file system keeps the mark as an attribute the temporary
        // takes the plain name; elsewhere it keeps the mark in its name.
        if (fsetxattr(fd, kTemporaryMark, "1", 1, 0) == 0 &&
            renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, plain.c_str(), RENAME_NOREPLACE) == 0)
            temporary = plain;
        // The file takes its permissions (and an existing target's group)
        // before any content, so that the content is never more open than
        // the file it replaces; the owner may still write while the mark is
        // taken off (Commit), and the exact ones follow then. The group goes
        // first: changing it may clear a set-group-id bit.
        mode = stat(target.c_str(), &existing) == 0 ? TakeOverGroup(fd, existing) : NewFileMode();
        (void)fchmod(fd, mode | S_IWUSR);
    }
    stream = fdopen(fd, "w+b");
    if (!stream)
    {
        gErrnoKeeper keep;
        Discard();
        close(fd);
        return false;
    }
    return true;
}

gReplacingFile::CommitResult gReplacingFile::Commit()
{
    if (!stream)
    {
        errno = EBADF;
        return CommitResult::Failed;
    }
    const int fd = fileno(stream);
    bool written = std::fflush(stream) == 0;
    if (written && std::ferror(stream))
    {
        // The writer ignored a failed write; its cause is gone with it.
        errno = EIO;
        written = false;
    }
    // The finished file is no temporary any more: it loses the mark before it
    // is synced, so that the sync keeps that too. A mark left on it would
    // do no harm (the clean-up looks only at temporaries' names).
    if (written)
    {
        gErrnoKeeper keep;
        (void)fremovexattr(fd, kTemporaryMark);
        (void)fchmod(fd, mode);
    }
    // The content is on the disk before the name leads to it: a power cut
    // after the rename must not leave an empty file in the old one's place.
    written = written && fsync(fd) == 0;
    // Renamed while the lock is still held, so that no clean-up can take the
    // temporary away between the sync and the rename.
    written = written && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!written)
    {
        gErrnoKeeper keep;
        Discard();
        return CommitResult::Failed;
    }
    temporary.clear();
    ForgetLive();
    // Everything is on the disk already: closing has nothing left to fail on.
    std::fclose(stream);
    stream = nullptr;
    std::string folder, name;
    SplitFolderAndName(target, &folder, &name);
    return SyncFolder(folder) ? CommitResult::Replaced : CommitResult::ReplacedNotSynced;
}

void gReplacingFile::Discard()
{
    gErrnoKeeper keep;
    // Removed before it is closed: its lock keeps any clean-up away until then.
    if (!temporary.empty())
        unlink(temporary.c_str());
    temporary.clear();
    ForgetLive();
    if (stream)
        std::fclose(stream);
    stream = nullptr;
}

void gReplacingFile::ForgetLive()
{
    if (!isLive)
        return;
    std::lock_guard<std::mutex> hold(LiveTemporariesMutex());
    LiveTemporaries().erase(live);
    isLive = false;
}

wxString gSavedNotSyncedText(const wxString& path)
{
    return wxString::Format("%s was saved, but the disk did not confirm that it is stored for good. If the "
                            "computer loses power or the disk is removed soon, the new file may be lost.",
                            path);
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
