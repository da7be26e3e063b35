// Writing a file whole or not at all, and clearing away what saves that were
// killed part-way left beside their target.

#include "ktl/src/file.h"

#include "tests/support/save_failures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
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
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.txt"});
    EXPECT_FALSE(file.Commit()) << "nothing is open any more";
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
    bool committed = true;
    {
        testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        std::fwrite(block.data(), 1, block.size(), file.GetStream());
        committed = file.Commit();
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadBytes(target), "previous");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.txt"});
}

TEST(ReplacingFile, OpeningRemovesOnlyStaleTemporariesOfTheSameTarget)
{
    testsupport::TempFolder folder{"mz-replace"};
    ASSERT_FALSE(folder.Path().empty());
    const long gone = testsupport::FinishedProcessId();
    ASSERT_GT(gone, 0);
    const long running = getpid();

    struct Entry
    {
        std::string name;
        bool stale;
    };
    const std::vector<Entry> entries = {
        {TemporaryName("photo.tif", gone, 0), true},          // its save was killed
        {TemporaryName("photo.tif", gone, 4711), true},       //
        {TemporaryName("photo.tif", running, 999999), false}, // a save still running
        {TemporaryName("other.tif", gone, 1), false},         // another target's
        {TemporaryName("photo", gone, 1), false},             // a name the target's starts with
        {TemporaryName("x.photo.tif", gone, 1), false},       // a name that ends like the target's
        {"."
         "photo.tif." +
             std::to_string(gone) + ".tmp",
         false}, // not our pattern
        {"."
         "photo.tif." +
             std::to_string(gone) + ".1.tmp~",
         false},
        {"."
         "photo.tif.0" +
             std::to_string(gone) + ".1.tmp",
         false},
        {"."
         "photo.tif.abc.1.tmp",
         false},
        {"photo.tif." + std::to_string(gone) + ".1.tmp", false}, // not hidden
        {"photo.tif", false},
    };
    for (const Entry& entry : entries)
        WriteBytes(folder.Path(entry.name), "x");
    // A folder of the pattern is never ours to remove.
    const std::string folderLikeTemporary = TemporaryName("photo.tif", gone, 2);
    ASSERT_EQ(mkdir(folder.Path(folderLikeTemporary).c_str(), 0700), 0);
    // Older than any save takes: stale even though its process id runs.
    const std::string old = TemporaryName("photo.tif", running, 7);
    WriteBytes(folder.Path(old), "x");
    Age(folder.Path(old), 2 * 24 * 60 * 60);

    gReplacingFile file;
    ASSERT_TRUE(file.Open(folder.Path("photo.tif")));
    file.Discard();

    std::vector<std::string> expected = {folderLikeTemporary};
    for (const Entry& entry : entries)
    {
        if (!entry.stale)
            expected.push_back(entry.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);
}
} // namespace
