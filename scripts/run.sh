#!/usr/bin/env bash
# Sets up the machine, builds Mezzotone and starts it with any arguments given
# (an image file to open). Only the program is built (with the sample film
# pack and the help pages beside it in build/app), not the tests. One line a
# step; the full output goes to the logs under build-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

bash scripts/setup.sh "$MZ_LOG_DIR/setup.log"

if [ -f build/CMakeCache.txt ]; then
  message="Building Mezzotone (log: $MZ_LOG_DIR/build-program.log)..."
else
  message="Building Mezzotone (first time: a few minutes; log: $MZ_LOG_DIR/build-program.log)..."
fi
mz_step --progress build "$message" build-program.log mz_build_program build

echo "Starting build/app/mezzotone..."
exec build/app/mezzotone "$@"
