#!/usr/bin/env bash
# build.sh [--target <target>] [--configure-only | --dry-run] <build-dir>
#          [extra cmake arguments...]:
# configures and builds everything, or only the given target and what it
# needs. --configure-only stops after configuring; --dry-run then lists the
# commands the build would run (what it would make, and where) without
# running them: a command whose input files are not built yet is left out,
# the listing goes on past it and ends with a failure status. MZ_JOBS sets
# how many compile jobs run at once (one per processor by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
target=()
dry_run=()
configure_only=0
while :; do
  case ${1:-} in
  --target)
    target=(--target "$2")
    shift 2
    ;;
  --configure-only)
    configure_only=1
    shift
    ;;
  --dry-run)
    dry_run=(-n)
    shift
    ;;
  *) break ;;
  esac
done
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
[ "$configure_only" -eq 0 ] || exit 0
if [ ${#dry_run[@]} -gt 0 ]; then
  # make stops at the first command it cannot list; Ninja lists every one.
  grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" || dry_run+=(-k)
  dry_run=(-- "${dry_run[@]}")
fi
cmake --build "$dir" -j "$MZ_JOBS" "${target[@]}" "${dry_run[@]}"
