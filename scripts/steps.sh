#!/usr/bin/env bash
# Sourced by the README's commands: each step prints one line, keeps its full
# output in a log file under build-logs/ and, when it fails, shows the lines
# that say what went wrong and returns the step's exit status. While a step
# runs, how far it is (the download, packages unpacked and set up, the
# build's percentage, tests done) shows on one line that a terminal updates in
# place; where the output is not a terminal (CI, a pipe), a line at each
# quarter of the way, and one after each minute without a line, so that a long
# quarter is not silent.

MZ_LOG_DIR=${MZ_LOG_DIR:-$(pwd)/build-logs}
mkdir -p "$MZ_LOG_DIR"

# Compile jobs and test programs at once: one per processor, unless MZ_JOBS
# says otherwise (on a machine shared with others).
MZ_JOBS=${MZ_JOBS:-$(nproc)}
if ! [[ $MZ_JOBS =~ ^[1-9][0-9]*$ ]]; then
  echo "MZ_JOBS must be a number of jobs, not '$MZ_JOBS'" >&2
  exit 2
fi

# Lines worth showing from a failed step's log: compiler and linker errors,
# CMake and apt errors, failed tests and sanitizer reports.
mz_error_pattern=': (fatal )?error:|undefined reference|CMake Error|^E: |: Failure$|\[  FAILED  \]'
mz_error_pattern+='|ERROR: [A-Za-z]+Sanitizer|runtime error:|check_instructions:|clang-format.*error|: error: code should be'

# mz_step [--progress <kind>] <message> <log file name> <command...>
# (the kinds of progress are those mz_progress_of reads)
mz_step() {
  local kind=none
  if [ "$1" = --progress ]; then
    kind=$2
    shift 2
  fi
  local message=$1 log=$MZ_LOG_DIR/$2
  shift 2
  echo "$message"
  local status=0
  : >"$log"
  mz_logged "$kind" "$log" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    mz_show_failure "$log" "$status"
  fi
  return "$status"
}

# mz_show_failure <log file> <exit status> [lines to show]: without lines to
# show, the log's error lines, or its end when it has none.
mz_show_failure() {
  local log=$1 status=$2 shown=${3:-}
  [ -n "$shown" ] || shown=$(grep -E -A3 "$mz_error_pattern" "$log" | head -n 60 || true)
  [ -n "$shown" ] || shown=$(tail -n 30 "$log")
  {
    echo "  failed (exit status $status):"
    echo "$shown" | sed 's/^/  | /'
    echo "  full output: $log"
  } >&2
}

# mz_test_step <name> <build-dir> <command...>: runs the build's tests (the
# command runs ctest on the build folder) and prints ctest's closing summary,
# then why each skipped test skipped. A failure shows each failed test's own
# output and names the log, and so does a ctest that ended without its
# summary (killed, or crashed), which never counts as a pass.
mz_test_step() {
  local name=$1 dir=$2 log=$MZ_LOG_DIR/tests-$1.log status=0
  shift 2
  echo "Testing ($name; log: $log)..."
  : >"$log"
  mz_logged tests "$log" "$@" || status=$?
  if grep -q 'tests passed, .* tests failed out of' "$log"; then
    # ctest's own closing lines: "N% tests passed, N tests failed out of N",
    # the total time and any tests that failed or did not run, by name.
    sed -n '/tests passed, .* tests failed out of/,$p' "$log" | grep -v '^$' | sed 's/^/  /'
    mz_skip_reasons "$dir/Testing/Temporary/LastTest.log"
  else
    echo "  ctest ended without its summary."
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$status" -ne 0 ]; then
    mz_show_failure "$log" "$status" "$(mz_failed_tests "$log")"
  fi
  return "$status"
}

# mz_failed_tests <ctest's output>: the line of each test that failed (timed
# out, crashed or did not run) with the output ctest shows under it
# (--output-on-failure), at most mz_failed_test_lines lines of it a test. A
# test's output ends where the next test starts or ends, or at the summary.
mz_failed_test_lines=40
mz_failed_tests() {
  awk -v most="$mz_failed_test_lines" '
    function show() {
      while (count > 0 && kept[count] == "") count--
      for (i = 1; i <= count && i <= most + 1; i++) print kept[i]
      if (count > most + 1) print "  (" count - most - 1 " more lines in the log)"
      count = 0
      reading = 0
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ +Start +[0-9]+: / || /^[0-9]+% tests passed, / {
      if (reading) show()
      if (/ Test +#[0-9]+: .*\*\*\*/ && !/\*\*\*(Skipped|Not Run \(Disabled\))/) {
        reading = 1
        kept[++count] = $0
      }
      next
    }
    reading { kept[++count] = $0 }
    END { if (reading) show() }
  ' "$1"
}

# mz_skip_reasons <ctest's LastTest.log>: each skipped test with what its
# GTEST_SKIP said. ctest names the tests that skipped but keeps their output
# only in that log.
mz_skip_reasons() {
  local reasons
  [ -f "$1" ] || return 0
  reasons=$(awk '
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \] / {
      print "    " $4 ": " (reason == "" ? "no reason given" : reason)
      reading = 0
      next
    }
    reading && NF { reason = reason (reason == "" ? "" : "; ") $0 }
  ' "$1" | sort -u)
  if [ -n "$reasons" ]; then
    echo "  Why they were skipped:"
    echo "$reasons"
  fi
}

# mz_logged <kind> <log> <command...>: runs the command with all its output
# appended to the log, showing meanwhile how far it is.
mz_logged() {
  local kind=$1 log=$2 status=0
  shift 2
  mz_current_log=$log
  mz_on_terminal=0
  if [ -t 1 ] && [ "${TERM:-dumb}" != dumb ]; then
    mz_on_terminal=1
  fi
  # The watcher reads the other end of this pipe, which only this shell holds
  # (the command runs without it): it ends as soon as the pipe closes, when
  # the step is over or when this shell is killed outright.
  exec {mz_watch_pipe}> >(mz_watch "$kind" "$log")
  mz_watcher=$!
  "$@" >>"$log" 2>&1 {mz_watch_pipe}>&- || status=$?
  mz_stop_watch
  mz_current_log=
  return "$status"
}

# Closes the watcher's pipe and waits until it has ended, so that nothing it
# prints comes after what the step prints next.
mz_stop_watch() {
  [ -n "${mz_watcher:-}" ] || return 0
  exec {mz_watch_pipe}>&-
  wait "$mz_watcher" 2>/dev/null || true
  mz_watcher=
  if [ "$mz_on_terminal" -eq 1 ]; then
    printf '\r\033[K'
  fi
}

# Interrupted (Ctrl-C, or ended by another program) during a step: the step's
# line is cleared and its log named before the script ends of the same signal.
mz_interrupted() {
  local signal=$1
  mz_stop_watch
  if [ -n "${mz_current_log:-}" ]; then
    echo "  stopped by SIG$signal; full output: $mz_current_log" >&2
  fi
  trap - "$signal"
  kill -s "$signal" "$BASHPID"
}
trap 'mz_interrupted INT' INT
trap 'mz_interrupted TERM' TERM

# mz_watch <kind> <log>, its standard input the pipe mz_logged holds: shows
# the step's progress once a second until that pipe closes. Nothing is ever
# written to it: each read ends after a second, or at once at its close.
mz_watch() {
  set +e
  local kind=$1 log=$2 started=$SECONDS alive
  exec {alive}<&0 </dev/null
  mz_progress_reset
  while :; do
    read -r -t 1 -u "$alive" _
    [ $? -gt 128 ] || return 0
    mz_progress_tick "$kind" "$log" $((SECONDS - started))
  done
}

# What the progress line shows: the furthest point seen in the current stage
# of the step (a download, then the packages unpacked and set up), and (off a
# terminal) the last quarter printed and when the last line was printed.
mz_progress_reset() {
  mz_shown_done=0 mz_shown_total=0 mz_shown_phrase='' mz_shown_quarter=0 mz_printed_at=0
}

# Off a terminal, the longest a step goes without a line.
mz_quiet_seconds=60

# mz_progress_tick <kind> <log> <seconds so far>: one look at the log. On a
# terminal the progress line is rewritten in place; elsewhere a line is
# printed when the step passes a quarter of the way, or when it has printed
# nothing for a minute. It runs once a second for as long as a step lasts,
# so it starts as few programs as it can (one or two).
mz_progress_tick() {
  local kind=$1 log=$2 seconds=$3 reached total phrase quarter line
  mz_progress_of "$kind" "$log"
  if [ -n "$mz_progress" ]; then
    read -r reached total phrase <<<"$mz_progress"
    # A phrase of other words, or another total, starts a new stage; within
    # a stage the line never goes back, as make's percentages do a little
    # while jobs run side by side.
    if [ "${phrase//[0-9]/}" != "${mz_shown_phrase//[0-9]/}" ] || [ "$total" -ne "$mz_shown_total" ]; then
      mz_shown_done=$reached mz_shown_total=$total mz_shown_phrase=$phrase mz_shown_quarter=0
    elif [ "$reached" -ge "$mz_shown_done" ]; then
      mz_shown_done=$reached mz_shown_phrase=$phrase
    fi
  fi
  mz_duration "$seconds"
  line="$mz_duration_text so far"
  [ -z "$mz_shown_phrase" ] || line="$mz_shown_phrase, $line"
  if [ "$mz_on_terminal" -eq 1 ]; then
    printf '\r\033[K  %s' "$line"
    return 0
  fi
  quarter=0
  [ "$mz_shown_total" -eq 0 ] || quarter=$((mz_shown_done * 4 / mz_shown_total))
  if [ "$quarter" -gt "$mz_shown_quarter" ] && [ "$quarter" -lt 4 ]; then
    mz_shown_quarter=$quarter
  elif [ $((seconds - mz_printed_at)) -lt "$mz_quiet_seconds" ]; then
    return 0
  fi
  mz_printed_at=$seconds
  echo "  $line"
}

# mz_progress_of <kind> <log>: how far the step is, from the end of its log,
# in mz_progress as "<done> <total> <phrase>"; empty while the log does not
# say.
#   build        make's "[ 45%] Building ..." or Ninja's "[370/824] Building ..."
#                (not make's "[ 42%] Built target ...", which it prints for a
#                target with nothing to do: a build of nothing shows no
#                percentage, only its time)
#   tests        ctest's " 45/944 Test  #3: <name> ...   Passed" (before the
#                first ends, its "Start 498: <name>" lines)
#   packages:<n> apt's status lines ("dlstatus:...", APT::Status-Fd) while
#                it downloads, then dpkg's "Unpacking <package> ..." and
#                "Setting up <package> ..." of the <n> packages (new and
#                upgraded: mz_read_install_plan counts them), each of the
#                two counting half the way
#   none         nothing: the line shows the time so far only
mz_progress_of() {
  local kind=$1 log=$2 lines=() at started=0
  mz_progress=
  case $kind in
  build | tests)
    # The last 64 kB: the latest line that tells is near the end.
    mapfile -t lines < <(tail -c 65536 "$log" 2>/dev/null)
    for ((at = ${#lines[@]} - 1; at >= 0; at--)); do
      if [ "$kind" = build ]; then
        if [[ ${lines[at]} =~ ^\[\ *[0-9]+%\]\ Built\ target\  ]]; then
          continue
        elif [[ ${lines[at]} =~ ^\[\ *([0-9]+)%\] ]]; then
          mz_progress="${BASH_REMATCH[1]} 100 ${BASH_REMATCH[1]}% built"
          return 0
        elif [[ ${lines[at]} =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
          mz_progress="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))% built"
          return 0
        fi
      elif [[ ${lines[at]} =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +# ]]; then
        mz_progress="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests done"
        return 0
      elif [[ ${lines[at]} =~ ^\ +Start\ +[0-9]+:\  ]]; then
        started=$((started + 1))
      fi
    done
    # ctest starts the longest tests first; none may have ended yet.
    [ "$started" -eq 0 ] || mz_progress="0 0 $started tests started"
    ;;
  packages:*)
    local total=${kind#packages:} set_up unpacked downloaded
    # "dlstatus:<file>:<percent of the download>:<message>"; "-" for none.
    read -r set_up unpacked downloaded < <(awk '
      /^Setting up / { set_up++ }
      /^Unpacking / { unpacked++ }
      /^dlstatus:/ { split($0, field, ":"); downloaded = field[3] }
      END { sub(/\..*/, "", downloaded); print set_up + 0, unpacked + 0, (downloaded == "" ? "-" : downloaded) }
    ' "$log" 2>/dev/null)
    set_up=${set_up:-0} unpacked=${unpacked:-0} downloaded=${downloaded:--}
    [ "$set_up" -le "$total" ] || set_up=$total
    [ "$unpacked" -le "$total" ] || unpacked=$total
    if [ "$unpacked" -gt 0 ] || [ "$set_up" -gt 0 ]; then
      # dpkg sets up first the few that others need to unpack, and then
      # unpacks the rest for minutes: both counts move the line.
      mz_progress="$((unpacked + set_up)) $((2 * total)) $unpacked of $total packages unpacked, $set_up set up"
    elif [ "$downloaded" != - ]; then
      mz_progress="$downloaded 100 $downloaded% downloaded"
    fi
    ;;
  esac
}

# mz_read_install_plan <apt-get install's answer under --assume-no> <number of
# packages asked for>: sets mz_install_count, every package the install sets
# up (the new ones and those upgraded to meet a dependency, as dpkg's
# "Setting up" lines count them), and mz_install_message, the step's line.
mz_read_install_plan() {
  local plan=$1 new upgraded size word=packages
  new=$(sed -n 's/.* \([0-9][0-9]*\) newly installed.*/\1/p' <<<"$plan")
  upgraded=$(sed -n 's/^\([0-9][0-9]*\) upgraded, .*/\1/p' <<<"$plan")
  # "Need to get 12.5 MB/20.0 MB of archives." when part is in apt's cache.
  size=$(sed -n -E 's|^Need to get ([^/]*)(/.*)? of archives\..*|\1|p' <<<"$plan")
  new=${new:-$2} upgraded=${upgraded:-0}
  # shellcheck disable=SC2034 # read by setup.sh
  mz_install_count=$((new + upgraded))
  [ "$new" -ne 1 ] || word=package
  mz_install_message="Installing $new $word"
  [ "$upgraded" -eq 0 ] || mz_install_message+=" and upgrading $upgraded"
  mz_install_message+="${size:+ ($size to download)}..."
}

# mz_duration <seconds>: sets mz_duration_text to "45 s" or "3 min 05 s".
mz_duration() {
  if [ "$1" -lt 60 ]; then
    mz_duration_text="$1 s"
  else
    printf -v mz_duration_text '%d min %02d s' $(($1 / 60)) $(($1 % 60))
  fi
}

# Builds faster on a machine that has ccache; a fresh machine does without.
mz_launcher_args() {
  if command -v ccache >/dev/null 2>&1; then
    echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
  fi
}

# mz_build_program <build-dir> [build.sh options...]: the run command's build.
# Only the program's own target, which brings the decoder, the sample film
# pack and the help pages beside it; no tests, and warnings stay warnings, so
# that a newer compiler's new warning never keeps a user from starting the
# program (scripts/test.sh treats them as errors).
mz_build_program() {
  local dir=$1
  shift
  bash scripts/build.sh "$@" --target mezzotone "$dir" -DMZ_BUILD_TESTS=OFF -DMZ_WERROR=OFF
}
