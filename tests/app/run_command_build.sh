#!/usr/bin/env bash
# run_command_build.sh <source folder> <scratch folder>: configures the scratch
# folder exactly as the run command configures build/, and checks that
# building the program there also makes the sample film pack and the help
# pages beside it. The run command builds the program's target alone, so
# whatever that target does not depend on is missing when the program starts.
#
# Only the film pack's generator is compiled, so that the command that runs
# it can be listed; of the rest of the build the commands are listed, not
# run. The program's link needs libraries that were never built: it is not
# listed and the listing ends with a failure status, which says nothing here.
set -euo pipefail
source_folder=$(realpath "$1")
scratch=$(realpath -m "$2")
cd "$source_folder"
rm -rf "$scratch"
mkdir -p "$scratch"
export MZ_LOG_DIR=$scratch/logs
source scripts/steps.sh

fail() {
  echo "run_command_build: $*" >&2
  exit 1
}

mz_build_program "$scratch/build" --configure-only >"$MZ_LOG_DIR/configure.log" 2>&1 ||
  fail "configuring as the run command does failed (see $MZ_LOG_DIR/configure.log)"
cmake --build "$scratch/build" -j "$MZ_JOBS" --target make_film_pack >"$MZ_LOG_DIR/generator.log" 2>&1 ||
  fail "building the film pack's generator failed (see $MZ_LOG_DIR/generator.log)"
listed=$MZ_LOG_DIR/program-build-commands.txt
mz_build_program "$scratch/build" --dry-run >"$listed" 2>&1 || true

# The run command starts build/app/mezzotone: the film pack is generated
# beside it ...
program_folder=$scratch/build/app
grep -qF "make_film_pack $source_folder/films $program_folder/Data/Films" "$listed" ||
  fail "the run command's build makes no film pack in $program_folder/Data/Films (see $listed)"
# ... and so is every help page.
for page in app/help/*; do
  grep -qF "$program_folder/Data/Help/${page##*/}" "$listed" ||
    fail "the run command's build does not copy the help page ${page##*/} to $program_folder/Data/Help (see $listed)"
done
echo "run_command_build: building the program as the run command does also makes its film pack and help pages"
rm -rf "$scratch"
