// Test main of the support library: the toolkit runs for the whole program,
// so that the drawing tests can paint under xvfb-run.

#include "tests/support/test_main.h"

int main(int argc, char** argv)
{
    return testsupport::RunAllTests(argc, argv);
}
