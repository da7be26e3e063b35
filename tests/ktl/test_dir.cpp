/*
 * Runs the directory iterator over a small real folder and compares names, order, sizes and times
 * with what was put there. Open filters by pattern and mode and stands on the first match at once;
 * Next moves on, and both report whether there is an entry to read. The fixture builds a new
 * folder for each listing test, so a test may add files of its own. The last test leaves the disk
 * aside and checks the time conversion and the clearing of an entry.
 */
#include "ktl/src/ktl_dir.h"

#include "tests/support/temp_folder.h"
#include "tests/support/thread_locale.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using testsupport::CLocale;

// A film pack in miniature: files, folders, dot folders and non-ASCII names.
class Listing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The literal is split after \x89 because a hex escape takes in all hex digits that
        // follow, and the "ba" of the name would be read as part of it.
        for (const char* file : {"b.info", "A.info", "c.INFO", "a2.info", "b.grain", "notes",
                                 "\xC3\x89"
                                 "bauche.info",
                                 "latin1-\xE9.info" /* not UTF-8: left out */})
            std::ofstream(root + "/" + file) << "12345";
        // "zeta.info" is a folder that looks like a file, which shows whether the mode or the
        // pattern decides. "..old" and ".cache" tell two leading dots from one.
        for (const char* folder : {"Films", "..old", ".cache", "zeta.info"})
            std::filesystem::create_directory(root + "/" + folder);
    }

    std::vector<std::string> List(const std::string& pattern, int mode)
    {
        std::vector<std::string> names;
        gDirIterator it;
        // Open has already found the first entry, so the body runs before the first Next; calling
        // Next up front would lose that entry.
        for (bool found = it.Open(wxString::FromUTF8(root), wxString::FromUTF8(pattern), mode); found;
             found = it.Next())
        {
            names.push_back(it.GetName().utf8_string());
            EXPECT_EQ(it.GetFullPath().utf8_string(), root + "/" + names.back());
            EXPECT_TRUE(it.GetEntry().valid);
        }
        return names;
    }

    testsupport::TempFolder scratch{"mz-dir"};
    // Has to follow scratch: members are initialised in the order of their declaration, and the
    // path is read from scratch.
    const std::string root = scratch.Path();
    CLocale c;
};

} // namespace

TEST_F(Listing, PatternsModesAndOrder)
{
    using Names = std::vector<std::string>;
    // An empty pattern means everything, as "*" and "*.*" do. Dot folders are left out by their
    // two leading dots or for being "." itself, so ".cache" is listed even without the DotFolders
    // flag.
    const struct
    {
        const char* name;
        const char* pattern;
        int mode;
        // The order matters here. Letters sort without regard to case: "A.info" precedes "a2.info"
        // because '.' comes before '2', and both precede "b.info". Files and folders share one
        // sorted list, so "zeta.info" stands among the files, ahead of the accented name.
        Names expected;
    } cases[] = {
        {"files matching without case, sorted",
         "*.info",
         gDirIterator::Files,
         {"A.info", "a2.info", "b.info", "c.INFO",
          "\xC3\x89"
          "bauche.info"}},
        {"a folder never among files", "zeta*", gDirIterator::Files, {}},
        {"folders skip . .. and ..old", "", gDirIterator::Folders, {".cache", "Films", "zeta.info"}},
        {"folders with dot folders",
         "*",
         gDirIterator::Folders | gDirIterator::DotFolders,
         {".", "..", "..old", ".cache", "Films", "zeta.info"}},
        {"*.* matches names without a dot",
         "*.*",
         gDirIterator::Files,
         {"A.info", "a2.info", "b.grain", "b.info", "c.INFO", "notes",
          "\xC3\x89"
          "bauche.info"}},
        {"? takes one character",
         "?bauche.INFO",
         gDirIterator::Files,
         {"\xC3\x89"
          "bauche.info"}},
        {"non-ASCII letters match without case",
         "\xC3\xA9"
         "bauche.info",
         gDirIterator::Files,
         {"\xC3\x89"
          "bauche.info"}},
        {"files and folders",
         "*.info",
         gDirIterator::Files | gDirIterator::Folders,
         {"A.info", "a2.info", "b.info", "c.INFO", "zeta.info",
          "\xC3\x89"
          "bauche.info"}},
        {"no match", "*.tif", gDirIterator::Files, {}},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(List(t.pattern, t.mode), t.expected);
    }
}

TEST_F(Listing, FolderGetsOneSeparator)
{
    gDirIterator it;
    ASSERT_TRUE(it.Open(wxString::FromUTF8(root + "/Films/.."), "b.*", gDirIterator::Files));
    // The missing separator is added, but ".." is kept as written and not resolved.
    EXPECT_EQ(it.GetFolder().utf8_string(), root + "/Films/../");
    ASSERT_TRUE(it.Open(wxString::FromUTF8(root + "/"), "b.*", gDirIterator::Files));
    // A folder that already ends in a separator does not get a second one.
    EXPECT_EQ(it.GetFolder().utf8_string(), root + "/");
    EXPECT_EQ(it.GetFullPath().utf8_string(), root + "/b.grain");
    EXPECT_TRUE(it.GetShortName().empty());
}

TEST_F(Listing, EndsAndStaysEnded)
{
    gDirIterator it;
    // Two names match, "b.grain" and "b.info": Open takes the first, one Next the second, and the
    // following Next ends the search.
    ASSERT_TRUE(it.Open(wxString::FromUTF8(root), "b.*", gDirIterator::Files));
    ASSERT_TRUE(it.Next());
    EXPECT_EQ(it.GetName(), "b.info");
    EXPECT_FALSE(it.Next());
    // Running off the end invalidates the entry, so the last name found should be copied before
    // that call if it is still needed.
    EXPECT_FALSE(it.GetEntry().valid);
    EXPECT_FALSE(it.Next());

    ASSERT_TRUE(it.Open(wxString::FromUTF8(root), "b.*", gDirIterator::Files)) << "opening again starts over";
    EXPECT_EQ(it.GetName(), "b.grain");
    // "b.info" would still be due at this point; closing drops the rest of the search.
    it.Close();
    EXPECT_FALSE(it.Next());
}

TEST_F(Listing, MissingFolderOrNoMatchLeavesTheEntry)
{
    gDirIterator it;
    ASSERT_TRUE(it.Open(wxString::FromUTF8(root), "notes", gDirIterator::Files));
    // A failed Open leaves the previous entry readable and still marked valid. Callers must
    // therefore go by the return value, as the entry alone does not reveal the failure.
    EXPECT_FALSE(it.Open(wxString::FromUTF8(root + "/missing"), "", gDirIterator::Files));
    EXPECT_FALSE(it.Open(wxString::FromUTF8(root), "*.tif", gDirIterator::Files));
    EXPECT_TRUE(it.GetEntry().valid);
    EXPECT_EQ(it.GetName(), "notes");
    EXPECT_FALSE(it.Next());
}

TEST_F(Listing, SizesAndLastWriteTime)
{
    const std::string big = root + "/big.grain";
    {
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // A sparse file beyond 4 GiB shows the upper half of the size.
        const bool sparse = ftruncate(fd, 0x100000007LL) == 0;
        close(fd);
        if (!sparse)
            GTEST_SKIP() << "no large sparse files here";
    }
    // Access time and modification time, in this order. They are set after the file is closed,
    // since changing its size would renew the modification time. 250000000 ns are the 250 ms
    // expected below.
    const timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), times, 0), 0);

    gDirIterator it;
    ASSERT_TRUE(it.Open(wxString::FromUTF8(root), "BIG.GRAIN", gDirIterator::Files));
    const gDirEntry& entry = it.GetEntry();
    EXPECT_FALSE(entry.folder);
    // 0x100000007 is 2^32 + 7, so the upper half holds 1 and the lower half 7.
    EXPECT_EQ(entry.sizeHigh, 1u);
    EXPECT_EQ(entry.sizeLow, 7u);
    EXPECT_EQ(entry.GetSize(), 0x100000007ULL);
    ASSERT_TRUE(entry.lastWrite.IsValid());
    EXPECT_EQ(entry.lastWrite.GetTicks(), 1700000000);
    EXPECT_EQ(entry.lastWrite.GetMillisecond(), 250);

    ASSERT_TRUE(it.Open(wxString::FromUTF8(root), "films", gDirIterator::Folders));
    EXPECT_TRUE(it.IsFolder());
    // A folder reports size 0, whatever the file system stores for it.
    EXPECT_EQ(it.GetEntry().GetSize(), 0u);
}

TEST(FileTime, ConvertsToLocalCalendarTime)
{
    // 999000000 ns must become 999 ms of the same second, without being rounded up into the next
    // one.
    const timespec when = {1234567890, 999000000};
    wxDateTime date;
    ConvertFileTimeToWx(&date, when);
    ASSERT_TRUE(date.IsValid());
    // Built from the same seconds in the local time zone, so the comparison holds wherever the
    // test runs.
    const wxDateTime expected(static_cast<time_t>(1234567890));
    EXPECT_EQ(date.GetYear(), expected.GetYear());
    EXPECT_EQ(date.GetMonth(), expected.GetMonth());
    EXPECT_EQ(date.GetDay(), expected.GetDay());
    EXPECT_EQ(date.GetHour(), expected.GetHour());
    EXPECT_EQ(date.GetMinute(), expected.GetMinute());
    EXPECT_EQ(date.GetSecond(), expected.GetSecond());
    EXPECT_EQ(date.GetMillisecond(), 999);

    gDirEntry entry;
    entry.lastWrite = date;
    entry.valid = entry.folder = true;
    entry.sizeHigh = entry.sizeLow = 3;
    // The flags and both size halves are reset but the date is not, so lastWrite says something
    // just while the entry is valid.
    entry.Clear();
    EXPECT_FALSE(entry.valid || entry.folder || entry.sizeHigh || entry.sizeLow);
    EXPECT_EQ(entry.lastWrite, date) << "clearing keeps the date";
}
