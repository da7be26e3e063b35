#pragma once

// Window tests need the graphical toolkit, which the test main starts only
// when a display can be opened (under xvfb-run); without one they skip.

namespace testsupport
{
// True when the test main started the graphical toolkit.
bool HasDisplay();
} // namespace testsupport

#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (!testsupport::HasDisplay())                                                                                    \
    GTEST_SKIP() << "needs a display (run under xvfb-run)"
