// The tests' scratch folders leave nothing behind, even in a death test's
// child, which ends without unwinding its stack, or in a program ended by a
// signal.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Set by the parent and inherited by the child, which runs the test anew and
// so cannot know the parent's folder otherwise.
const char* const kReportVariable = "MZ_TEMP_FOLDER_TEST_REPORT";

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(TempFolder, ADeathTestsChildRemovesTheFoldersItMade)
{
    testsupport::TempFolder own{"mz-temp-folder-test"};
    ASSERT_FALSE(own.Path().empty());
    // Not replaced in the child, whose run of this test comes here too.
    setenv(kReportVariable, own.Path("child folders").c_str(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool atOnce : {true, false})
        EXPECT_EXIT(
            {
                testsupport::TempFolder made{"mz-temp-folder-test"};
                std::ofstream(std::getenv(kReportVariable), std::ios::app) << own.Path() << '\n' << made.Path() << '\n';
                if (atOnce)
                    testsupport::ExitAtOnce(0);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << (atOnce ? "ended at once" : "ended by std::exit");
    unsetenv(kReportVariable);

    const std::vector<std::string> childFolders = Lines(own.Path("child folders"));
    ASSERT_EQ(childFolders.size(), 4u);
    for (const std::string& folder : childFolders)
    {
        EXPECT_NE(folder, own.Path());
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    }
}

// A test program ended by TERM, INT or HUP (ctest's Ctrl-C, a kill, a closed
// terminal) removes the folders it made as it ends, and still ends of that
// signal. Each child runs the test anew, makes a folder and signals itself.
TEST(TempFolder, AProgramEndedByASignalRemovesItsFolders)
{
    testsupport::TempFolder own{"mz-temp-folder-test"};
    ASSERT_FALSE(own.Path().empty());
    // Not replaced in the child, whose run of this test comes here too.
    setenv(kReportVariable, own.Path("signalled folders").c_str(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EXIT(
            {
                testsupport::TempFolder made{"mz-temp-folder-test"};
                std::ofstream(std::getenv(kReportVariable), std::ios::app) << made.Path() << '\n';
                raise(signal);
                for (;;)
                    pause();
            },
            testing::KilledBySignal(signal), "")
            << strsignal(signal);
    unsetenv(kReportVariable);

    const std::vector<std::string> signalled = Lines(own.Path("signalled folders"));
    ASSERT_EQ(signalled.size(), 3u);
    for (const std::string& folder : signalled)
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

// A child forked without a new start (gtest's "fast" style) shares its
// parent's folders: they are the parent's to remove.
TEST(TempFolder, AForkedChildLeavesItsParentsFolders)
{
    testsupport::TempFolder own{"mz-temp-folder-test"};
    ASSERT_FALSE(own.Path().empty());
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(testsupport::ExitAtOnce(0), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_directory(own.Path()));
}
} // namespace
