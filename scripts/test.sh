#!/usr/bin/env bash
# Sets up the machine, checks the code format, then builds and runs every test
# twice: a normal build (build-test, also checked for instructions newer than
# SSE2) and an AddressSanitizer + UndefinedBehaviorSanitizer build
# (build-asan). Both treat compiler warnings as errors. Each test program that
# opens windows starts a virtual display of its own, falling back to the one
# xvfb-run provides. One line a step, ctest's closing summary for each build
# (and why any test skipped), and the full output in the logs under
# build-logs/. MZ_JOBS sets how many compile jobs and test programs run at
# once (one per processor by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

run_ctest() {
  # -noreset: a display server that resets whenever its last client leaves
  # drops connections that arrive meanwhile, and many short test programs
  # connect and leave at once. Tests wait on events: the time limit only
  # ends a test that truly hangs, so that the run still ends, names it and
  # shows its output. Two hours is far beyond the longest test on any busy
  # machine (a minute and a half at a load of 25, in the normal build), and
  # beyond the half hour a test's own wait gives what must happen
  # (tests/support/hang_limit.h), so that such a wait fails first, where it
  # waits.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$1" --output-on-failure -j "$MZ_JOBS" --timeout 7200
}

# test_build <build-dir> <name> [extra cmake arguments...]
test_build() {
  local dir=$1 name=$2
  shift 2
  mz_step --progress build "Building ($name; log: $MZ_LOG_DIR/build-$name.log)..." "build-$name.log" \
    bash scripts/build.sh "$dir" -DMZ_BUILD_TESTS=ON -DMZ_WERROR=ON "$@"
  mz_test_step "$name" "$dir" run_ctest "$dir"
}

bash scripts/setup.sh "$MZ_LOG_DIR/setup.log"
mz_step "Checking the code format (log: $MZ_LOG_DIR/format.log)..." format.log bash scripts/check_format.sh
test_build build-test normal
# The baseline build holds no instruction newer than SSE2 outside the
# processor-class folder.
mz_step "Checking for instructions newer than SSE2 (log: $MZ_LOG_DIR/instructions.log)..." instructions.log \
  bash scripts/check_instructions.sh build-test
test_build build-asan sanitizer -DMZ_SANITIZE=ON
echo "All checks passed."
