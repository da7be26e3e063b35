#!/usr/bin/env bash
# Sets up the machine, builds Mezzotone and starts it with any arguments given
# (an image file to open). The sample film pack is placed beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
if [ ! -x build/app/mezzotone ]; then
  echo "Mezzotone is not complete yet: the main window has not been built, so there is no program to start." >&2
  exit 1
fi
exec build/app/mezzotone "$@"
