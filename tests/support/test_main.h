#pragma once

// The start-up every test program shares: gtest first, then the toolkit for
// the whole run, so that tests that draw or open windows can run under
// xvfb-run. Listing the tests (ctest's discovery) starts no toolkit, a failed
// toolkit assertion becomes a test failure, and without a display only the
// toolkit's base layer runs while window tests skip themselves.

#include <functional>

namespace testsupport
{
enum class Toolkit
{
    BaseOnly,    // events and strings, never a window
    WithWindows, // the graphical toolkit when a display can be opened
};

struct TestRun
{
    Toolkit toolkit = Toolkit::WithWindows;
    // Before the toolkit starts; false ends the program with status 1.
    std::function<bool()> prepare;
    // Once the toolkit is up, before the first test.
    std::function<void()> toolkitStarted;
    // After the toolkit is cleaned up.
    std::function<void()> finish;
};

// The whole program: returns what main returns.
int RunAllTests(int argc, char** argv, const TestRun& run = {});
} // namespace testsupport
