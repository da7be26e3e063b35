#!/usr/bin/env bash
# Sourced by the README's commands: each step prints one line, keeps its full
# output in a log file under build-logs/ and, when it fails, shows the lines
# that say what went wrong and returns the step's exit status.

MZ_LOG_DIR=${MZ_LOG_DIR:-$(pwd)/build-logs}
mkdir -p "$MZ_LOG_DIR"

# Lines worth showing from a failed step's log: compiler and linker errors,
# CMake and apt errors, failed tests and sanitizer reports.
mz_error_pattern=': (fatal )?error:|undefined reference|CMake Error|^E: |: Failure$|\[  FAILED  \]'
mz_error_pattern+='|ERROR: [A-Za-z]+Sanitizer|runtime error:|check_instructions:|clang-format.*error|: error: code should be'

# mz_step <message> <log file name> <command...>
mz_step() {
  local message=$1 log=$MZ_LOG_DIR/$2
  shift 2
  echo "$message"
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    mz_show_failure "$log" "$status"
  fi
  return "$status"
}

# mz_show_failure <log file> <exit status>
mz_show_failure() {
  local log=$1 status=$2 errors
  errors=$(grep -E -A3 "$mz_error_pattern" "$log" | head -n 60 || true)
  {
    echo "  failed (exit status $status):"
    if [ -n "$errors" ]; then
      echo "$errors" | sed 's/^/  | /'
    else
      tail -n 30 "$log" | sed 's/^/  | /'
    fi
    echo "  full output: $log"
  } >&2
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
