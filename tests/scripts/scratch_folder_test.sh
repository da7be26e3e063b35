#!/usr/bin/env bash
# scratch_folder_test.sh <source folder> <scratch folder>: a script test's
# scratch folder (tests/scripts/scratch_folder.sh) goes however the test
# ends: by itself, or ended by TERM, INT or HUP (and the test then still
# ends of that signal); a folder left by a test killed outright is emptied
# by the next run.
# shellcheck disable=SC2016 # the scripts run here expand their own
set -euo pipefail
cd "$(realpath "$1")"
source tests/scripts/scratch_folder.sh
mz_scratch_folder "$2"
given=$scratch/given

failures=0
fail() {
  echo "scratch_folder_test: $*" >&2
  failures=$((failures + 1))
}

# A test that makes its scratch folder (in the system's temporary folder, or
# the one given), says where it is, then waits on its standard input, which
# is never written to: only a signal ends it.
waiting_test='source tests/scripts/scratch_folder.sh
mz_scratch_folder "$@"
echo "$scratch"
read -r _'

for place in temporary given; do
  arguments=()
  [ "$place" = temporary ] || arguments=("$given")
  for signal in TERM INT HUP; do
    coproc ended (exec bash -c "$waiting_test" waiting_test "${arguments[@]}")
    # shellcheck disable=SC2154 # set by coproc
    pid=$ended_PID
    read -r folder <&"${ended[0]}"
    [ -d "$folder" ] || fail "no scratch folder ($place) before SIG$signal: '$folder'"
    kill -s "$signal" "$pid"
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "ended by SIG$signal ($place) with exit status $status"
    [ ! -e "$folder" ] || fail "SIG$signal left $folder ($place)"
  done
  folder=$(bash -c 'source tests/scripts/scratch_folder.sh; mz_scratch_folder "$@"; echo "$scratch"' ended "${arguments[@]}")
  [ ! -e "$folder" ] || fail "a test that ended by itself left $folder ($place)"
done

# What a run killed outright left in the given folder is gone at the next.
mkdir -p "$given"
touch "$given/left by a killed run"
bash -c 'source tests/scripts/scratch_folder.sh; mz_scratch_folder "$1"; [ -z "$(ls -A "$scratch")" ]' emptied "$given" ||
  fail "the given folder still held what a killed run left"

[ "$failures" -eq 0 ] || exit 1
echo "scratch_folder_test: a script test's scratch folder goes however the test ends"
