#!/bin/bash
# Screenshots of the real program under a virtual X server, driven with the pointer, saved beside
# the binary as build artefacts:
#   menubar_fr.png, menubar_en.png  the sample open and the File menu opened, in each language
#   gps_layout.png                  View ▸ GPS layout on the sample
#   gps_tiles.png                   the same, then Layout ▸ Tiles (grid); the map's tiles come
#                                   from tile_server.py on 127.0.0.1
#   timeplot_*.png                  the time-plot screenshots of test_plot_ui
#   readouts_dark.png               numeric table, bargraph, gauges and values (test_instruments_ui)
#   render_splats.png, render_obj.png  the 3D render window of test_geo_ui
#   scene3d.png                     the 3D view of the sample over loopback-served map data (test_geo_ui)
#   gg_xyz.png                      the G-G diagram and an X/Y/Z scatter (test_instruments_ui)
#   screens.sh <telvarin binary> <sample file>
# Needs xwd (x11-apps) and xwdtopnm/pnmcut/pnmtopng (netpbm); without them the shots are skipped.
set -u
bin=${1:?usage: screens.sh <telvarin> <sample>}
sample=${2:?usage: screens.sh <telvarin> <sample>}
out=$(cd "$(dirname "$bin")" && pwd)
title="Telvarin — v0144"

for tool in xwd xwdtopnm pnmcut pnmtopng xdotool Xvfb; do
  if ! command -v "$tool" > /dev/null; then
    echo "screens: $tool is missing, no screenshots (scripts/install-deps installs it)"
    exit 0
  fi
done

if [ -z "${SCREENS_INNER:-}" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export SCREENS_INNER=1 SCREENS_TMP="$tmp" LIBGL_ALWAYS_SOFTWARE=1
  . "$(dirname "$0")/x11.sh"
  with_xvfb 1280x860x24 timeout -k 5 560 "$0" "$bin" "$sample"
  exit $?
fi
tmp=$SCREENS_TMP
export LC_ALL=C.UTF-8

. "$(dirname "$0")/x11.sh"

# The window's picture as a PNG. The screen is read rather than the window: a GL window's
# visual may carry an alpha channel that the converter misreads. Without a window manager the
# window sits centred on the screen; its place comes from xwininfo.
capture() {  # window png
  local geo
  geo=$(timeout 5 xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  set -- "$1" "$2" $geo
  [ $# -eq 6 ] || return 1
  timeout 10 xwd -silent -root > "$tmp/shot.xwd" &&
    timeout 10 xwdtopnm < "$tmp/shot.xwd" 2> /dev/null |
    timeout 10 pnmcut -left "$3" -top "$4" -width "$5" -height "$6" 2> /dev/null |
    timeout 10 pnmtopng > "$2.part" 2> /dev/null &&
    mv "$2.part" "$2"
}

# Pointer click at window coordinates, then time for the frames the click asks for.
click_at() {  # window x y
  timeout 5 xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  timeout 5 xdotool click 1
  sleep 0.7
}

status=0
# The map's tiles come from a server of our own on 127.0.0.1, named in the settings file.
ppmmake rgb:d8/dc/d0 256 256 | pnmtopng > "$tmp/light.png" 2> /dev/null
ppmmake rgb:c4/cc/bc 256 256 | pnmtopng > "$tmp/dark.png" 2> /dev/null
python3 "$(dirname "$0")/tile_server.py" "$tmp/light.png" "$tmp/dark.png" > "$tmp/tiles.port" &
tiles_pid=$!
trap 'kill "$tiles_pid" 2> /dev/null' EXIT
for _ in $(seq 1 50); do [ -s "$tmp/tiles.port" ] && break; sleep 0.1; done
tiles="http://127.0.0.1:$(head -n1 "$tmp/tiles.port")"

# One run of the program in a fresh home with a language; the remaining arguments are
# "x,y" clicks, in window coordinates, then the output file.
shot() {  # lang png x,y...
  local lang=$1 png=$2
  shift 2
  local home="$tmp/home_${lang}_$RANDOM"
  mkdir -p "$home"
  printf '{"theme":"Dark","lang":"%s","web":{"osm_url":"%s","esri_url":"%s"}}\n' "$lang" "$tiles" "$tiles" \
    > "$home/.brelix_viewer_prefs.json"
  HOME="$home" timeout -k 5 150 "$bin" "$sample" > "$tmp/out.log" 2>&1 &
  local pid=$! w=""
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2> /dev/null || break
    w=$(find_window)
    [ -n "$w" ] && break
    sleep 0.2
  done
  if [ -z "$w" ]; then
    echo "screens: no window for $png" >&2
    cat "$tmp/out.log" >&2
    kill -9 "$pid" 2> /dev/null
    status=1
    return
  fi
  sleep 1  # the sample is loaded on a worker
  local xy
  for xy in "$@"; do click_at "$w" "${xy%,*}" "${xy#*,}"; done
  if capture "$w" "$out/$png"; then
    echo "screens: $out/$png"
  else
    echo "screens: capture of $png failed" >&2
    status=1
  fi
  kill -TERM "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
}

# Menu positions in window coordinates at the default font size: the first menu of the bar
# ("File" / "Fichier"), the View menu and its "GPS layout" entry, the Layout menu and its
# "Tiles (grid)" entry.
shot Fr menubar_fr.png 20,10
shot En menubar_en.png 20,10
shot En gps_layout.png 60,10 100,270
shot En gps_tiles.png 60,10 100,270 155,10 165,67

# Screenshots a test binary writes itself: gtest_shots <binary> <env var> <filter> <seconds> <what>.
gtest_shots() {
  local test_bin="$out/$1" log="$tmp/$1.log"
  [ -x "$test_bin" ] || return 0
  if env "$2=$out" timeout -k 5 "$4" "$test_bin" --gtest_filter="$3" > "$log" 2>&1; then
    echo "screens: $5 screenshots in $out"
  else
    cat "$log" >&2
    echo "screens: the $5 screenshots failed" >&2
    status=1
  fi
}
gtest_shots test_plot_ui TV_TIMEPLOT_PNG_DIR 'TimePlotScreenshot.*' 20 time-plot
gtest_shots test_instruments_ui TV_READOUT_PNG_DIR 'ReadoutScreenshot.*' 20 readout
gtest_shots test_instruments_ui TV_SCATTER_PNG_DIR 'ScatterScreenshot.*' 20 "G-G and X/Y/Z"
gtest_shots test_geo_ui TV_RENDER_PNG_DIR 'RenderViewGl.*' 200 "3D render"
gtest_shots test_geo_ui TV_SCENE3D_PNG_DIR 'Scene3dShot.*' 120 "3D view"
exit $status
