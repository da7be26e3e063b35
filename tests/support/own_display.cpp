#include "tests/support/own_display.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
bool OwnDisplay::Start()
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0)
    {
        // A test program killed at its time limit must not leave its
        // server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(ends[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, 2); // its start-up notes
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", ends[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    if (child < 0)
    {
        close(ends[0]);
        return false;
    }

    // The server writes its display number once it takes connections; the
    // pipe ends without one when it could not start.
    std::string number;
    char c;
    for (;;)
    {
        const ssize_t n = read(ends[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || c == '\n')
            break;
        number += c;
    }
    close(ends[0]);
    if (number.empty())
    {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return false;
    }
    server = child;
    owner = parent;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

OwnDisplay::~OwnDisplay()
{
    // A forked copy of the test program that ends through exit() must not
    // take the display from under the program.
    if (server <= 0 || getpid() != owner)
        return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
} // namespace testsupport
