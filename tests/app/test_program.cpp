// The real program under Xvfb, started the way a user starts it: with a
// photograph on the command line, and with no film pack beside it. HOME is a
// temporary folder, so the user's own settings are never touched.

#include "tests/app/photo_fixture.h"
#include "tests/app/x11_windows.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
const std::string kProgram = std::string(MZ_BUILD_DIR) + "/app/mezzotone";

// One started program; killed if the test ends before it does.
class Program
{
public:
    Program(const std::string& executable, const std::vector<std::string>& arguments, const std::string& home)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
        {
            if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0)
                environment.emplace_back(*entry);
        }
        environment.push_back("HOME=" + home);

        std::vector<std::string> argvText{executable};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& text : argvText)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        for (auto& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
    }

    ~Program()
    {
        if (pid > 0 && !exited)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool Started() const
    {
        return pid > 0;
    }

    // The exit status, or -1 when the program did not end in time.
    int WaitForExit(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid = -1;
    bool exited = false;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class RealProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!wxFileExists(kProgram))
            GTEST_SKIP() << "the program has not been built";
        if (!x11.IsOpen())
            GTEST_SKIP() << "no X display";
    }

    testsupport::TempFolder home{"mz-app"};
    X11Windows x11;
};
} // namespace

TEST_F(RealProgram, OpensACommandLinePhotographAndEndsWhenClosed)
{
    const std::string photo = home.Path("street scene.tif");
    ASSERT_TRUE(WritePhotograph(photo, 320, 200));

    Program program(kProgram, {photo}, home.Path(""));
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone - street scene.tif"); }, std::chrono::seconds(30)))
        << "the photograph is opened about a second after start-up";
    // Time for the worker's first passes (film curves, grain, preview).
    std::this_thread::sleep_for(std::chrono::seconds(4));

    const std::string shot = std::string(MZ_BUILD_DIR) + "/tests/artifacts/main_window.png";
    wxFileName::Mkdir(wxString::FromUTF8(std::string(MZ_BUILD_DIR) + "/tests/artifacts"), 0777, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(x11.SaveScreenshot(shot));

    // The help page lies beside the program.
    EXPECT_TRUE(wxFileExists(wxString::FromUTF8(std::string(MZ_BUILD_DIR) + "/app/Data/Help/index.html")));
    // The settings folder was chosen below the temporary home.
    EXPECT_TRUE(wxDirExists(wxString::FromUTF8(home.Path(".config/Mezzotone"))));

    ASSERT_TRUE(x11.CloseWindow("Mezzotone - street scene.tif"));
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 0);
}

TEST_F(RealProgram, WithoutFilmsShowsTheMessageAndExitsWithStatusOne)
{
    // The program beside an empty film folder.
    const std::string folder = home.Path("bin");
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(folder + "/Data/Films"), 0777, wxPATH_MKDIR_FULL));
    const std::string copy = folder + "/mezzotone";
    ASSERT_TRUE(wxCopyFile(kProgram, wxString::FromUTF8(copy)));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

    Program program(copy, {}, home.Path(""));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return x11.HasWindow("Mezzotone Initialization"); }, std::chrono::seconds(30)));
    x11.CloseWindow("Mezzotone Initialization");
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 1);
}
