#!/usr/bin/env bash
# build.sh [--target <target>] <build-dir> [extra cmake arguments...]:
# configures and builds everything, or only the given target and what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
target=()
if [ "${1:-}" = --target ]; then
  target=(--target "$2")
  shift 2
fi
dir=$1
shift
# shellcheck disable=SC2207 # the launcher arguments are separate words
options=(-DCMAKE_BUILD_TYPE=Release $(mz_launcher_args) "$@")

# A folder already configured with these options needs no new configure step
# (the build itself re-runs CMake when a CMakeLists.txt or a source list
# changes), which keeps a second run quick.
configured() {
  [ -f "$dir/CMakeCache.txt" ] || return 1
  local option name value
  for option in "${options[@]}"; do
    case $option in -D*=*) ;; *) return 1 ;; esac
    name=${option#-D}
    value=${name#*=}
    name=${name%%=*}
    grep -qxF -e "$name:BOOL=$value" -e "$name:STRING=$value" -e "$name:UNINITIALIZED=$value" \
      "$dir/CMakeCache.txt" || return 1
  done
}
configured || cmake -S . -B "$dir" "${options[@]}"
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
