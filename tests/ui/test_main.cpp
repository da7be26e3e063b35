// Test main of the editors and dialogs: the toolkit runs for the whole
// program, so that window tests can run under xvfb-run.
//
// $HOME points to a fresh temporary folder for the whole run, so that nothing
// a test saves (presets, settings) reaches the real home folder.

#include "tests/ui/test_main.h"
#include "tests/support/test_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{
wxString homeFolder;

bool MakeScratchHome()
{
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "mz-test-ui-XXXXXX").string();
    if (error || !mkdtemp(pattern.data()) || setenv("HOME", pattern.c_str(), 1) != 0)
    {
        std::fprintf(stderr, "test main: cannot create a temporary home folder\n");
        return false;
    }
    homeFolder = wxString::FromUTF8(pattern);
    return true;
}

void RemoveScratchHome()
{
    if (homeFolder.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(homeFolder.utf8_string()), error);
}
} // namespace

namespace uitest
{
const wxString& HomeFolder()
{
    return homeFolder;
}

std::filesystem::path FreshTestFolder(const std::string& group)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder = std::filesystem::path(homeFolder.utf8_string()) / group / info->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
} // namespace uitest

int main(int argc, char** argv)
{
    testsupport::TestRun run;
    run.prepare = MakeScratchHome;
    run.finish = RemoveScratchHome;
    return testsupport::RunAllTests(argc, argv, run);
}
