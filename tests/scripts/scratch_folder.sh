#!/usr/bin/env bash
# Sourced by the script tests. mz_scratch_folder [folder]: sets scratch to an
# empty folder that is removed when the script ends, whether by itself or
# ended by a signal (TERM, INT, HUP: bash runs its EXIT trap then too, and
# still ends of that signal). A folder given (ctest gives one in the build
# folder) is emptied first: a run killed outright (SIGKILL) can remove
# nothing, and leaves it there for the next run, never in the system's
# temporary folder. Without one, a new folder in the system's temporary
# folder.

mz_scratch_folder() {
  if [ $# -gt 0 ]; then
    scratch=$(realpath -m "$1")
    rm -rf "$scratch"
    mkdir -p "$scratch"
  else
    scratch=$(mktemp -d)
  fi
  trap 'rm -rf "$scratch"' EXIT
}
