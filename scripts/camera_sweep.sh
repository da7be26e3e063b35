#!/usr/bin/env bash
# camera_sweep.sh EXIFTOOL OUTPUT-FOLDER PHOTOGRAPH...: loads and saves each
# photograph as the program does, reads each save back with the TIFF
# library (sweep_camera_data), then compares the camera data of every source
# and its save by value with exiftool (the path of its script, run with perl)
# and Exiv2's command, checks where the makers' note lies and that no byte of
# the thumbnail is left, and opens each save in ImageMagick and PIL
# (scripts/camera_sweep_compare.py). Prints a line per photograph and a
# table of totals; OUTPUT-FOLDER keeps the saves and every finding
# (summary.txt, details.txt, <name>.compare.txt). Not part of CI: it needs
# the benchmarks' build (bash scripts/setup.sh --bench), the packages
# libimage-exiftool-perl, exiv2, imagemagick and python3-pil, and a corpus
# of real camera files (scripts/camera_sweep_corpus.sh makes their copies in
# every container and byte order).
set -euo pipefail
cd "$(dirname "$0")/.."
exiftool=$1
out=$2
shift 2
mkdir -p "$out"
bash scripts/build.sh --target sweep_camera_data build-bench -DMZ_BUILD_BENCH=ON >"$out/build.log" 2>&1 ||
  { tail -20 "$out/build.log"; exit 1; }
build-bench/bench/sweep_camera_data "$out" "$@" 2>"$out/sweep.log"
# Debian's own Python, where python3-pil installs PIL.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" scripts/camera_sweep_compare.py "$exiftool" "$out" "$@"
