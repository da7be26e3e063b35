// The tests' scratch folders leave nothing behind, even in a death test's
// child, which ends without unwinding its stack.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
