#!/usr/bin/env bash
# Fails when a C++ source is not laid out as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every C++ source is laid out as .clang-format says"
