/*
 * Runs a program as a child process with a changed environment and polls for what it does. The
 * constructor spawns it, WaitForExit or Stop collects its exit status, and the destructor kills
 * and reaps a child not yet collected. The pid and the exited flag carry that state between them.
 * The free functions poll conditions, such as a window appearing on the display.
 */
#include "tests/app/started_program.h"

#include "tests/app/x11_windows.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace
{
bool Replaced(const char* entry, const ProgramStart& start)
{
    // The "=" is part of the comparison, so a variable whose name merely begins with HOME is kept.
    return std::strncmp(entry, "HOME=", 5) == 0 || std::strncmp(entry, "XDG_CONFIG_HOME=", 16) == 0 ||
           (!start.display.empty() && std::strncmp(entry, "DISPLAY=", 8) == 0);
}
} // namespace

StartedProgram::StartedProgram(const ProgramStart& start)
{
    std::vector<std::string> environment;
    // Old values are dropped, not just followed by new ones, since a lookup may stop at the first
    // entry of a name.
    for (char** entry = environ; *entry; ++entry)
        if (!Replaced(*entry, start))
            environment.emplace_back(*entry);
    environment.push_back("HOME=" + start.home);
    if (!start.display.empty())
        environment.push_back("DISPLAY=" + start.display);

    std::vector<std::string> argvText = start.command;
    // These hold pointers into the strings above, which must not change or go away before the
    // spawn.
    std::vector<char*> argv, envp;
    for (auto& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    // Without a command pid stays -1, and Started() answers false.
    if (argvText.empty())
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!start.errorFile.empty())
    {
        posix_spawn_file_actions_addopen(&actions, 2, start.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // The spawn may leave pid unspecified when it fails, so it is set back to -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

StartedProgram::~StartedProgram()
{
    // Once the child has been reaped its pid may belong to another process, which must not be
    // killed.
    if (pid > 0 && !exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int StartedProgram::WaitForExit(std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            exited = true;
            // A program ended by SIGTERM (15) gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

int StartedProgram::Stop(std::chrono::seconds limit)
{
    // Also -1 for a program that never started or whose exit was already collected.
    if (pid <= 0 || exited)
        return -1;
    kill(pid, SIGTERM);
    return WaitForExit(limit);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested at once and then about every 50 ms; with a limit of 0 it is not
    // tested at all.
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

testing::AssertionResult MainWindowShown(X11Windows& x11, const std::string& title, std::chrono::seconds limit)
{
    bool noFilms = false;
    const bool shown = WaitFor(
        [&] {
            noFilms = x11.HasWindow("Mezzotone Initialization");
            return noFilms || x11.HasWindow(title);
        },
        limit);
    // Tested before shown, which is true for the box as well as for the main window.
    if (noFilms)
        return testing::AssertionFailure() << "the program found no films beside it (Data/Films) and shows only its "
                                              "\"Mezzotone Initialization\" box";
    if (!shown)
        return testing::AssertionFailure() << "no window titled \"" << title << "\" within " << limit.count() << " s";
    return testing::AssertionSuccess();
}
