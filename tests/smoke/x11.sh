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
