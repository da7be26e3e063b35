#!/usr/bin/env bash
# steps_test.sh <source folder> [scratch folder]: the README commands' steps
# (scripts/steps.sh) say how far a long step is, on one line a terminal
# updates in place and in a few plain lines elsewhere (at least one a
# minute); an install counts every package it sets up; a test step names its
# log whatever ended it, shows the output of each test that failed, and says
# why each skipped test skipped.
# shellcheck disable=SC2016 # the scripts run_as_command runs expand their own
set -euo pipefail
source_folder=$(realpath "$1")
cd "$source_folder"
source tests/scripts/scratch_folder.sh
mz_scratch_folder "${@:2}"
export MZ_LOG_DIR=$scratch/logs
source scripts/steps.sh

failures=0
fail() {
  echo "steps_test: $*" >&2
  failures=$((failures + 1))
}

# expect <what> <got> <expected>
expect() {
  [ "$2" = "$3" ] || fail "$1: got"$'\n'"$2"$'\n'"expected"$'\n'"$3"
}

# Runs the rest of the arguments as a script that sources the steps as the
# README's commands do (set -euo pipefail), in a shell of its own; its output
# (both streams) in $ran, its exit status in $ran_status.
run_as_command() {
  ran_status=0
  ran=$(bash -c "set -euo pipefail; source scripts/steps.sh; $1" 2>&1) || ran_status=$?
}

# What a log says of its step's progress. make names each target it finds
# with nothing to do ("Built target"), with a percentage: those lines are no
# work, and a build of nothing has no percentage to show.
while IFS='|' read -r kind log expected; do
  printf '%b' "$log" >"$scratch/progress.log"
  mz_progress_of "$kind" "$scratch/progress.log"
  expect "progress of $kind from '$log'" "$mz_progress" "$expected"
done <<'CASES'
build|-- Configuring done\n-- Generating done\n|
build|[  3%] Building CXX object a.o\n[ 45%] Linking CXX executable b\nwarning: something\n|45 100 45% built
build|[369/824] Building CXX object a.o\n[370/824] Linking CXX executable b\n|370 824 44% built
build|Consolidate compiler generated dependencies of target a\n[ 42%] Built target a\n[ 71%] Built target b\n|
build|[ 40%] Building CXX object a.o\n[ 42%] Built target a\n[ 71%] Built target b\n|40 100 40% built
tests|Test project /b\n        Start 498: A\n        Start 463: B\n|0 0 2 tests started
tests|Test project /b\n        Start   1: A\n  1/944 Test   #3: A ....   Passed    0.25 sec\n 45/944 Test  #12: B ....***Failed    1.00 sec\n[ RUN      ] B\n|45 944 45 of 944 tests done
packages:330|dlstatus:1:0:Retrieving file 1 of 330\ndlstatus:12:23.51:Retrieving file 12 of 330\n|23 100 23% downloaded
packages:330|dlstatus:330:100:Retrieving file 330 of 330\nPreparing to unpack .../a_1.0_amd64.deb ...\nUnpacking a (1.0) ...\n|1 660 1 of 330 packages unpacked, 0 set up
packages:330|Unpacking a (1.0) ...\nUnpacking b (2.0) ...\nSetting up a (1.0) ...\nSetting up b (2.0) ...\nUnpacking c (1.0) ...\n|5 660 3 of 330 packages unpacked, 2 set up
packages:2|Unpacking a (1.0) ...\nUnpacking a (1.0) ...\nUnpacking b (2.0) ...\nSetting up a (1.0) ...\nSetting up b (2.0) ...\nSetting up b (2.0) ...\n|4 4 2 of 2 packages unpacked, 2 set up
none|[ 45%] Building CXX object a.o\n|
CASES

# Off a terminal (CI, a pipe) a build that goes from 0 to 100 % in steps of
# 5 % gives three plain lines, at each quarter, and no carriage returns.
mz_on_terminal=0
mz_progress_reset
: >"$scratch/build.log"
: >"$scratch/ticks"
for percent in $(seq 0 5 100); do
  echo "[ $percent%] Building CXX object o$percent.o" >>"$scratch/build.log"
  mz_progress_tick build "$scratch/build.log" "$percent" >>"$scratch/ticks"
done
expect "a build's progress off a terminal" "$(cat "$scratch/ticks")" "  25% built, 25 s so far
  50% built, 50 s so far
  75% built, 1 min 15 s so far"

# Off a terminal a long quarter still says how far the step is, once a minute;
# so does a step that tells nothing.
mz_progress_reset
: >"$scratch/ticks"
for tick in 10:10 30:20 75:100 $(seq -f 75:%g 110 10 300); do
  echo "[ ${tick%:*}%] Building CXX object o.o" >>"$scratch/build.log"
  mz_progress_tick build "$scratch/build.log" "${tick#*:}" >>"$scratch/ticks"
done
mz_progress_reset
for seconds in $(seq 0 10 130); do
  mz_progress_tick none "$scratch/build.log" "$seconds" >>"$scratch/ticks"
done
expect "a long quarter off a terminal" "$(cat "$scratch/ticks")" "  30% built, 20 s so far
  75% built, 1 min 40 s so far
  75% built, 2 min 40 s so far
  75% built, 3 min 40 s so far
  75% built, 4 min 40 s so far
  1 min 00 s so far
  2 min 00 s so far"

# Installing 100 packages off a terminal: the download's quarters, then those
# of the packages unpacked and set up, as dpkg goes: the few it upgrades for
# apt are set up first, and the rest unpacked for minutes before being set up.
# The line moves through all of it (the new words alone start a new stage).
mz_progress_reset
: >"$scratch/packages.log"
: >"$scratch/ticks"
seconds=0
tick_packages() {
  seconds=$((seconds + 1))
  mz_progress_tick packages:100 "$scratch/packages.log" "$seconds" >>"$scratch/ticks"
}
for percent in $(seq 0 10 100); do
  echo "dlstatus:$percent:$percent.5000:Retrieving file $percent of 100" >>"$scratch/packages.log"
  tick_packages
done
for package in $(seq 1 5); do
  printf 'Unpacking p%s (1.0) ...\nSetting up p%s (1.0) ...\n' "$package" "$package" >>"$scratch/packages.log"
done
tick_packages
for package in $(seq 6 100); do
  echo "Unpacking p$package (1.0) ..." >>"$scratch/packages.log"
  [ $((package % 10)) -ne 0 ] || tick_packages
done
for package in $(seq 6 100); do
  echo "Setting up p$package (1.0) ..." >>"$scratch/packages.log"
  [ $((package % 10)) -ne 0 ] || tick_packages
done
expect "an install's progress off a terminal" "$(cat "$scratch/ticks")" "  30% downloaded, 4 s so far
  50% downloaded, 6 s so far
  80% downloaded, 9 s so far
  50 of 100 packages unpacked, 5 set up, 17 s so far
  100 of 100 packages unpacked, 5 set up, 22 s so far
  100 of 100 packages unpacked, 50 set up, 27 s so far"

# The packages an install sets up, from apt's plan: the upgraded ones count
# too, as dpkg sets them up with the new. Without a plan (apt failed), the
# packages asked for.
while IFS='|' read -r plan count message; do
  mz_read_install_plan "$(printf '%b' "$plan")" 3
  expect "an install of '$plan'" "$mz_install_count $mz_install_message" "$count $message"
done <<'CASES'
0 upgraded, 328 newly installed, 0 to remove and 0 not upgraded.\nNeed to get 280 MB of archives.\n|328|Installing 328 packages (280 MB to download)...
14 upgraded, 328 newly installed, 0 to remove and 3 not upgraded.\nNeed to get 12.5 MB/280 MB of archives.\n|342|Installing 328 packages and upgrading 14 (12.5 MB to download)...
0 upgraded, 1 newly installed, 0 to remove and 0 not upgraded.\n|1|Installing 1 package...
E: Unable to locate package x\n|3|Installing 3 packages...
CASES

# On a terminal each look rewrites the one line; it never goes back when
# make's percentages do, and shows the time alone while the log says nothing.
mz_on_terminal=1
mz_progress_reset
echo "[ 45%] Building CXX object a.o" >"$scratch/build.log"
mz_progress_tick build "$scratch/build.log" 65 >"$scratch/tick"
expect "a build's progress on a terminal" "$(cat "$scratch/tick")" $'\r\033[K  45% built, 1 min 05 s so far'
echo "[ 44%] Building CXX object b.o" >>"$scratch/build.log"
mz_progress_tick build "$scratch/build.log" 66 >"$scratch/tick"
expect "a build's progress stepping back" "$(cat "$scratch/tick")" $'\r\033[K  45% built, 1 min 06 s so far'
mz_progress_reset
mz_progress_tick none "$scratch/build.log" 3 >"$scratch/tick"
expect "a step that tells nothing" "$(cat "$scratch/tick")" $'\r\033[K  3 s so far'

# Whether the output is a terminal decides the kind of progress shown.
run_as_command 'mz_logged none /dev/null true; echo "terminal: $mz_on_terminal"'
expect "progress into a pipe" "$ran" "terminal: 0"
if command -v script >/dev/null; then
  # A terminal of a known kind, whatever the environment the tests run in
  # (a clean one, as in a fresh root, names none).
  ran=$(TERM=xterm script -qec "bash -c 'source scripts/steps.sh; mz_logged none /dev/null true; echo terminal: \$mz_on_terminal'" \
    /dev/null </dev/null)
  [[ "$ran" == *"terminal: 1"* ]] || fail "progress onto a terminal: $ran"
fi

# ctest killed before its summary: the step says so and names its log.
log=$MZ_LOG_DIR/tests-killed.log
run_as_command 'mz_test_step killed /nonexistent bash -c "echo \"  1/3 Test  #1: A ....   Passed    0.10 sec\"; kill -KILL \$\$"; echo went on'
expect "exit status of a killed ctest" "$ran_status" 137
[[ "$ran" == *"ctest ended without its summary"*"full output: $log"* ]] || fail "a killed ctest's step says: $ran"
[[ "$ran" != *"went on"* ]] || fail "the command went on past a killed ctest"

# A ctest that ends without a summary and without an error is no pass.
run_as_command 'mz_test_step silent /nonexistent true'
expect "exit status of a ctest without a summary" "$ran_status" 1
[[ "$ran" == *"full output: $MZ_LOG_DIR/tests-silent.log"* ]] || fail "a ctest without a summary says: $ran"

# A run with a skipped test: ctest's closing lines as they are, then the
# reason the test gave, which ctest keeps in its own log only.
mkdir -p "$scratch/build/Testing/Temporary"
cat >"$scratch/build/Testing/Temporary/LastTest.log" <<'LOG'
1/2 Test: Disk.Full
Output:
----------------------------------------------------------
[ RUN      ] Disk.Full
/src/tests/disk.cpp:12: Skipped
cannot mount a small file system: Invalid argument

[  SKIPPED ] Disk.Full (0 ms)
[==========] 1 test from 1 test suite ran. (0 ms total)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Disk.Full
<end of output>
2/2 Test: Disk.Plain
Output:
----------------------------------------------------------
[ RUN      ] Disk.Plain
[       OK ] Disk.Plain (0 ms)
<end of output>
LOG
cat >"$scratch/ctest-output" <<'LOG'
Test project /b
  1/2 Test #1: Disk.Full ........***Skipped   0.01 sec
  2/2 Test #2: Disk.Plain .......   Passed    0.01 sec

100% tests passed, 0 tests failed out of 2

Total Test time (real) =   0.03 sec

The following tests did not run:
	  1 - Disk.Full (Skipped)
LOG
run_as_command "mz_test_step skips '$scratch/build' cat '$scratch/ctest-output'"
expect "exit status of a run with a skipped test" "$ran_status" 0
expect "a run with a skipped test" "$ran" "Testing (skips; log: $MZ_LOG_DIR/tests-skips.log)...
  100% tests passed, 0 tests failed out of 2
  Total Test time (real) =   0.03 sec
  The following tests did not run:
  	  1 - Disk.Full (Skipped)
  Why they were skipped:
    Disk.Full: cannot mount a small file system: Invalid argument"

# A run with failures: each failed test's line and the output ctest showed
# under it (a long one cut short), not the tests that passed or skipped
# around them.
{
  cat <<'LOG'
Test project /b
      Start  3: Scripts.Steps
      Start  1: Image.Loads
  1/5 Test  #1: Image.Loads ......   Passed    0.50 sec
      Start  2: Image.Saves
  2/5 Test  #2: Image.Saves ......***Failed    1.00 sec
[ RUN      ] Image.Saves
/src/save_test.cpp:42: Failure
Expected equality of these values:
  width
    Which is: 63
  64
[  FAILED  ] Image.Saves (12 ms)

      Start  4: Image.Crashes
      Start  5: Image.Skips
  3/5 Test  #5: Image.Skips ......***Skipped   0.01 sec
  4/5 Test  #4: Image.Crashes ....***Exception: SegFault  0.20 sec
LOG
  seq -f 'frame %g' 1 45
  cat <<'LOG'
  5/5 Test  #3: Scripts.Steps ....***Timeout 600.02 sec
steps_test: waited

60% tests passed, 2 tests failed out of 5

Total Test time (real) = 600.10 sec

The following tests did not run:
	  5 - Image.Skips (Skipped)

The following tests FAILED:
	  2 - Image.Saves (Failed)
	  3 - Scripts.Steps (Timeout)
	  4 - Image.Crashes (SEGFAULT)
Errors while running CTest
LOG
} >"$scratch/ctest-failures"
run_as_command "mz_test_step failures /nonexistent bash -c 'cat \"\$1\"; exit 8' ctest '$scratch/ctest-failures'"
expect "exit status of a run with failures" "$ran_status" 8
expect "a run with failures" "$ran" "Testing (failures; log: $MZ_LOG_DIR/tests-failures.log)...
  60% tests passed, 2 tests failed out of 5
  Total Test time (real) = 600.10 sec
  The following tests did not run:
  	  5 - Image.Skips (Skipped)
  The following tests FAILED:
  	  2 - Image.Saves (Failed)
  	  3 - Scripts.Steps (Timeout)
  	  4 - Image.Crashes (SEGFAULT)
  Errors while running CTest
  failed (exit status 8):
  |   2/5 Test  #2: Image.Saves ......***Failed    1.00 sec
  | [ RUN      ] Image.Saves
  | /src/save_test.cpp:42: Failure
  | Expected equality of these values:
  |   width
  |     Which is: 63
  |   64
  | [  FAILED  ] Image.Saves (12 ms)
  |   4/5 Test  #4: Image.Crashes ....***Exception: SegFault  0.20 sec
$(seq -f '  | frame %g' 1 40)
  |   (5 more lines in the log)
  |   5/5 Test  #3: Scripts.Steps ....***Timeout 600.02 sec
  | steps_test: waited
  full output: $MZ_LOG_DIR/tests-failures.log"

# A step ended from outside (Ctrl-C, kill) names its log as it ends.
run_as_command 'mz_step "Step..." ended.log bash -c "echo half way; kill -TERM \$PPID"; echo went on'
expect "exit status of a step ended by SIGTERM" "$ran_status" 143
expect "a step ended by SIGTERM" "$ran" "Step...
  stopped by SIGTERM; full output: $MZ_LOG_DIR/ended.log"

# A step's shell killed outright (no trap runs): its progress line ends with
# it, as the pipe it watches closes. Until then the output stays open and
# this command substitution waits: a hang is this test's failure.
run_as_command 'mz_step "Step..." shell-killed.log bash -c "kill -KILL \$PPID"; echo went on'
expect "exit status of a step whose shell was killed" "$ran_status" 137
expect "a step whose shell was killed" "$ran" "Step..."

[ "$failures" -eq 0 ] || exit 1
echo "steps_test: progress lines, logs named at every end, failed tests' output and skip reasons are as they should be"
