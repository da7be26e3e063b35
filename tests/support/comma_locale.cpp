#include "tests/support/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport
{
namespace
{
// Builds the locale "xx_XX" (numbers only: comma decimal, point thousands)
// into folder; false when localedef cannot be run. Its warnings about the
// categories left out are expected: whether the locale came out is told by
// setlocale afterwards.
bool CompileCommaLocale(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string source = folder + "/comma";
    std::ofstream(source) << "LC_NUMERIC\n"
                             "decimal_point \"<U002C>\"\n"
                             "thousands_sep \"<U002E>\"\n"
                             "grouping 3;3\n"
                             "END LC_NUMERIC\n";
    const std::string output = folder + "/xx_XX";
    const char* argv[] = {"localedef", "-c", "-i", source.c_str(), output.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0); // its warnings
    pid_t child;
    const bool started = posix_spawnp(&child, "localedef", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status;
    if (started)
        waitpid(child, &status, 0);
    return started;
}
} // namespace

ProcessCommaLocale::ProcessCommaLocale(const std::string& folder)
{
    previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    if (const char* path = std::getenv("LOCPATH"))
    {
        hadLocPath = true;
        previousLocPath = path;
    }
    if (!CompileCommaLocale(folder))
        return;
    setenv("LOCPATH", folder.c_str(), 1);
    active = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr;
}

ProcessCommaLocale::~ProcessCommaLocale()
{
    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    if (hadLocPath)
        setenv("LOCPATH", previousLocPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
}
} // namespace testsupport
