#!/usr/bin/env bash
# Builds the launcher and runs it on the sample deployment in examples/linux/,
# copied to out/example/ with a settings entry for the user who runs this
# (password "example"): the window flashes, the logon script is written to
# out/example/temp/, the desktop's own xdg-open opens it, and the runner runs
# it in a terminal, as on a desktop with the package installed.
#
# Safe on a desktop: the file type and its handler come from the build tree
# through XDG_DATA_DIRS for this run alone, and the VPN client the script
# starts is a stand-in (scripts/lib/stand-in/vpn-client/openconnect) that only reports
# what it received. Without a desktop (neither DISPLAY nor WAYLAND_DISPLAY
# set) the launcher and the terminal run on an Xvfb of their own.
# MORVANE_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/xvfb.sh
. scripts/lib/desktop-data.sh

bash scripts/install-deps.sh
build=${MORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane morvane_admin morvane_run_script >/dev/null

out=$PWD/out/example
rm -rf "$out"
mkdir -p "$out"
mkdir -m 700 "$out/temp"
cp "$build/app/morvane" examples/linux/morvane.ini examples/linux/logon.tpl "$out/"

# The password is stored scrambled with this build's key, by the
# administrator's tool of the same build.
printf 'example\n' | "$build/tools/morvane-admin" set-password "$out/morvane.ini" "$(id -un)"

use_build_desktop_data "$build"
client_log=$out/vpn-client.txt
export PATH=$PWD/scripts/lib/stand-in/vpn-client:$PATH MORVANE_STAND_IN_LOG=$client_log temp=$out/temp

echo "Running $out/morvane"
status=0
# setsid: started from a terminal, xdg-open would run the script right there;
# from a desktop it brings a terminal of its own, which is what is shown here.
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  (cd "$out" && setsid ./morvane </dev/null) || status=$?
else
  echo "(no desktop: on an Xvfb of its own)"
  trap stop_xvfb EXIT
  start_xvfb "$out"
  # Nobody can press OK in an invisible error box: give up after a while.
  # A session bus of its own keeps the toolkit from starting one that stays.
  (cd "$out" && NO_AT_BRIDGE=1 setsid dbus-run-session -- timeout 30 ./morvane </dev/null 2>/dev/null) || status=$?
  ((status != 124)) || echo "The launcher was still waiting after 30 s (an error box?); stopped it."
fi
echo "Exit code: $status"

if ((status == 0)); then
  for _ in $(seq 200); do
    [[ -s $client_log ]] && break
    sleep 0.1
  done
  if [[ -s $client_log ]]; then
    echo "The desktop ran the logon script; it deleted itself and started the VPN client with:"
    sed 's/^/  | /' "$client_log"
  else
    echo "The VPN client was not started within 20 s: see the terminal the desktop opened."
    status=1
  fi
  [[ ! -e $out/temp/logon.cmd ]] || echo "The logon script is still there: $out/temp/logon.cmd"
fi
exit "$status"
