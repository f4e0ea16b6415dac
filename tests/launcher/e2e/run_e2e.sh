#!/usr/bin/env bash
# Runs the window suite against the real program: on an Xvfb of its own, or
# with --wayland on a headless Weston of its own, inside a session bus of its
# own (which starts the accessibility bus the suite reads the dialogs
# through). Stops all of it again.
#   run_e2e.sh [--wayland] BUILD/tests/launcher/e2e.env [unittest arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../scripts/lib/xvfb.sh
. "$here/../../../scripts/lib/xvfb.sh"
wayland=0
if [[ ${1:-} == --wayland ]]; then
  wayland=1
  shift
fi
set -a
# shellcheck disable=SC1090
. "$1"
set +a
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-e2e.XXXXXX")
session_pid=
cleanup() {
  # The session's daemons (bus, accessibility bus, registry) end with the
  # session bus; anything left of the process group started for it goes too.
  if [[ -n $session_pid ]] && kill -0 -- "-$session_pid" 2>/dev/null; then
    kill -- "-$session_pid" 2>/dev/null || true
  fi
  stop_xvfb
  if [[ -n ${weston_pid:-} ]]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

mkdir -m 700 "$work/runtime" "$work/tmp"
if ((wayland)); then
  # The compositor GNOME and KDE sessions resemble: a Wayland display only,
  # no X server for the program to fall back to.
  XDG_RUNTIME_DIR="$work/runtime" weston --backend=headless-backend.so --socket=wayland-morvane \
    --width=1024 --height=768 --idle-time=0 >"$work/weston.log" 2>&1 &
  weston_pid=$!
  for _ in $(seq 100); do
    [[ -S $work/runtime/wayland-morvane ]] && break
    sleep 0.1
  done
  [[ -S $work/runtime/wayland-morvane ]] || {
    echo "Weston did not start:" >&2
    cat "$work/weston.log" >&2
    exit 1
  }
  display=(-u DISPLAY WAYLAND_DISPLAY=wayland-morvane GDK_BACKEND=wayland MORVANE_E2E_WAYLAND=1)
else
  start_xvfb "$work"
  display=(-u WAYLAND_DISPLAY DISPLAY="$DISPLAY" GDK_BACKEND=x11)
fi

# GTK's accessibility bridge must stay on; a private runtime folder keeps the
# accessibility bus's socket apart from any other session's.
set +e
env -u NO_AT_BRIDGE -u GTK_A11Y -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS "${display[@]}" \
  XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" LC_ALL=C.UTF-8 \
  setsid dbus-run-session -- /bin/sh -c 'exec "$@" >&3 3>&-' sh /usr/bin/python3 "$here/test_window.py" "$@" \
  3>&1 >"$work/session.log" 2>&1 &
session_pid=$!
wait "$session_pid"
status=$?
set -e
# The suite writes to stdout (descriptor 3 above); the daemons the session
# starts write to theirs, the log, shown only when something failed.
if ((status != 0)); then
  echo "-- session log:" >&2
  cat "$work/session.log" >&2
fi
exit "$status"
