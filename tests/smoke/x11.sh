# Shared by the smoke scripts (sourced): X11 look-ups under Xvfb.

# The id of the window whose _NET_WM_NAME is exactly $title, or nothing.
find_window() {
  local w
  for w in $(timeout 5 xwininfo -root -tree 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
    if timeout 5 xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$title\""; then
      echo "$w"
      return
    fi
  done
}

# Runs "$@" with DISPLAY on a virtual X server of its own: with_xvfb <WxHxD> command...
# Xvfb picks a free display number itself (-displayfd), so smoke scripts run side by side
# never race for one, as `xvfb-run -a` can. Returns the command's status.
with_xvfb() {
  local screen=$1 dir xpid n="" rc
  shift
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3> "$dir/display" 2> "$dir/xvfb.log" &
  xpid=$!
  for _ in $(seq 1 300); do
    n=$(tr -dc '0-9' < "$dir/display")
    [ -n "$n" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    echo "with_xvfb: the virtual X server did not start" >&2
    cat "$dir/xvfb.log" >&2
    kill -9 "$xpid" 2>/dev/null
    rm -rf "$dir"
    return 1
  fi
  # No session bus: without an address libdbus forks a `dbus-launch --autolaunch` when SDL starts,
  # and that fork of a sanitized process was seen to hang the program's start for good.
  DISPLAY=":$n" SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
  rc=$?
  kill -TERM "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  rm -rf "$dir"
  return $rc
}
