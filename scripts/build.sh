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
# shellcheck disable=SC2046 # the launcher arguments are separate words
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release $(mz_launcher_args) "$@"
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
