#!/usr/bin/env bash
# Installs every Debian 12 package Mezzotone needs to build, run and test,
# skipping what is already there. Run as root on a fresh machine.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libwxgtk3.2-dev libfreeimage-dev libtiff-dev liblcms2-dev libtinyxml-dev libagg-dev
  libgtest-dev libgmock-dev
  xvfb xauth
  clang-format
  # The locale tests compile a decimal-comma locale with localedef, which
  # needs the character maps under /usr/share/i18n.
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
