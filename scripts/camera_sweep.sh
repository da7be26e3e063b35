#!/usr/bin/env bash
# camera_sweep.sh EXIFTOOL OUTPUT-FOLDER PHOTOGRAPH...: loads and saves each
# photograph as the program does, then compares the camera data of every
# source and its save tag by tag, by value, with exiftool (the path of its
# script, run with perl) and Exiv2's command (package exiv2). Not part of CI:
# it needs the benchmarks' build (bash scripts/setup.sh --bench) and a corpus
# of real camera files (scripts/camera_sweep_corpus.sh makes their PNGs,
# WebPs and byte-order-turned copies).
set -euo pipefail
cd "$(dirname "$0")/.."
exiftool=$1
out=$2
shift 2
mkdir -p "$out"
bash scripts/build.sh --target sweep_camera_data build-bench -DMZ_BUILD_BENCH=ON >"$out/build.log" 2>&1 ||
  { tail -20 "$out/build.log"; exit 1; }
build-bench/bench/sweep_camera_data "$out" "$@" 2>"$out/sweep.log"
python3 scripts/camera_sweep_compare.py "$exiftool" "$out" "$@"
