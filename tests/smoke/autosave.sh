#!/bin/bash
# The layout autosave of the running program under a virtual X server:
#  1. `telvarin file.csv` writes $HOME/.brelix_viewer_layout.json as one compact line within a
#     few frames, and does not write it again while idle;
#  2. with neither HOME nor USERPROFILE set it writes brelix_layout.json in the working folder;
#  3. only the first argument is opened (a missing first file and a good second one: nothing
#     is loaded, so nothing is saved).
#   autosave.sh <telvarin binary>
set -u
bin=$(readlink -f "${1:?usage: autosave.sh <telvarin>}")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -z "${AUTOSAVE_INNER:-}" ]; then
  export AUTOSAVE_INNER=1 LIBGL_ALWAYS_SOFTWARE=1
  . "$(dirname "$0")/x11.sh"
  with_xvfb 1600x1000x24 timeout -k 5 560 "$0" "$bin"
  exit $?
fi

printf 'time,acc_x,speed\n0.00,1.0,10\n0.01,1.5,11\n0.02,2.0,12\n' > "$tmp/run.csv"

fail() {
  echo "autosave: $*" >&2
  [ -f "$tmp/out.log" ] && cat "$tmp/out.log" >&2
  exit 1
}

# start <env prefix...> -- <args...>: runs the program in $tmp/work, sets $pid.
start() {
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  mkdir -p "$tmp/work"
  (cd "$tmp/work" && exec env "${envs[@]}" timeout -k 5 170 "$bin" "$@") > "$tmp/out.log" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
# Up to two minutes: a sanitized build on a loaded machine can take most of one to start.
wait_for() {
  for _ in $(seq 1 1200); do
    [ -f "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# 1. HOME set: the hidden file in HOME, one compact line, not rewritten while idle.
home="$tmp/home"
mkdir -p "$home"
layout="$home/.brelix_viewer_layout.json"
start -u USERPROFILE "HOME=$home" -- "$tmp/run.csv"
wait_for "$layout" || { stop; fail "no $layout written"; }
sleep 0.5
first=$(stat -c '%.9Y %i' "$layout" 2>/dev/null; md5sum < "$layout")
lines=$(wc -l < "$layout")
head -c 9 "$layout" | grep -qF '{"tabs":' || { stop; fail "the layout does not start with {\"tabs\":"; }
[ "$lines" -eq 0 ] || { stop; fail "the layout has $lines line breaks"; }
grep -qF ': ' "$layout" && { stop; fail "the layout is not compact"; }
# Idle, then a few frames after pointer input: the file stays as it was.
sleep 1
xdotool mousemove 300 300 2>/dev/null
sleep 1
xdotool mousemove 320 310 2>/dev/null
sleep 1
second=$(stat -c '%.9Y %i' "$layout" 2>/dev/null; md5sum < "$layout")
stop
[ "$first" = "$second" ] || fail "the unchanged layout was written again"

# 2. Neither HOME nor USERPROFILE: brelix_layout.json in the working folder.
rm -rf "$tmp/work"
start -u USERPROFILE -u HOME -- "$tmp/run.csv"
wait_for "$tmp/work/brelix_layout.json" || { stop; fail "no brelix_layout.json in the working folder"; }
stop

# 3. Only the first argument is opened.
rm -rf "$tmp/work" "$home"
mkdir -p "$home"
start -u USERPROFILE "HOME=$home" -- "$tmp/missing.csv" "$tmp/run.csv"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the program ended early"
stop
[ -f "$layout" ] && fail "the second argument was opened"

echo "autosave: ok"
exit 0
