#!/usr/bin/env bash
# Builds the launcher and runs it on the sample deployment in examples/linux/,
# copied to out/example/ with a settings entry for the user who runs this:
# the window flashes, the logon script is written to out/example/temp/ and
# the opener is asked to open it.
#
# The opener is a stand-in that only reports what it was asked to open; set
# MORVANE_REAL_OPENER=1 to let the desktop's xdg-open have the script.
# Without a desktop (neither DISPLAY nor WAYLAND_DISPLAY set) the launcher
# runs on an Xvfb of its own. MORVANE_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/xvfb.sh

bash scripts/install-deps.sh
build=${MORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane morvane_admin >/dev/null

out=$PWD/out/example
rm -rf "$out"
mkdir -p "$out/temp" "$out/stub"
cp "$build/app/morvane" examples/linux/morvane.ini examples/linux/logon.tpl "$out/"

# The password is stored scrambled with this build's key, by the
# administrator's tool of the same build.
printf 'example\n' | "$build/tools/morvane-admin" set-password "$out/morvane.ini" "$(id -un)"

opener_log=$out/opened.txt
if [[ ${MORVANE_REAL_OPENER:-0} != 1 ]]; then
  cat >"$out/stub/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$*" >> '$opener_log'
STUB
  chmod +x "$out/stub/xdg-open"
  export PATH=$out/stub:$PATH
fi

echo "Running $out/morvane"
status=0
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  (cd "$out" && temp="$out/temp" ./morvane) || status=$?
else
  echo "(no desktop: on an Xvfb of its own)"
  trap stop_xvfb EXIT
  start_xvfb "$out"
  # Nobody can press OK in an invisible error box: give up after a while.
  # A session bus of its own keeps the toolkit from starting one that stays.
  (cd "$out" && NO_AT_BRIDGE=1 temp="$out/temp" \
    dbus-run-session -- timeout 30 ./morvane 2>/dev/null) || status=$?
  ((status != 124)) || echo "The launcher was still waiting after 30 s (an error box?); stopped it."
fi

echo "Exit code: $status"
if [[ -f $out/temp/logon.cmd ]]; then
  echo "Logon script written: $out/temp/logon.cmd"
  sed 's/\r$//; s/^/  | /' "$out/temp/logon.cmd"
fi
[[ -f $opener_log ]] && echo "Opener asked to open: $(cat "$opener_log")"
exit "$status"
