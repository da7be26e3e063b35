#!/usr/bin/env bash
# check_instructions.sh <build-dir>: the baseline must run on every x86-64
# processor, so no object of the build outside resample/cpu may hold an
# instruction newer than SSE2 (SSE3, SSSE3, SSE4.1 or AVX). And inside
# resample/cpu, an object built for a newer processor may export only names
# that carry its class, so the linker can never take one of its copies of a
# shared inline function or template for baseline code.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -d "$dir" ] || { echo "check_instructions: no build folder $dir" >&2; exit 2; }

# Mnemonics of SSE3, SSSE3 and SSE4.1, and any VEX-encoded (AVX) instruction.
newer='^(lddqu|fisttp[slq]?|haddp[sd]|hsubp[sd]|addsubp[sd]|movddup|movs[hl]dup|monitor|mwait'
newer+='|pshufb|palignr|ph(add|sub)(w|d|sw)|pmaddubsw|pmulhrsw|psign[bwd]|pabs[bwd]'
newer+='|pmov[sz]x(bw|bd|bq|wd|wq|dq)|packusdw|pblend(w|vb)|blendv?p[sd]|ptest|pmin(sb|sd|uw|ud)|pmax(sb|sd|uw|ud)'
newer+='|round[ps][sd]|dpp[sd]|mpsadbw|pmull?d|pmuldq|pcmpeqq|pextr[bdq]|pinsr[bdq]|extractps|insertps'
newer+='|movntdqa|phminposuw|v[a-z0-9]+)$'

failed=0
checked=0
while IFS= read -r -d '' object; do
  checked=$((checked + 1))
  hits=$(objdump -d --no-show-raw-insn "$object" | awk -F'\t' 'NF >= 2 { split($2, w, " "); print w[1] }' |
    grep -E "$newer" | grep -vE '^(verr|verw)$' | sort | uniq -c || true)
  if [ -n "$hits" ]; then
    echo "check_instructions: $object holds instructions newer than SSE2:" >&2
    echo "$hits" >&2
    failed=1
  fi
done < <(find "$dir" -path '*/CMakeFiles/*.dir/*' -name '*.o' ! -path '*/resample/cpu/*' -print0)

while IFS= read -r -d '' object; do
  case "$object" in
  *_sse3.cpp.o) suffix=_SSE3 ;;
  *_ssse3.cpp.o) suffix=_SSSE3 ;;
  *_sse41.cpp.o) suffix=_SSE41 ;;
  *) continue ;;
  esac
  strays=$(nm -g --defined-only "$object" | awk '{ print $NF }' |
    grep -v -e "$suffix" -e '^DW\.ref\.__gxx_personality_v0$' || true)
  if [ -n "$strays" ]; then
    echo "check_instructions: $object exports names without $suffix:" >&2
    echo "$strays" >&2
    failed=1
  fi
done < <(find "$dir" -path '*/resample/cpu/CMakeFiles/*' -name '*.o' -print0)

if [ "$checked" -eq 0 ]; then
  echo "check_instructions: no objects under $dir" >&2
  exit 2
fi
[ "$failed" -eq 0 ] && echo "check_instructions: $checked objects hold SSE2 code only"
exit "$failed"
