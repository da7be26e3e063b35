// Test main of the engine: the toolkit's base layer queues the engine's
// notification events (no window, no display needed).

#include "tests/support/test_main.h"

int main(int argc, char** argv)
{
    testsupport::TestRun run;
    run.toolkit = testsupport::Toolkit::BaseOnly;
    return testsupport::RunAllTests(argc, argv, run);
}
