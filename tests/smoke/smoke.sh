#!/bin/bash
# Smoke test of the executable under a virtual X server: the main window appears with its
# title, the program keeps running for a few frames, and SIGTERM ends it with status 0.
#   smoke.sh <telvarin binary> [sample file]
set -u
bin=${1:?usage: smoke.sh <telvarin> [file]}
sample=${2:-}
title="Telvarin — v0144"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -z "${SMOKE_INNER:-}" ]; then
  # Re-run this script on a virtual X server of its own; every step below is time-limited.
  export SMOKE_INNER=1 HOME="$tmp/home" LIBGL_ALWAYS_SOFTWARE=1
  mkdir -p "$HOME"
  . "$(dirname "$0")/x11.sh"
  with_xvfb 1600x1000x24 timeout -k 5 440 "$0" "$bin" "$sample"
  exit $?
fi

args=()
if [ -n "$sample" ] && [ -f "$sample" ]; then
  args=("$sample")
else
  # No sample recording: a tiny capture of our own keeps the file path of the start-up covered.
  printf 'time,acc_x\n0.00,1.0\n0.01,1.5\n0.02,2.0\n' > "$tmp/tiny.csv"
  args=("$tmp/tiny.csv")
fi

timeout -k 5 200 "$bin" "${args[@]}" > "$tmp/out.log" 2>&1 &
pid=$!

fail() {
  echo "smoke: $*" >&2
  echo "--- program output ---" >&2
  cat "$tmp/out.log" >&2
  kill -9 "$pid" 2>/dev/null
  exit 1
}

# The window appears with the exact title (read back from _NET_WM_NAME, UTF-8).
export LC_ALL=C.UTF-8
. "$(dirname "$0")/x11.sh"
found=""
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
  found=$(find_window)
  [ -n "$found" ] && break
  sleep 0.2
done
[ -n "$found" ] || fail "no window titled '$title'"
size=$(timeout 5 xwininfo -id "$found" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = "1200x800" ] || fail "window size is $size, not 1200x800"

# Still alive after a few frames (including a repaint triggered by input).
sleep 1
timeout 5 xdotool mousemove --window "$found" 100 100 2>/dev/null
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program died after its first frames"

# Where the kernel gives huge pages on request, the program runs with its heap asking for them
# (it starts again with the C library's tunable); the sanitized build keeps its own allocator.
if grep -q '\[madvise\]' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null && [ -z "${ASAN_OPTIONS:-}" ]; then
  prog=$(pgrep -P "$pid" | head -1)
  [ -n "$prog" ] && tr '\0' '\n' < "/proc/$prog/environ" | grep -q '^GLIBC_TUNABLES=.*glibc\.malloc\.hugetlb=1' \
    || fail "the program runs without its heap's huge pages"
  echo "smoke: ok, the heap asks for huge pages"
fi

# SIGTERM is a quit request: clean exit, status 0.
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "smoke: ok (window $found, $size)"

# No display to reach: a clear message and status 1, never a run with no window.
st=0
nodisp=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -k 5 30 "$bin" "${args[@]}" 2>&1) || st=$?
if [ "$st" -ne 1 ] || ! grep -qE "No display available|Aucun écran disponible" <<< "$nodisp"; then
  echo "smoke: without a display the program gave status $st and: $nodisp" >&2
  exit 1
fi
echo "smoke: ok without a display (status 1)"

# The themes and symbols demo, saved beside the binary as a build artefact.
demo="$(dirname "$bin")/test_platform_ui"
if [ -x "$demo" ]; then
  png="$(dirname "$bin")/symbols_demo.png"
  if TV_SCREENSHOT_PNG="$png" timeout -k 5 30 "$demo" --gtest_filter='ScreenshotDemo.*' > "$tmp/demo.log" 2>&1; then
    echo "smoke: demo screenshot $png"
  else
    cat "$tmp/demo.log" >&2
    echo "smoke: the screenshot demo failed" >&2
    exit 1
  fi
fi
exit 0
