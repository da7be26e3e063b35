#!/usr/bin/env bash
# setup.sh [--bench] [log file]: installs every Debian 12 package Mezzotone
# needs to build, run and test, skipping what is already there; with --bench
# also what the benchmarks (-DMZ_BUILD_BENCH=ON) need. Run as root on a fresh
# machine. Prints one line; apt's own output goes to the log file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bench=0
if [ "${1:-}" = --bench ]; then
  bench=1
  shift
fi
log=${1:-$MZ_LOG_DIR/setup.log}

packages=(
  g++ cmake make pkg-config
  libwxgtk3.2-dev libfreeimage-dev libtiff-dev liblcms2-dev libtinyxml-dev libagg-dev
  libexiv2-dev zlib1g-dev libjpeg-dev libwebp-dev
  # The decoding process's system-call filter.
  libseccomp-dev
  libgtest-dev libgmock-dev
  xvfb xauth
  # The main window's placement is tested under a real window manager too.
  openbox
  clang-format
  # The locale tests compile a decimal-comma locale with localedef, which
  # needs the character maps under /usr/share/i18n.
  locales
  # The image tests have pictures written by another program's writers.
  imagemagick netpbm
)
if [ "$bench" -eq 1 ]; then
  packages+=(libbenchmark-dev libopencv-imgproc-dev)
fi

# One query for the whole list (dpkg-query fails when any is unknown).
installed=" $({ dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/^\([^:]*\):install ok installed$/\1/p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "Setup: every package Mezzotone needs is installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive LC_ALL=C

echo "Reading the package lists (log: $log)..."
: >"$log"
status=0
mz_logged none "$log" $sudo apt-get update -qq -o DPkg::Lock::Timeout=600 || status=$?
[ "$status" -eq 0 ] || { mz_show_failure "$log" "$status"; exit "$status"; }

# apt's own plan: how many packages, dependencies included, and how much to download.
plan=$($sudo apt-get install --assume-no -o DPkg::Lock::Timeout=600 "${missing[@]}" 2>&1 || true)
mz_read_install_plan "$plan" ${#missing[@]}
echo "$mz_install_message"
# apt's status lines (APT::Status-Fd) go to the log with the rest: they tell
# how far the download is.
status=0
mz_logged "packages:$mz_install_count" "$log" $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 -o APT::Status-Fd=1 \
  "${missing[@]}" || status=$?
[ "$status" -eq 0 ] || { mz_show_failure "$log" "$status"; exit "$status"; }
