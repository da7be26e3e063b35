// Test main of the editors and dialogs: the toolkit runs for the whole
// program, so that window tests can run under xvfb-run.
//
// $HOME points to a fresh temporary folder for the whole run, so that nothing
// a test saves (presets, settings) reaches the real home folder.

#include "tests/ui/test_main.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// A death test's child runs this program anew and makes a home of its own,
// which goes (as a TempFolder) when the child exits.
std::unique_ptr<testsupport::TempFolder> scratchHome;
wxString homeFolder;

bool MakeScratchHome()
{
    scratchHome = std::make_unique<testsupport::TempFolder>("mz-test-ui");
    if (scratchHome->Path().empty() || setenv("HOME", scratchHome->Path().c_str(), 1) != 0)
    {
        std::fprintf(stderr, "test main: cannot create a temporary home folder\n");
        return false;
    }
    homeFolder = wxString::FromUTF8(scratchHome->Path());
    return true;
}

void RemoveScratchHome()
{
    scratchHome.reset();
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
