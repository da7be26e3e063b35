#pragma once

// How long a test waits for something that must happen before it takes the
// wait for a hang.

#include <chrono>

namespace testsupport
{
// Tests wait on events, never on time, and this bound is no part of what
// any of them checks: it only lets a test that truly hangs fail where it
// waits, saying what it waited for, instead of holding up the run until
// ctest ends it (scripts/test.sh). It lies far beyond what any wait takes
// however busy the machine: the longest (a batch of photographs, a decode, a
// started program's first render) take seconds on a quiet machine.
inline constexpr std::chrono::seconds kHangLimit{30 * 60};

// The same in milliseconds, for the calls that count in them.
inline constexpr int kHangMilliseconds = static_cast<int>(std::chrono::milliseconds(kHangLimit).count());
} // namespace testsupport
