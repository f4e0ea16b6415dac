#!/usr/bin/env bash
# Builds the launcher and runs it on the sample deployment in examples/linux/,
# copied to out/example/ with a settings entry for the user who runs this:
# the window flashes, the logon script is written to out/example/temp/, the
# desktop's own xdg-open opens it, and the runner runs it in a terminal, as on
# a desktop with the package installed.
#
# Safe on a desktop: the file type and its handler come from the build tree
# through XDG_DATA_DIRS for this run alone, and what the script starts, sudo
# with the connect helper, is a stand-in (scripts/lib/stand-in/vpn-client/)
# that only reports what it received. Without a desktop (neither DISPLAY nor
# WAYLAND_DISPLAY set) the launcher and the terminal run on an Xvfb of their
# own, and what the terminal showed is printed here. MORVANE_BUILD_DIR picks
# the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/xvfb.sh
. scripts/lib/desktop-data.sh

step() { printf '\n[%s/6] %s\n' "$1" "$2"; }
# The sample password is no secret, but nothing here shows one in clear.
masked() { sed 's/^\(standard input: \).*/\1(the password, hidden here)/; s/^/  | /'; }

step 1 "Installing the Debian packages the build needs (nothing to do once they are there)"
bash scripts/install-deps.sh
build=${MORVANE_BUILD_DIR:-build}
step 2 "Building the launcher, morvane-admin and the runner in $build/ (about a minute the first time)"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane morvane_admin morvane_run_script 2>&1 |
  grep --line-buffered -E 'Linking|error|warning' || true
[[ -x $build/launcher/morvane && -x $build/admin/morvane-admin ]] || exit 1

out=$PWD/out/example
admin=$build/admin/morvane-admin
step 3 "Laying out the sample deployment in out/example/: the launcher, morvane.ini and logon.tpl"
rm -rf "$out"
mkdir -p "$out"
mkdir -m 700 "$out/temp"
cp "$build/launcher/morvane" examples/linux/morvane.ini examples/linux/logon.tpl "$out/"
# The password is stored scrambled with this build's key, by the
# administrator's tool of the same build.
printf 'example\n' | "$admin" set-password "$out/morvane.ini" "$(id -un)"
echo "  stored a password for $(id -un) with: morvane-admin set-password out/example/morvane.ini $(id -un)"
"$admin" check "$out/morvane.ini" | sed 's/^/  check: /'

step 4 "The logon script the launcher will write (morvane-admin render; the password shown as *)"
"$admin" render "$out/morvane.ini" 2>&1 | tr -d '\r' | sed 's/^/  | /'

use_build_desktop_data "$build"
client_log=$out/vpn-client.txt
export PATH=$PWD/scripts/lib/stand-in/vpn-client:$PATH MORVANE_STAND_IN_LOG=$client_log temp=$out/temp

step 5 "Running out/example/morvane: it writes out/example/temp/logon.cmd and asks the desktop to open it"
status=0
# setsid: started from a terminal, xdg-open would run the script right there;
# from a desktop it brings a terminal of its own, which is what is shown here.
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  # The terminal stays open until Enter is pressed in it, so it can be seen.
  export MORVANE_STAND_IN_PAUSE=1
  (cd "$out" && setsid ./morvane </dev/null) || status=$?
else
  echo "  (no desktop here: the launcher and the terminal run on an Xvfb of their own)"
  trap stop_xvfb EXIT
  start_xvfb "$out"
  # Nobody can press OK in an invisible error box: give up after a while.
  # A session bus of its own keeps the toolkit from starting one that stays.
  (cd "$out" && NO_AT_BRIDGE=1 setsid dbus-run-session -- timeout 30 ./morvane </dev/null 2>/dev/null) || status=$?
  ((status != 124)) || echo "  The launcher was still waiting after 30 s (an error box?); stopped it."
fi
echo "  the launcher ended with exit code $status"

step 6 "What the terminal ran"
if ((status == 0)); then
  for _ in $(seq 600); do
    [[ -s $client_log ]] && break
    sleep 0.1
  done
  if [[ -s $client_log ]]; then
    echo "  The desktop ran the logon script in a terminal; it deleted itself and started the connect helper"
    echo "  through sudo (a stand-in for both here, which connects nowhere) with:"
    masked <"$client_log"
  else
    echo "  The VPN client was not started within 60 s: see the terminal the desktop opened."
    status=1
  fi
  [[ ! -e $out/temp/logon.cmd ]] || echo "  The logon script is still there: $out/temp/logon.cmd"
fi
if ((status == 0)); then
  echo
  echo "Next: to set Morvane up for your site, follow docs/admin-linux.md (Windows: docs/admin-windows.md);"
  echo "./scripts/test.sh runs all the tests."
fi
exit "$status"
