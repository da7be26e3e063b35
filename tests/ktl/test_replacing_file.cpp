// Writing a file whole or not at all, and clearing away what saves that were
// killed part-way left beside their target.

#include "ktl/src/file.h"

#include "tests/support/permission_watch.h"
#include "tests/support/process_wide_locks.h"
#include "tests/support/save_failures.h"
#include "tests/support/sync_watch.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The name a save of `target` by process pid uses for its temporary file.
std::string TemporaryName(const std::string& target, long pid, int counter)
{
    return "." + target + "." + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

// Moves the file's modification time back by the given seconds.
void Age(const std::string& path, long seconds)
{
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    utimes(path.c_str(), times);
}

TEST(ReplacingFile, ReplacesTheTargetOnlyOnCommit)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("result.txt");
    WriteBytes(target, "old");
    {
        gReplacingFile file;
        ASSERT_TRUE(file.Open(target));
        std::fputs("abandoned", file.GetStream());
        std::fflush(file.GetStream());
        EXPECT_EQ(folder.Names().size(), 2u) << "the temporary stands beside the target";
    }
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.txt"});

    gReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    std::fputs("new", file.GetStream());
    EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.txt"});
    EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Failed) << "nothing is open any more";
}

// After a power cut a saved file must be the new one, whole, or the old one:
// its content is on the disk before the rename, and the rename is on the
// disk once the folder is synced after it.
TEST(ReplacingFile, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("result.txt");
    WriteBytes(target, "old");

    gReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    std::fputs("new", file.GetStream());
    std::vector<testsupport::SyncEvent> syncs;
    {
        testsupport::SyncWatch watch(target);
        EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
        syncs = watch.Events();
    }
    const auto fileSynced = std::find_if(syncs.begin(), syncs.end(), [](const testsupport::SyncEvent& sync) {
        return !sync.folder && sync.content == "new" && sync.watchedContent == "old";
    });
    EXPECT_NE(fileSynced, syncs.end()) << "the new content is synced while the target is still the old file";
    const auto folderSynced = std::find_if(fileSynced, syncs.end(), [](const testsupport::SyncEvent& sync) {
        return sync.folder && sync.watchedContent == "new";
    });
    EXPECT_NE(folderSynced, syncs.end()) << "the folder is synced after the rename";
}

// The new file is in place even when its folder cannot be synced: the save
// says so rather than that it failed, and nothing is left beside it.
TEST(ReplacingFile, AFolderThatCannotBeSyncedLeavesTheNewFileInPlace)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("result.txt");
    WriteBytes(target, "old");

    gReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    std::fputs("new", file.GetStream());
    gReplacingFile::CommitResult committed = gReplacingFile::CommitResult::Failed;
    int error = 0;
    {
        testsupport::SyncWatch watch(target);
        watch.FailFolderSyncs(EIO);
        committed = file.Commit();
        error = errno;
    }
    EXPECT_EQ(committed, gReplacingFile::CommitResult::ReplacedNotSynced);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.txt"});
}

// A write that failed while the stream's buffer was then empty: the final
// flush has nothing to write and succeeds, only the stream's error flag
// tells. Writers that ignore fwrite's count (TinyXML's fprintf, FreeImage)
// leave exactly this behind.
TEST(ReplacingFile, AWriteErrorTheWriterIgnoredFailsTheCommit)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("result.txt");
    WriteBytes(target, "previous");

    gReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    const std::string block(8192, 'b'); // whole buffers go straight to the file
    gReplacingFile::CommitResult committed = gReplacingFile::CommitResult::Replaced;
    {
        testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        std::fwrite(block.data(), 1, block.size(), file.GetStream());
        committed = file.Commit();
    }
    EXPECT_EQ(committed, gReplacingFile::CommitResult::Failed);
    EXPECT_EQ(ReadBytes(target), "previous");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.txt"});
}

// The names in the folder other than the given ones.
std::vector<std::string> NamesBut(const testsupport::TempFolder& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> rest;
    for (const std::string& name : folder.Names())
        if (std::find(known.begin(), known.end(), name) == known.end())
            rest.push_back(name);
    return rest;
}

TEST(ReplacingFile, OpeningRemovesOnlyTheAbandonedTemporariesOfItsOwnSaves)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const long gone = testsupport::FinishedProcessId();
    ASSERT_GT(gone, 0);
    const long running = getpid();

    // Files of other programs and of the user, whatever their names say.
    const std::vector<std::string> foreign = {
        TemporaryName("photo.tif", 4000000, 1), // the user's own, of the exact pattern
        TemporaryName("photo.tif", gone, 0),    // of the pattern, of a process that has ended
        TemporaryName("photo.tif", running, 7), //
        TemporaryName("other.tif", gone, 1),
        TemporaryName("photo", gone, 1),
        TemporaryName("x.photo.tif", gone, 1),
        ".photo.tif." + std::to_string(gone) + ".tmp",
        ".photo.tif." + std::to_string(gone) + ".1.tmp~",
        ".photo.tif.abc.1.tmp",
        "photo.tif." + std::to_string(gone) + ".1.tmp",
        "photo.tif",
    };
    for (const std::string& name : foreign)
        WriteBytes(folder.Path(name), "x");
    // Old as well: age does not make a file ours.
    Age(folder.Path(TemporaryName("photo.tif", running, 7)), 2 * 24 * 60 * 60);
    const std::string folderLikeTemporary = TemporaryName("photo.tif", gone, 2);
    ASSERT_EQ(mkdir(folder.Path(folderLikeTemporary).c_str(), 0700), 0);

    // Two saves of photo.tif killed part-way, one of another target.
    ASSERT_TRUE(testsupport::KilledWhileSaving(folder.Path("photo.tif")));
    ASSERT_TRUE(testsupport::KilledWhileSaving(folder.Path("photo.tif")));
    ASSERT_TRUE(testsupport::KilledWhileSaving(folder.Path("other.tif")));
    std::vector<std::string> known = foreign;
    known.push_back(folderLikeTemporary);
    // The second save took away what the first left.
    const std::vector<std::string> killed = NamesBut(folder, known);
    ASSERT_EQ(killed.size(), 2u);

    // A save of photo.tif still being written, in this process.
    gReplacingFile live;
    ASSERT_TRUE(live.Open(folder.Path("photo.tif")));
    std::fputs("new", live.GetStream());
    known.insert(known.end(), killed.begin(), killed.end());
    const std::vector<std::string> liveName = NamesBut(folder, known);
    ASSERT_EQ(liveName.size(), 1u);

    gReplacingFile file;
    ASSERT_TRUE(file.Open(folder.Path("photo.tif")));
    file.Discard();

    std::vector<std::string> expected = foreign;
    expected.push_back(folderLikeTemporary);
    expected.push_back(liveName[0]);
    for (const std::string& name : killed)
        if (name.compare(0, 10, ".other.tif") == 0)
            expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);

    EXPECT_EQ(live.Commit(), gReplacingFile::CommitResult::Replaced);
    EXPECT_EQ(ReadBytes(folder.Path("photo.tif")), "new");
}

// A second instance of the program in a container or sandbox that shares the
// folder sees none of the first one's processes: the live temporary of the
// first one's save must still be left alone, while the one a killed save
// left goes.
TEST(ReplacingFile, ASaveInAnotherProcessNamespaceLeavesALiveTemporaryAlone)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("out.tif");
    WriteBytes(target, "old");
    gReplacingFile live;
    ASSERT_TRUE(live.Open(target));
    std::fputs("first instance", live.GetStream());
    std::fflush(live.GetStream());
    ASSERT_TRUE(testsupport::KilledWhileSaving(target));
    ASSERT_EQ(folder.Names().size(), 3u) << "the target, the live temporary and the killed save's";

    const pid_t first = getpid();
    std::string message;
    const auto run = testsupport::RunInOtherProcessNamespace(
        [&]() -> std::string {
            if (kill(first, 0) == 0 || errno != ESRCH)
                return "the first instance's process is visible in the namespace";
            gRemoveStaleSaveTemporaries(target);
            return std::string();
        },
        &message);
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(folder.Names().size(), 2u) << "the killed save's temporary goes, the live one stays";
    EXPECT_EQ(live.Commit(), gReplacingFile::CommitResult::Replaced);
    EXPECT_EQ(ReadBytes(target), "first instance");
}

// Where the file system keeps no extended attributes (FAT and exFAT cards,
// NFSv3), the temporaries of killed saves go as well; a user's file of the
// plain pattern and a live save's temporary still stay. A save that
// succeeds there leaves errno as it was.
TEST(ReplacingFile, WithoutExtendedAttributesKilledSavesAreClearedToo)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const long gone = testsupport::FinishedProcessId();
    ASSERT_GT(gone, 0);
    std::string message;
    const auto run = testsupport::RunWithoutUserAttributes(
        folder.Path(),
        [&](const std::string& mounted) -> std::string {
            const std::string target = mounted + "/photo.tif";
            const std::string users = TemporaryName("photo.tif", gone, 1);
            WriteBytes(mounted + "/" + users, "the user's");
            gReplacingFile live;
            if (!live.Open(target))
                return "the live save did not open";
            for (int i = 0; i < 3; ++i)
                if (!testsupport::KilledWhileSaving(target))
                    return "a save was not killed";
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(mounted))
                names.push_back(entry.path().filename().string());
            if (names.size() != 3)
                return "a killed save's temporary stayed behind when the next save began: " +
                       std::to_string(names.size()) + " entries instead of 3";

            gReplacingFile file;
            errno = 0;
            if (!file.Open(target))
                return "the save did not open";
            std::fputs("saved", file.GetStream());
            if (file.Commit() != gReplacingFile::CommitResult::Replaced)
                return "the save did not commit";
            if (errno != 0)
                return std::string("a successful save left errno at ") + std::strerror(errno);

            names.clear();
            for (const auto& entry : std::filesystem::directory_iterator(mounted))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            if (names.size() != 3 || !std::binary_search(names.begin(), names.end(), users) ||
                !std::binary_search(names.begin(), names.end(), "photo.tif"))
                return "expected the photograph, the user's file and the live temporary, found " +
                       std::to_string(names.size()) + " entries";
            std::fputs("live", live.GetStream());
            if (live.Commit() != gReplacingFile::CommitResult::Replaced || ReadBytes(target) != "live")
                return "the live save lost its temporary";
            return std::string();
        },
        &message);
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
}

// Names up to the longest a folder takes (255 bytes) save, though the
// temporary's name adds to them; the clean-up still takes only what saves of
// the same name left, not those of a name that differs in its last byte. A
// shortened name is cut between characters, as FAT cards need.
TEST(ReplacingFile, LongNamesSaveAndTheirKilledSavesAreClearedExactly)
{
    std::vector<std::string> stems; // each name is one of these and a last byte
    for (const size_t length : {212u, 213u, 242u, 243u, 255u})
        stems.push_back(std::string(length - 1, 'n'));
    std::string accents;
    for (int i = 0; i < 127; ++i)
        accents += "\xC3\xA9"; // 254 bytes of two-byte characters
    stems.push_back(accents);
    for (const std::string& stem : stems)
    {
        SCOPED_TRACE(stem.size() + 1);
        testsupport::TempFolder folder{"mz-replace"};
        ASSERT_FALSE(folder.Path().empty());
        const std::string first = stem + "1";
        const std::string second = stem + "2";
        ASSERT_TRUE(testsupport::KilledWhileSaving(folder.Path(first)));
        const std::vector<std::string> killed = folder.Names();
        ASSERT_EQ(killed.size(), 1u) << "the killed save made its temporary";
        EXPECT_FALSE(wxString::FromUTF8(killed[0]).empty()) << "the temporary's name is valid UTF-8";

        gReplacingFile file;
        ASSERT_TRUE(file.Open(folder.Path(second)));
        std::fputs("second", file.GetStream());
        EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
        EXPECT_EQ(folder.Names().size(), 2u) << "the other name's killed save is not this one's";

        ASSERT_TRUE(file.Open(folder.Path(first)));
        std::fputs("first", file.GetStream());
        EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{first, second}));
        EXPECT_EQ(ReadBytes(folder.Path(first)), "first");
    }
}

// The process's umask while it lives.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : saved(umask(mask))
    {
    }
    ~UmaskScope()
    {
        umask(saved);
    }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t saved;
};

struct FileStatus
{
    unsigned mode = 0; // the permission bits, 07777
    gid_t group = 0;
};

FileStatus StatusOf(int fd)
{
    struct stat info;
    FileStatus status;
    if (fstat(fd, &info) == 0)
        status = {static_cast<unsigned>(info.st_mode & 07777), info.st_gid};
    return status;
}

FileStatus StatusOf(const std::string& path)
{
    struct stat info;
    FileStatus status;
    if (stat(path.c_str(), &info) == 0)
        status = {static_cast<unsigned>(info.st_mode & 07777), info.st_gid};
    return status;
}

// A photograph kept private in a shared folder stays private while its new
// content is written: the temporary is never more open than the file it
// replaces, not even for a moment after it is made (another user who opened
// it then could read everything written later). A new file gets the usual
// permissions, 0666 less the umask.
TEST(ReplacingFile, TheTemporaryIsNeverMoreOpenThanTheFileItBecomes)
{
    struct Case
    {
        int existing; // the target's permissions, or -1 for a new file
        mode_t mask;
        unsigned saved; // the permissions of the saved file
    };
    const Case cases[] = {
        {0600, 0, 0600}, {0640, 0, 0640}, {0444, 0, 0444}, {-1, 0, 0666}, {-1, 022, 0644}, {-1, 077, 0600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "target " << std::oct << c.existing << ", umask " << c.mask);
        testsupport::TempFolder folder{"mz-replace"};
        ASSERT_FALSE(folder.Path().empty());
        const std::string target = folder.Path("photo.tif");
        if (c.existing >= 0)
        {
            WriteBytes(target, "old");
            ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        UmaskScope mask(c.mask);
        testsupport::PermissionWatch watch;
        gReplacingFile file;
        ASSERT_TRUE(file.Open(target));
        std::fputs("new", file.GetStream());
        // The owner may write while the file is a temporary, nobody else more.
        EXPECT_EQ(StatusOf(fileno(file.GetStream())).mode, c.saved | S_IWUSR) << "while it is written";
        EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
        EXPECT_EQ(StatusOf(target).mode, c.saved);
        EXPECT_EQ(ReadBytes(target), "new");
        const std::vector<unsigned> before = watch.Before();
        ASSERT_FALSE(before.empty()) << "the temporary's permissions were set";
        for (const unsigned mode : before)
            EXPECT_EQ(mode & ~(c.saved | S_IWUSR), 0u) << std::oct << mode << " before they were set";
    }
}

// A group other than the user's own that the user belongs to, or -1.
gid_t AnotherGroupOfTheUser()
{
    if (geteuid() == 0)
        return testsupport::UnprivilegedGroup();
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] != getegid())
            return groups[static_cast<size_t>(i)];
    return static_cast<gid_t>(-1);
}

// A photograph shared with a group (a family, a studio) stays shared with
// it: the saved file has the group and permissions of the file it replaced,
// and has them while it is written.
TEST(ReplacingFile, TheReplacedFilesGroupIsCarriedOver)
{
    const gid_t group = AnotherGroupOfTheUser();
    if (group == static_cast<gid_t>(-1))
        GTEST_SKIP() << "the user belongs to no group but their own";
    ASSERT_NE(group, getegid());
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("photo.tif");
    WriteBytes(target, "old");
    ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    gReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    std::fputs("new", file.GetStream());
    const FileStatus writing = StatusOf(fileno(file.GetStream()));
    EXPECT_EQ(writing.group, group) << "while it is written";
    EXPECT_EQ(writing.mode, 0640u) << "while it is written";
    EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
    const FileStatus saved = StatusOf(target);
    EXPECT_EQ(saved.group, group);
    EXPECT_EQ(saved.mode, 0640u);
}

// A file whose group the user is not in (any more) is still saved: the
// photographer's work is not lost over a group. The group the file gets
// instead is the user's, which may hold other people, so it gets no more
// than everybody else had: nobody can read the new file who could not read
// the old one. Nor does the file stay set-group-id: set to the user's own
// group, that bit would hand whoever runs it a group it never had.
TEST(ReplacingFile, AGroupTheUserIsNotInIsNoReasonToFailTheSave)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file a group its owner is not in";
    const struct
    {
        const char* name;
        unsigned mode;  // the target's
        unsigned saved; // the saved file's
    } cases[] = {
        {"a file the group may write", 0664, 0644},
        {"a set-group-id program", 02775, 0755},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder{"mz-replace"};
        ASSERT_FALSE(folder.Path().empty());
        const std::string target = folder.Path("photo.tif");
        WriteBytes(target, "old");
        ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.Path().c_str(), testsupport::UnprivilegedUser(), testsupport::UnprivilegedGroup()), 0);
        ASSERT_EQ(chown(target.c_str(), testsupport::UnprivilegedUser(), 0), 0); // root's group
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        ASSERT_EQ(StatusOf(target).mode, c.mode);

        std::string message;
        const auto run = testsupport::RunUnprivileged(
            [&]() -> std::string {
                gReplacingFile file;
                if (!file.Open(target))
                    return std::string("the save did not open: ") + std::strerror(errno);
                std::fputs("new", file.GetStream());
                if (file.Commit() != gReplacingFile::CommitResult::Replaced)
                    return std::string("the save did not commit: ") + std::strerror(errno);
                return std::string();
            },
            &message);
        if (run == testsupport::SmallDiskResult::NotPermitted)
            GTEST_SKIP() << message;
        EXPECT_EQ(message, "");
        EXPECT_EQ(ReadBytes(target), "new");
        const FileStatus saved = StatusOf(target);
        EXPECT_EQ(saved.group, testsupport::UnprivilegedGroup());
        EXPECT_EQ(saved.mode, c.saved) << std::oct << "the saved file has mode 0" << saved.mode << ", not 0" << c.saved;
    }
}

// A symbolic link keeps pointing where it points: a save through a link to a
// file that does not exist yet makes that file, as writing through the link
// would, and leaves the link a link. A link that leads nowhere a file can be
// made is refused with the reason, and stays.
TEST(ReplacingFile, ALinkToAMissingFileMakesTheFileItNames)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name, text
        std::string made;                                       // the file the save makes, or ""
        int error;                                              // else why the save is refused
    };
    const std::string absolute = "/"; // replaced by the folder's own path
    const Case cases[] = {
        {"relative", {{"photo.tif", "prints/photo.tif"}}, "prints/photo.tif", 0},
        {"absolute", {{"photo.tif", absolute + "prints/print.tif"}}, "prints/print.tif", 0},
        {"through a link to a folder", {{"photo.tif", "shelf/print.tif"}, {"shelf", "prints"}}, "prints/print.tif", 0},
        {"a chain",
         {{"photo.tif", "second.tif"}, {"second.tif", "prints/../prints/third.tif"}, {"prints/third.tif", "last.tif"}},
         "prints/last.tif",
         0},
        {"into a missing folder", {{"photo.tif", "gone/photo.tif"}}, "", ENOENT},
        {"a loop", {{"photo.tif", "second.tif"}, {"second.tif", "photo.tif"}}, "", ELOOP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder{"mz-replace"};
        ASSERT_FALSE(folder.Path().empty());
        ASSERT_EQ(mkdir(folder.Path("prints").c_str(), 0700), 0);
        std::vector<std::string> names = {"prints"};
        for (const auto& link : c.links)
        {
            const std::string text =
                link.second.compare(0, 1, absolute) == 0 ? folder.Path(link.second.substr(1)) : link.second;
            ASSERT_EQ(symlink(text.c_str(), folder.Path(link.first).c_str()), 0);
            if (link.first.find('/') == std::string::npos)
                names.push_back(link.first);
        }
        std::sort(names.begin(), names.end());

        gReplacingFile file;
        errno = 0;
        const bool opened = file.Open(folder.Path("photo.tif"));
        EXPECT_EQ(opened, c.error == 0);
        if (opened)
        {
            std::fputs("new", file.GetStream());
            EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
            EXPECT_EQ(ReadBytes(folder.Path(c.made)), "new");
        }
        else
        {
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        for (const auto& link : c.links)
        {
            char text[4096] = {};
            EXPECT_GT(readlink(folder.Path(link.first).c_str(), text, sizeof text - 1), 0)
                << link.first << " stays a link";
        }
        EXPECT_EQ(folder.Names(), names) << "no temporary is left, no file in the links' place";
    }
}

// On an NFS share a lock belongs to the whole process: a second save of the
// same photograph in this process would find the first save's lock free.
// The first save's temporary must stay all the same, while a killed save's
// still goes.
TEST(ReplacingFile, ASaveLeavesTheLiveTemporaryOfThisProcessAloneWhereLocksAreTheProcesss)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("photo.tif");
    WriteBytes(target, "old");
    testsupport::ProcessWideLocks nfs;

    gReplacingFile first;
    ASSERT_TRUE(first.Open(target));
    std::fputs("first", first.GetStream());
    std::fflush(first.GetStream());
    ASSERT_TRUE(testsupport::KilledWhileSaving(target));
    ASSERT_EQ(folder.Names().size(), 3u) << "the target, the live temporary and the killed save's";

    gReplacingFile second;
    ASSERT_TRUE(second.Open(target));
    EXPECT_EQ(folder.Names().size(), 3u) << "the killed save's temporary goes, the live one stays";
    std::fputs("second", second.GetStream());
    EXPECT_EQ(second.Commit(), gReplacingFile::CommitResult::Replaced);
    EXPECT_EQ(first.Commit(), gReplacingFile::CommitResult::Replaced);
    EXPECT_EQ(ReadBytes(target), "first");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"photo.tif"});
}

// The counter in the name of the temporary the save of `target` in this
// process would make next, learnt from a save that is given up.
int NextTemporaryCounter(const testsupport::TempFolder& folder, const std::string& name, bool* marksByAttribute)
{
    gReplacingFile file;
    if (!file.Open(folder.Path(name)))
        return -1;
    const std::string prefix = "." + name + "." + std::to_string(getpid()) + ".";
    std::vector<std::string> temporaries;
    for (const std::string& entry : folder.Names())
        if (entry.compare(0, prefix.size(), prefix) == 0)
            temporaries.push_back(entry);
    file.Discard();
    if (temporaries.size() != 1)
        return -1;
    *marksByAttribute = temporaries[0].find("mezzotone-save") == std::string::npos;
    return std::stoi(temporaries[0].substr(prefix.size())) + 1;
}

// Entries that happen to have the names a save would give its temporary
// (the user's files, or a link another user put there to have a save write
// through it) are never opened, written, renamed over or removed: the save
// takes other names.
TEST(ReplacingFile, EntriesWithATemporarysNameAreNeverTouched)
{
    for (const bool plainNames : {false, true})
    {
        SCOPED_TRACE(plainNames ? "the names the temporary takes with the attribute"
                                : "the names the temporary is made under");
        testsupport::TempFolder folder{"mz-replace"};
        ASSERT_FALSE(folder.Path().empty());
        WriteBytes(folder.Path("photo.tif"), "old");
        WriteBytes(folder.Path("elsewhere.tif"), "the user's");
        bool marksByAttribute = false;
        const int next = NextTemporaryCounter(folder, "photo.tif", &marksByAttribute);
        ASSERT_GE(next, 0);
        if (plainNames && !marksByAttribute)
            GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";

        // The names of the next three temporaries, and the kind of entry each is.
        std::vector<std::pair<std::string, mode_t>> taken;
        for (int n = next; n < next + 3; ++n)
        {
            const std::string base = ".photo.tif." + std::to_string(getpid()) + "." + std::to_string(n);
            if (plainNames)
            {
                // Of the plain pattern without the mark: the clean-up leaves it.
                taken.emplace_back(base + ".tmp", S_IFREG);
                WriteBytes(folder.Path(taken.back().first), "the user's");
                continue;
            }
            // Marked by its name, but no regular file: the clean-up leaves it.
            const mode_t kinds[] = {S_IFLNK, S_IFDIR, S_IFIFO};
            taken.emplace_back(base + ".mezzotone-save.tmp", kinds[n - next]);
            const std::string path = folder.Path(taken.back().first);
            const mode_t kind = taken.back().second;
            const int made = kind == S_IFLNK   ? symlink("elsewhere.tif", path.c_str())
                             : kind == S_IFDIR ? mkdir(path.c_str(), 0700)
                                               : mkfifo(path.c_str(), 0600);
            ASSERT_EQ(made, 0) << path;
        }

        gReplacingFile file;
        ASSERT_TRUE(file.Open(folder.Path("photo.tif"))) << std::strerror(errno);
        std::fputs("new", file.GetStream());
        EXPECT_EQ(file.Commit(), gReplacingFile::CommitResult::Replaced);
        EXPECT_EQ(ReadBytes(folder.Path("photo.tif")), "new");
        EXPECT_EQ(ReadBytes(folder.Path("elsewhere.tif")), "the user's");
        std::vector<std::string> expected = {"elsewhere.tif", "photo.tif"};
        for (const auto& entry : taken)
        {
            expected.push_back(entry.first);
            struct stat info;
            ASSERT_EQ(lstat(folder.Path(entry.first).c_str(), &info), 0) << entry.first;
            EXPECT_EQ(info.st_mode & S_IFMT, entry.second) << entry.first;
            if (entry.second == S_IFREG)
            {
                EXPECT_EQ(ReadBytes(folder.Path(entry.first)), "the user's") << entry.first;
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.Names(), expected);
    }
}

// The names of the user's extended attributes of the file ("user.").
std::vector<std::string> UserAttributes(const std::string& path, int fd = -1)
{
    char names[4096];
    const ssize_t size = fd >= 0 ? flistxattr(fd, names, sizeof names) : listxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> found;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        if (std::strncmp(names + at, "user.", 5) == 0)
            found.emplace_back(names + at);
    return found;
}

// A photograph its owner made read-only keeps that when a save replaces it
// (the program may be told to write it, as the folder allows): the saved
// file is read-only again, and carries no mark of a temporary, though the
// mark is taken off while the owner could still write it. Run as an
// unprivileged user, for whom the permissions hold.
TEST(ReplacingFile, AReadOnlyFileKeepsItsPermissionsAndTheSavedFileNoMark)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path("photo.tif");
    WriteBytes(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
    ASSERT_EQ(chown(target.c_str(), testsupport::UnprivilegedUser(), testsupport::UnprivilegedGroup()), 0);
    ASSERT_EQ(chown(folder.Path().c_str(), testsupport::UnprivilegedUser(), testsupport::UnprivilegedGroup()), 0);

    std::string message;
    const auto run = testsupport::RunUnprivileged(
        [&]() -> std::string {
            gReplacingFile file;
            if (!file.Open(target))
                return std::string("the save did not open: ") + std::strerror(errno);
            if (UserAttributes("", fileno(file.GetStream())).empty())
                return "skip: the temporary folder's file system keeps no extended attributes";
            std::fputs("new", file.GetStream());
            if (file.Commit() != gReplacingFile::CommitResult::Replaced)
                return std::string("the save did not commit: ") + std::strerror(errno);
            return std::string();
        },
        &message);
    if (run == testsupport::SmallDiskResult::NotPermitted || message.compare(0, 6, "skip: ") == 0)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(StatusOf(target).mode, 0444u);
    EXPECT_EQ(UserAttributes(target), std::vector<std::string>{});
}
} // namespace
