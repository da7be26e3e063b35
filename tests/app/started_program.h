#pragma once
// Starting a real program from a test: its own home folder (so the user's
// settings are never touched), optionally its own display and a file for
// what it prints on standard error; killed if the test ends before it does.

#include "tests/support/hang_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

struct ProgramStart
{
    std::vector<std::string> command; // the program (found on PATH) and its arguments
    std::string home;
    std::string display;   // empty: the test's own
    std::string errorFile; // empty: the test's standard error; else stdout goes nowhere
};

class StartedProgram
{
public:
    explicit StartedProgram(const ProgramStart& start);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool Started() const
    {
        return pid > 0;
    }

    // The exit status (128 + the signal for a killed program), or -1 when
    // the program has not ended within the limit.
    int WaitForExit(std::chrono::seconds limit = testsupport::kHangLimit);
    // Asks the program to end (SIGTERM), so that it can clean up after
    // itself, and waits for it as WaitForExit does.
    int Stop(std::chrono::seconds limit = testsupport::kHangLimit);

private:
    pid_t pid = -1;
    bool exited = false;
};

// Polls the condition until it holds (true); false when it has not held
// within the limit.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = testsupport::kHangLimit);

class X11Windows;

// Waits until the started program shows its main window, titled `title`. A
// program that finds no film pack beside it shows only its "Mezzotone
// Initialization" box instead: that fails at once, and says so.
testing::AssertionResult MainWindowShown(X11Windows& x11, const std::string& title,
                                         std::chrono::seconds limit = testsupport::kHangLimit);
