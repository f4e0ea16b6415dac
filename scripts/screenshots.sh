#!/usr/bin/env bash
# Makes docs/images/window.png and docs/images/error-box.png: the launcher on
# an Xvfb of its own under a plain window manager (xfwm4, so that a window
# manager's frame is in the picture), with the template missing, so that the
# error box comes up first and the waiting window after it. Then
# docs/images/terminal.png: the terminal the desktop opens for the sample's
# logon script, with the stand-in VPN client (the password hidden).
# MORVANE_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/xvfb.sh
build=${MORVANE_BUILD_DIR:-build}

if [[ ${1:-} != --in-session ]]; then
  MORVANE_EXTRA=1 bash scripts/install-deps.sh
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target morvane morvane_admin morvane_run_script >/dev/null
  # The window manager asks for a session bus; one of our own ends with us,
  # and everything it started with it.
  exec env -u DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1 dbus-run-session -- "$0" --in-session
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-shots.XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

cp "$build/launcher/morvane" examples/linux/morvane.ini "$work/"   # no template
mkdir "$work/temp"

start_xvfb "$work"
pids+=("$xvfb_pid")
unset WAYLAND_DISPLAY
xfwm4 --compositor=off --sm-client-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
(cd "$work" && temp="$work/temp" exec ./morvane) &
pids+=($!)
app=$!

# Saves the window `id` with the window manager's frame around it as `file`.
shoot() {
  local id=$1 file=$2 info x y width height left=0 right=0 top=0 bottom=0 extents
  # xwininfo, not xdotool: xdotool counts a reparenting frame's offset twice.
  info=$(xwininfo -id "$id")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/.*Width: *//p' <<<"$info")
  height=$(sed -n 's/.*Height: *//p' <<<"$info")
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
  [[ -n $extents ]] && read -r left right top bottom <<<"$extents"
  /usr/bin/python3 - "$file" $((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom)) <<'PY'
import sys, gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
x, y, w, h = map(int, sys.argv[2:6])
Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h).savev(sys.argv[1], 'png', [], [])
PY
  echo "wrote $file"
}

# Waits for the program's visible window titled exactly `title` (xdotool's
# own match ignores case, and the box is titled "morvane").
find_window() {
  local id
  for _ in $(seq 100); do
    for id in $(xdotool search --all --onlyvisible --pid "$app" --name "^$1\$" 2>/dev/null); do
      [[ $(xdotool getwindowname "$id") == "$1" ]] && { echo "$id"; return; }
    done
    sleep 0.1
  done
  echo "no window '$1'" >&2
  return 1
}

mkdir -p docs/images
box=$(find_window morvane)
xdotool windowfocus --sync "$box"
sleep 0.5   # lets the window manager and the toolkit draw the focused look
shoot "$box" docs/images/error-box.png
xdotool key Return
window=$(find_window Morvane)
xdotool windowfocus --sync "$window"
sleep 0.5
shoot "$window" docs/images/window.png

# ---- The terminal, as the desktop opens it for the sample deployment.
kill "$app" 2>/dev/null || true
. scripts/lib/desktop-data.sh
use_build_desktop_data "$build"
cp examples/linux/logon.tpl "$work/"
printf 'example\n' | "$build/admin/morvane-admin" set-password "$work/morvane.ini" "$(id -un)"
stand_in=$PWD/scripts/lib/stand-in/vpn-client
(cd "$work" && PATH=$stand_in:$PATH MORVANE_STAND_IN_PAUSE=1 MORVANE_STAND_IN_MASK=1 temp="$work/temp" \
  setsid ./morvane </dev/null) &
pids+=($!)
terminal=
for _ in $(seq 100); do
  terminal=$(xdotool search --onlyvisible --name '^Morvane: VPN to ' 2>/dev/null | head -n1) && [[ -n $terminal ]] && break
  sleep 0.1
done
[[ -n $terminal ]] || { echo "no terminal came up" >&2; exit 1; }
sleep 1   # the stand-in's report and prompt
shoot "$terminal" docs/images/terminal.png
pkill -f "morvane-run-script $work" 2>/dev/null || true
