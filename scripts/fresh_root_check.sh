#!/usr/bin/env bash
# fresh_root_check.sh [-r <root dir>] [-c <commit>] [-n <test runs>]
#
# Tries the README's two commands as a new user would, on a fresh minimal
# Debian 12 root: debootstrap (minbase) from the mirror this machine's apt
# uses, git and ca-certificates, a clone of this repository at <commit>
# (default HEAD), then as root in a clean environment the run command twice
# with a colour photograph (first and second start, under an Xvfb of its own,
# checking that the main window shows the photograph rendered through a film
# and that nothing was printed on stderr) and the test command <test runs>
# times (default 3). Each step's time and result go into a
# summary, printed at the end and kept in <root dir>-logs/summary.txt.
# Not part of CI. Run as root; the root (default /work/fresh-root) is
# replaced on every run.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
root=$(dirname "$repo")/fresh-root
commit=HEAD
test_runs=3
while getopts "r:c:n:h" option; do
  case $option in
  r) root=$OPTARG ;;
  c) commit=$OPTARG ;;
  n) test_runs=$OPTARG ;;
  *)
    sed -n '2,/^set /p' "$0" | sed '$d'
    exit 2
    ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh_root_check: run as root (debootstrap, mount, chroot)" >&2; exit 2; }
root=$(realpath -m "$root")
case "$root" in
/ | "$repo" | "$repo"/*) echo "fresh_root_check: the root must lie outside the repository" >&2; exit 2 ;;
esac
commit=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
logs=$root-logs
summary=$logs/summary.txt
marker=.mezzotone-fresh-root
checkout=/root/mezzotone
clean_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# ---- the mirror this machine's apt uses for bookworm
mirror_from_apt() {
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }'
  # deb822 files: the first stanza of type deb whose suites include bookworm.
  { cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } | awk '
    BEGIN { RS = "" }
    {
      uri = ""; suite = 0; deb = 0; enabled = 1
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        m = split(lines[i], w, " ")
        if (w[1] == "URIs:") uri = w[2]
        if (w[1] == "Types:") for (j = 2; j <= m; j++) if (w[j] == "deb") deb = 1
        if (w[1] == "Suites:") for (j = 2; j <= m; j++) if (w[j] == "bookworm") suite = 1
        if (w[1] == "Enabled:" && w[2] == "no") enabled = 0
      }
      if (uri != "" && suite && deb && enabled) { print uri; exit }
    }'
}
mirror=$(mirror_from_apt | head -n 1)
[ -n "$mirror" ] || { echo "fresh_root_check: no bookworm mirror in this machine's apt sources" >&2; exit 2; }

# ---- summary and timing
now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }
record() { printf '%-34s %6s s  %s\n' "$1" "$2" "$3" | tee -a "$summary"; }

# ---- mounts and processes, undone on exit
mounted=()
xvfb_pid=
program_pid=
cleanup() {
  set +e
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  # Anything else still running inside the root was started by this check.
  local p
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then kill "${p#/proc/}" 2>/dev/null; fi
  done
  sleep 1
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
  done
  mounted=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in_root() { # mount_in_root <target inside the root> <mount arguments...>
  local target=$root$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}

# in_root <command...>: as root in a clean environment inside the fresh root
# (background jobs spell it out, so that $! is the process itself).
in_root() { env -i HOME=/root PATH=$clean_path chroot "$root" "$@"; }

# ---- a fresh root
if [ -e "$root" ]; then
  [ -e "$root/$marker" ] || { echo "fresh_root_check: $root exists and was not made by this script" >&2; exit 2; }
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "fresh_root_check: something is still mounted under $root" >&2
    exit 2
  fi
  rm -rf --one-file-system "$root"
fi
rm -rf "$logs"
mkdir -p "$logs"
echo "fresh root $root, commit $commit, mirror $mirror; logs in $logs" | tee "$summary"

# What this check itself uses on this machine: debootstrap, and xwininfo and
# xwd to find the program's window and look at it.
tools=()
command -v debootstrap >/dev/null || tools+=(debootstrap)
command -v xwininfo >/dev/null || tools+=(x11-utils)
command -v xwd >/dev/null || tools+=(x11-apps)
if [ ${#tools[@]} -gt 0 ]; then
  echo "installing ${tools[*]} on this machine..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tools[@]}" >"$logs/tools-install.log" 2>&1
fi

start=$(now)
mkdir -p "$root"
touch "$root/$marker"
if debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1; then
  record "debootstrap minbase bookworm" "$(seconds_since "$start")" ok
else
  record "debootstrap minbase bookworm" "$(seconds_since "$start")" "FAILED (see $logs/debootstrap.log)"
  exit 1
fi

mount_in_root /proc -t proc proc
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /tmp -t tmpfs tmpfs

start=$(now)
if in_root apt-get update >"$logs/git-install.log" 2>&1 &&
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y git ca-certificates >>"$logs/git-install.log" 2>&1; then
  record "install git ca-certificates" "$(seconds_since "$start")" ok
else
  record "install git ca-certificates" "$(seconds_since "$start")" "FAILED (see $logs/git-install.log)"
  exit 1
fi

git clone -q --no-checkout "$repo" "$root$checkout"
git -C "$root$checkout" checkout -q "$commit"
record "clone at ${commit:0:12}" 0 ok

# ---- the run command, under an Xvfb of its own inside the root
# The root shares this machine's network namespace, and with it the abstract
# X sockets, so take a display number nobody here uses.
display=70
while [ -e "/tmp/.X$display-lock" ] || grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix; do
  display=$((display + 1))
done

start_xvfb() {
  env -i HOME=/root PATH=$clean_path chroot "$root" Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp \
    >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # Until its socket is there, however long a busy machine takes; an Xvfb
  # that ended has failed.
  while kill -0 "$xvfb_pid" 2>/dev/null; do
    [ -e "$root/tmp/.X11-unix/X$display" ] && return 0
    sleep 0.1
  done
  return 1
}

# The photograph the run command opens: six stripes of strong colours, as a
# plain-text PPM (written here, so the fresh root needs no tool to make it).
photo=street.ppm
main_title="Mezzotone - $photo"
write_photo() {
  awk 'BEGIN {
    w = 320; h = 200
    split("255 0 0,0 255 0,0 0 255,255 255 0,0 255 255,255 0 255", colours, ",")
    print "P3"; print w, h; print 255
    for (y = 0; y < h; y++)
      for (x = 0; x < w; x++) print colours[int(x * 6 / w) + 1]
  }' >"$root/root/$photo"
}

# The id of the mapped window whose title is exactly the given one; empty
# if none.
window_id() {
  DISPLAY=:$display xwininfo -root -tree 2>/dev/null |
    awk -v title="\"$1\":" 'index($0, title) && $1 ~ /^0x/ { print $1; exit }'
}

# preview_rendered <window id> <xwd file>: true when the main window's preview
# (the left half below the menus) shows the photograph through a film: lit,
# and grey where the photograph is all strong colours. A program without films
# shows no main window at all; one whose film filter did not run shows the
# colours.
preview_rendered() {
  DISPLAY=:$display xwd -silent -id "$1" >"$2" 2>/dev/null && shows_film_rendering "$2"
}

# shows_film_rendering <xwd file>: the test on a screenshot of the window.
shows_film_rendering() {
  local shot=$1
  # The header: 25 big-endian 32-bit fields, then the window's name and the
  # colour map; then the rows of pixels.
  local fields
  fields=$(od -An -v -tu4 --endian=big -N 100 "$shot" | tr -s ' \n' ' ')
  # shellcheck disable=SC2086 # the fields are separate words
  set -- $fields
  local header_size=$1 width=$5 height=$6 byte_order=$8 bits_per_pixel=${12} bytes_per_line=${13} colours=${20}
  [ "$bits_per_pixel" -eq 32 ] || return 1
  od -An -v -tu1 -j $((header_size + colours * 12)) "$shot" | awk -v w="$width" -v h="$height" -v bpl="$bytes_per_line" \
    -v pad=$((byte_order == 0 ? 3 : 0)) '
    {
      for (i = 1; i <= NF; i++) {
        row = int(n / bpl); column = n % bpl; n++
        x = int(column / 4); channel = column % 4
        if (channel == pad) continue
        value[channel] = $i
        if (channel != (pad == 3 ? 2 : 3)) continue
        if (x < w * 0.02 || x >= w * 0.5 || row < h * 0.1 || row >= h * 0.8) continue
        high = low = -1
        for (c in value) {
          if (high < 0 || value[c] > high) high = value[c]
          if (low < 0 || value[c] < low) low = value[c]
        }
        if (high < 24) continue
        lit++
        if (high - low > 12) coloured++
      }
    }
    END { exit !(lit > 20000 && coloured * 100 < lit) }'
}

# run_command <label>: starts the run command with the photograph and waits
# for the main window with the photograph rendered in its preview.
run_command() {
  local label=$1 out=$logs/$1.out err=$logs/$1.err shot=$logs/$1.xwd
  start=$(now)
  env -i HOME=/root PATH=$clean_path DISPLAY=":$display" chroot "$root" \
    bash -c "cd $checkout && exec bash scripts/run.sh /root/$photo" >"$out" 2>"$err" &
  program_pid=$!
  local result= id=
  while [ -z "$result" ]; do
    # The first run installs Xvfb itself: start it once setup is done.
    if [ -z "$xvfb_pid" ] && grep -q '^Building Mezzotone' "$out"; then
      start_xvfb || result="FAILED: Xvfb did not start (see $logs/xvfb.log)"
    fi
    if [ -n "$xvfb_pid" ]; then
      id=$(window_id "$main_title")
      if [ -n "$id" ] && preview_rendered "$id" "$shot"; then
        result=window
      elif [ -n "$(window_id "Mezzotone Initialization")" ]; then
        result="FAILED: the program found no films (its \"Mezzotone Initialization\" box shows)"
      fi
    fi
    if [ -z "$result" ] && ! kill -0 "$program_pid" 2>/dev/null; then
      result="FAILED: ended without showing its main window with the rendered photograph (see $out, $err)"
    fi
    [ -n "$result" ] || sleep 0.25
  done
  local took
  took=$(seconds_since "$start")
  if [ "$result" = window ]; then
    sleep 3 # anything the program prints right after its window shows
    if [ -s "$err" ]; then
      result="FAILED: main window shown, but stderr not empty (see $err)"
    else
      result="ok: main window shows the photograph through a film (screenshot $shot), stderr empty"
    fi
  fi
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  record "$label" "$took" "$result"
  sed 's/^/    | /' "$out" | tee -a "$summary"
  [ -s "$err" ] && head -n 20 "$err" | sed 's/^/    stderr | /' | tee -a "$summary"
  case $result in ok*) return 0 ;; *) return 1 ;; esac
}

failed=0
write_photo
run_command run-command-first || failed=1
run_command run-command-second || failed=1
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

# ---- the test command, in a network namespace of its own, so the display
# servers its tests start cannot clash with this machine's over the abstract
# X sockets (on a machine of its own nothing else would be running). A new
# namespace starts with its loopback down; the socket tests need it up.
for ((run = 1; run <= test_runs; run++)); do
  start=$(now)
  status=0
  unshare --net sh -c 'ip link set lo up && exec "$@"' sh env -i HOME=/root PATH=$clean_path chroot "$root" \
    bash -c "cd $checkout && bash scripts/test.sh" >"$logs/test-command-$run.out" 2>&1 || status=$?
  took=$(seconds_since "$start")
  if [ "$status" -eq 0 ]; then
    record "test command, run $run" "$took" ok
  else
    record "test command, run $run" "$took" "FAILED (exit $status, see $logs/test-command-$run.out)"
    failed=1
  fi
  sed 's/^/    | /' "$logs/test-command-$run.out" | head -n 80 | tee -a "$summary"
done

echo "summary: $summary"
exit "$failed"
