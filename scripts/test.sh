#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice: a normal build
# and an AddressSanitizer + UndefinedBehaviorSanitizer build. Each test program
# that opens windows starts a virtual display of its own, falling back to the
# one xvfb-run provides.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_format.sh

run_suite() {
  local dir=$1; shift
  echo "=== building $dir"
  bash scripts/build.sh "$dir" "$@"
  echo "=== testing $dir"
  # -noreset: a display server that resets whenever its last client leaves
  # drops connections that arrive meanwhile, and many short test programs
  # connect and leave at once.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
}

run_suite build
# The baseline build holds no instruction newer than SSE2 outside the
# processor-class folder.
bash scripts/check_instructions.sh build
run_suite build-asan -DMZ_SANITIZE=ON
